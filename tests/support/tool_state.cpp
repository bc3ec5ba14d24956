/*
 * Reads and resets the tool's globals directly, for tests that share one process.
 */
#include "tests/support/tool_state.h"

#include <cstring>

#include "card/inquiry.h"
#include "card/reader.h"
#include "shell/globals.h"
#include "shell/panel/panel.h"

int ControlValue(int control) {
  int value = -1;
  GetCtrlVal(handle, control, &value);
  return value;
}

void ResetCardLink() {
  // Plain assignments only: nothing is released here, and any handle value held is lost.
  hSC = 0;
  hCardHandle = 0;
  dwAP = 0;
  lReturn = 0;
  pmszReaders = nullptr;
  cch = 0;
  std::memset(SendBuf, 0, sizeof SendBuf);
  std::memset(RecvBuf, 0, sizeof RecvBuf);
  RecvLength = 0;
  amount = 0;
}
