// What an operator does on the loaded panel, done in-process: the one way
// the tests, the benchmarks and the fuzz targets press a button and type an
// amount.
#pragma once

#include "shell/panel/panel.h"

// The press of a panel button, as the toolkit makes it: the button's handler
// with the commit event. Returns what the handler returns.
int Press(CtrlCallbackPtr handler);

// The amount typed into the amount entry.
void Type(int amount);
