// Stands in for shell/report.cpp in fuzz_card_responses. The tool's
// ReportFatal ends the process with status 1, which libFuzzer would take for
// the end of the whole run; here it shows the same box and then throws, and
// the target catches it where it pressed the button, as the end of the tool
// for that input. ReportRefusal is the tool's own: this file replaces
// report.cpp whole.
#include "fuzz/fatal_report.h"
#include "shell/panel/panel.h"
#include "shell/report.h"

void ReportFatal(const char* message, const char*) {
  Beep();
  MessagePopup("Error", message);
  throw FatalReport{message};
}

void ReportRefusal(const char* message) {
  Beep();
  MessagePopup("Error", message);
}
