#include "shell/report.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/panel/panel.h"

void ReportFatal(const char* message, const char* reason) {
  // Also on standard error, so that a run from a terminal or a script says why
  // it ended with status 1, and what an operator calling for help can read out.
  if (reason && *reason) {
    std::fprintf(stderr, "korvan: %s: %s\n", message, reason);
  } else {
    std::fprintf(stderr, "korvan: %s\n", message);
  }
  std::fflush(stderr);
  Beep();
  std::string detail = reason ? reason : "";
  if (TransactionUnderway()) {
    detail += detail.empty() ? "" : " ";
    detail +=
        "The card may have applied it: start korvan again and press Connect to see the balance "
        "the card holds.";
  }
  if (!detail.empty()) SetPopupDetail(detail.c_str());
  MessagePopup("Error", message);
  // End here, without the destructors of static objects: they would tear the
  // toolkit down under the running event loop (a crash instead of status 1).
  std::fflush(nullptr);
  std::_Exit(1);
}

void ReportRefusal(const char* message) {
  Beep();
  MessagePopup("Error", message);
}
