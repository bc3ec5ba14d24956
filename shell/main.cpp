// Start-up: the one floor of shell/ that binds card/ and account/.
#include "shell/app.h"
#include "shell/panel.h"
#include "shell/windows_guard.h"

int main(int argc, char* argv[]) {
#ifdef _WIN32
  // Before Qt is made: the tool runs in a second process, private from its
  // creation, and this one passes on its exit status.
  if (int status = 0; RunAgainPrivately(argc, argv, status)) return status;
#endif
  UserInterfaceRuntime runtime(argc, argv);
  return KorvanMain();
}
