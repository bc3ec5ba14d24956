// The catcher's summary, apart from how boxes are caught: the Windows build
// catches them without Qt (windows/popups_standin.cpp) and shares this.
#include "tests/support/popups.h"

std::string PopupCatcher::Summary() const {
  std::string out;
  for (const Popup& p : popups()) {
    if (!out.empty()) out += "; ";
    out += p.title + ": " + p.text;
  }
  return out.empty() ? "(no message box)" : out;
}
