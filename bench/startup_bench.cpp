// Start-up: the whole process of the tool's start-up, from spawn until it has
// drawn its panel and ended (korvan_startup_probe: the tool's library and
// steps, ending once the panel is drawn), against a minimal Qt Widgets
// program that draws one empty window and ends, both on the offscreen
// platform. Wall-clock time and peak resident memory (ru_maxrss
// of the child from wait4), alternating run by run, the order reversed every
// round, so that a change of clock or load falls on all alike. A third
// program, the minimal window with one short text in it, shows what drawing
// any text at all costs over the empty window.
//
//   korvan_startup_bench [rounds]
//
// Prints a readable summary, then "row|measure|a|b|ratio" lines for
// scripts/bench.
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/start_child.h"

namespace {

struct Run {
  double ms;
  long maxRssKiB;
};

Run Start(const char* program, const char* argument = nullptr) {
  const Child child = StartChild("startup bench", program, argument);
  int status = 0;
  rusage usage{};
  if (wait4(child.pid, &status, 0, &usage) != child.pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "startup bench: %s did not end with status 0\n", program);
    std::exit(1);
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - child.started)
          .count();
  return {ms, usage.ru_maxrss};
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::atoi(argv[1]) : 30;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);

  // The probe reads credit.txt from its working directory, as the tool does;
  // korvan.uir it finds beside its executable.
  std::string pattern = (std::filesystem::temp_directory_path() / "korvan-startup-XXXXXX").string();
  const std::filesystem::path dir = mkdtemp(pattern.data());
  std::ofstream(dir / "credit.txt") << "0123456789ABCDEF\n";
  std::filesystem::current_path(dir);

  // One of each first, so that all find the libraries in the page cache.
  Start(KORVAN_STARTUP_PROBE);
  Start(KORVAN_MINIMAL_WINDOW);
  Start(KORVAN_MINIMAL_WINDOW, "--label");

  struct Series {
    std::vector<double> ms, kib;
  } korvan, minimal, label;
  std::vector<double> timeRatios, memoryRatios, labelTimeRatios, labelMemoryRatios;
  for (int i = 0; i < pairs; ++i) {
    Run a{}, b{}, c{};
    if (i % 2 == 0) {
      a = Start(KORVAN_STARTUP_PROBE);
      b = Start(KORVAN_MINIMAL_WINDOW);
      c = Start(KORVAN_MINIMAL_WINDOW, "--label");
    } else {
      c = Start(KORVAN_MINIMAL_WINDOW, "--label");
      b = Start(KORVAN_MINIMAL_WINDOW);
      a = Start(KORVAN_STARTUP_PROBE);
    }
    for (auto [series, run] : {std::pair{&korvan, a}, {&minimal, b}, {&label, c}}) {
      series->ms.push_back(run.ms);
      series->kib.push_back(static_cast<double>(run.maxRssKiB));
    }
    timeRatios.push_back(a.ms / b.ms);
    memoryRatios.push_back(static_cast<double>(a.maxRssKiB) / static_cast<double>(b.maxRssKiB));
    labelTimeRatios.push_back(c.ms / b.ms);
    labelMemoryRatios.push_back(static_cast<double>(c.maxRssKiB) /
                                static_cast<double>(b.maxRssKiB));
  }
  std::error_code ignored;
  std::filesystem::current_path("/", ignored);
  std::filesystem::remove_all(dir, ignored);

  std::printf("startup bench: %d rounds, medians, each program until its window is drawn\n", pairs);
  std::printf(
      "  time     korvan %8.1f ms   minimal %8.1f ms   ratio %.3f   one-text window %8.1f ms  "
      "ratio %.3f\n",
      Median(korvan.ms), Median(minimal.ms), Median(timeRatios), Median(label.ms),
      Median(labelTimeRatios));
  std::printf(
      "  peak RSS korvan %8.0f KiB  minimal %8.0f KiB  ratio %.3f   one-text window %8.0f KiB "
      "ratio %.3f\n",
      Median(korvan.kib), Median(minimal.kib), Median(memoryRatios), Median(label.kib),
      Median(labelMemoryRatios));
  std::printf("row|Start-up to panel drawn, ms: korvan / minimal Qt window|%.1f|%.1f|%.3f\n",
              Median(korvan.ms), Median(minimal.ms), Median(timeRatios));
  std::printf("row|Peak memory (ru_maxrss), KiB: korvan / minimal Qt window|%.0f|%.0f|%.3f\n",
              Median(korvan.kib), Median(minimal.kib), Median(memoryRatios));
  std::printf(
      "row|For scale, start-up, ms: window with one text / minimal Qt window|%.1f|%.1f|%.3f\n",
      Median(label.ms), Median(minimal.ms), Median(labelTimeRatios));
  std::printf(
      "row|For scale, peak memory, KiB: window with one text / minimal Qt window|%.0f|%.0f|%.3f\n",
      Median(label.kib), Median(minimal.kib), Median(labelMemoryRatios));
  return 0;
}
