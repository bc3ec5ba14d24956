#include "shell/report.h"

#include <cstdio>
#include <cstdlib>

#include "shell/panel.h"

void ReportFatal(const char* message) {
  // Also on standard error, so that a run from a terminal or a script says why
  // it ended with status 1.
  std::fprintf(stderr, "korvan: %s\n", message);
  std::fflush(stderr);
  Beep();
  MessagePopup("Error", message);
  std::exit(1);
}

void ReportRefusal(const char* message) {
  Beep();
  MessagePopup("Error", message);
}
