// Start-up on a real X server: the time from spawn until each program's
// window is mapped, the programs taking turns, the order reversed every
// round; each child is ended (SIGTERM) once its window is mapped. It tells
// korvan_startup_probe's start-up from the tool's own: the offscreen figures
// of korvan_startup_bench time the probe, and the tool has no way out of its
// own to be timed by.
//
//   xvfb-run -a korvan_window_map_bench ROUNDS PROGRAM...
//
// Run it from a folder with credit.txt (mode 600); korvan.uir is found
// beside the executables. Prints the median per program and the median of
// each program's ratio to the first one, run by run.
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/start_child.h"

namespace {

constexpr const char* kName = "window map bench";

// The first window that a client maps as a top-level of its own, not one
// that bypasses the window manager (menus, tool tips): with no window
// manager running and one child at a time, that is the child's main window.
// The window itself may already be gone when the event is read, as the
// probe's is, so nothing more is asked of it.
double MsUntilMapped(Display* display, const char* program) {
  const Child child = StartChild(kName, program);
  pollfd connection{ConnectionNumber(display), POLLIN, 0};
  for (;;) {
    while (XPending(display) == 0) {
      if (poll(&connection, 1, 20000) == 0) {
        std::fprintf(stderr, "%s: %s mapped no window in 20 s\n", kName, program);
        std::exit(1);
      }
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify && !event.xmap.override_redirect) break;
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - child.started)
          .count();
  kill(child.pid, SIGTERM);
  waitpid(child.pid, nullptr, 0);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: korvan_window_map_bench ROUNDS PROGRAM...\n");
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  const std::vector<const char*> programs(argv + 2, argv + argc);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "%s: no X display\n", kName);
    return 1;
  }
  // A window gone before its map is read must not end this client.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);

  for (const char* program : programs) MsUntilMapped(display, program);  // into the page cache
  std::vector<std::vector<double>> ms(programs.size()), ratios(programs.size());
  std::vector<double> run(programs.size());
  for (int i = 0; i < rounds; ++i) {
    for (std::size_t k = 0; k < programs.size(); ++k) {
      const std::size_t p = i % 2 == 0 ? k : programs.size() - 1 - k;
      run[p] = MsUntilMapped(display, programs[p]);
    }
    for (std::size_t p = 0; p < programs.size(); ++p) {
      ms[p].push_back(run[p]);
      ratios[p].push_back(run[p] / run[0]);
    }
  }
  XCloseDisplay(display);

  std::printf("window map bench: %d rounds, medians, spawn until the window is mapped\n", rounds);
  for (std::size_t p = 0; p < programs.size(); ++p) {
    std::printf("  %8.1f ms  ratio to the first %.3f  %s\n", Median(ms[p]), Median(ratios[p]),
                programs[p]);
  }
  return 0;
}
