// The tool's own start-up, ended once its panel has been drawn: what
// korvan_startup_bench times. The same library and the same steps as
// shell/main.cpp, with the probe's way out added from outside the tool.
#include <QString>

#include "bench/quit_after_first_paint.h"
#include "shell/app.h"
#include "shell/panel/panel.h"

int main(int argc, char* argv[]) {
  UserInterfaceRuntime runtime(argc, argv);
  // The window title korvan.uir gives the panel.
  QuitAfterFirstPaint quit(QStringLiteral("Korvan"), 0);
  return KorvanMain();
}
