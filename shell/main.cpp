// Start-up: the one floor of shell/ that binds card/ and account/.
#include "shell/app.h"
#include "shell/panel.h"

int main(int argc, char* argv[]) {
  UserInterfaceRuntime runtime(argc, argv);
  return KorvanMain();
}
