// The tool's state as a test reads it and puts it back: what a control of the
// panel shows, and the card link as at start.
#pragma once

// What a control of the loaded panel shows, as GetCtrlVal reads it (-1 if
// it cannot be read).
int ControlValue(int control);

// Zero handles and buffers of the card link, as at start.
void ResetCardLink();
