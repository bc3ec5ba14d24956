// The executable's own main: on Windows, the start in a private second
// process; then the toolkit, and start-up (app.cpp). It is kept out of
// korvan_app, where a library's main would be taken for a test's.
#include "shell/app.h"
#include "shell/panel/panel.h"
#include "shell/trust/windows_guard.h"

int main(int argc, char* argv[]) {
#ifdef _WIN32
  // Before Qt is made: the tool runs in a second process, private from its
  // creation, and this one passes on its exit status.
  if (int status = 0; RunAgainPrivately(argc, argv, status)) return status;
#endif
  UserInterfaceRuntime runtime(argc, argv);
  return KorvanMain();
}
