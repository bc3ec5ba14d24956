// Linked into korvan_startup_probe_unchecked in place of the panel's
// legibility check (shell/panel/panel_legible.cpp), which the tool has no way
// to leave out: the probe against this one, side by side, is what the check
// costs at start-up, net of the layout and polish that showing the panel
// would do anyway. Accepts every panel; never part of the tool.
#include "shell/panel/panel_legible.h"

bool ControlsLegible(QWidget* /*top*/, const std::vector<QWidget*>& /*controls*/,
                     QString* /*why*/) {
  return true;
}
