/*
 * Calls handlers directly and sets the amount control, both through the global panel handle.
 */
#include "tests/support/operator_actions.h"

#include "shell/globals.h"

int Press(CtrlCallbackPtr handler) { return handler(handle, 0, EVENT_COMMIT, nullptr, 0, 0); }

void Type(int amount) { SetCtrlVal(handle, kAmountControl, amount); }
