// Start-up: the whole process of the tool's start-up, from spawn until it has
// drawn its panel and ended (korvan_startup_probe: the tool's library and
// steps, ending once the panel is drawn in its window), against minimal Qt
// Widgets programs that draw one window and end, all on the offscreen
// platform. Wall-clock time and peak resident memory (ru_maxrss of the child
// from wait4), program after program, the order reversed every round, so
// that a change of clock or load falls on all alike.
//
// The references: the minimal window with one short text in it, the fair one
// (the panel draws text, and the first text a program draws loads fontconfig,
// FreeType and HarfBuzz); the empty window, for scale; and the probe with the
// legibility check left out (korvan_startup_probe_unchecked), whose
// difference from the probe is what the check costs net.
//
//   korvan_startup_bench [rounds]
//
// Prints a readable summary, then "row|measure|a|b|ratio" lines for
// scripts/bench.
#include <sys/resource.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstddef>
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
  double maxRssKiB;
};

Run Start(const char* program, const char* argument) {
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
  return {ms, static_cast<double>(usage.ru_maxrss)};
}

struct Program {
  const char* path;
  const char* argument;
};

enum { kKorvan, kUnchecked, kOneText, kEmpty, kPrograms };

constexpr std::array<Program, kPrograms> kProgram = {{
    {KORVAN_STARTUP_PROBE, nullptr},
    {KORVAN_STARTUP_PROBE_UNCHECKED, nullptr},
    {KORVAN_MINIMAL_WINDOW, "--label"},
    {KORVAN_MINIMAL_WINDOW, nullptr},
}};

// One series per program: a figure of each round.
using Series = std::array<std::vector<double>, kPrograms>;

// Round by round, a's figure against b's: their ratio, or their difference.
template <typename Op>
std::vector<double> PerRound(const Series& of, int a, int b, Op op) {
  std::vector<double> r;
  for (std::size_t i = 0; i < of[a].size(); ++i) r.push_back(op(of[a][i], of[b][i]));
  return r;
}

double RatioOf(const Series& of, int a, int b) {
  return Median(PerRound(of, a, b, [](double x, double y) { return x / y; }));
}

double DifferenceOf(const Series& of, int a, int b) {
  return Median(PerRound(of, a, b, [](double x, double y) { return x - y; }));
}

void PrintRow(const char* measure, const Series& of, int a, int b, int decimals) {
  std::printf("row|%s|%.*f|%.*f|%.3f\n", measure, decimals, Median(of[a]), decimals, Median(of[b]),
              RatioOf(of, a, b));
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 30;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);

  // The probes read credit.txt from their working directory, as the tool
  // does; korvan.uir they find beside their executables.
  std::string pattern = (std::filesystem::temp_directory_path() / "korvan-startup-XXXXXX").string();
  const std::filesystem::path dir = mkdtemp(pattern.data());
  std::ofstream(dir / "credit.txt") << "0123456789ABCDEF\n";
  std::filesystem::current_path(dir);

  // One of each first, so that all find the libraries in the page cache.
  for (const Program& p : kProgram) Start(p.path, p.argument);

  Series ms, kib;
  for (int i = 0; i < rounds; ++i) {
    for (int k = 0; k < kPrograms; ++k) {
      const int p = i % 2 == 0 ? k : kPrograms - 1 - k;
      const Run run = Start(kProgram[p].path, kProgram[p].argument);
      ms[p].push_back(run.ms);
      kib[p].push_back(run.maxRssKiB);
    }
  }
  std::error_code ignored;
  std::filesystem::current_path("/", ignored);
  std::filesystem::remove_all(dir, ignored);

  std::printf(
      "startup bench: %d rounds, medians, each program until its window is drawn (ratios and "
      "differences: medians of the rounds')\n",
      rounds);
  std::printf(
      "  time     korvan %7.1f ms   one-text window %7.1f ms  ratio %.3f   empty window %7.1f ms  "
      "ratio %.3f\n",
      Median(ms[kKorvan]), Median(ms[kOneText]), RatioOf(ms, kKorvan, kOneText), Median(ms[kEmpty]),
      RatioOf(ms, kKorvan, kEmpty));
  std::printf(
      "  peak RSS korvan %7.0f KiB  one-text window %7.0f KiB ratio %.3f   empty window %7.0f KiB "
      "ratio %.3f\n",
      Median(kib[kKorvan]), Median(kib[kOneText]), RatioOf(kib, kKorvan, kOneText),
      Median(kib[kEmpty]), RatioOf(kib, kKorvan, kEmpty));
  std::printf(
      "  legibility check: korvan %.1f ms, with the check left out %.1f ms, ratio %.3f, net "
      "cost %.2f ms\n",
      Median(ms[kKorvan]), Median(ms[kUnchecked]), RatioOf(ms, kKorvan, kUnchecked),
      DifferenceOf(ms, kKorvan, kUnchecked));

  PrintRow("Start-up to panel drawn, ms: korvan / window with one text", ms, kKorvan, kOneText, 1);
  PrintRow("Start-up to panel drawn, ms: korvan / empty Qt window", ms, kKorvan, kEmpty, 1);
  PrintRow("Peak memory (ru_maxrss), KiB: korvan / window with one text", kib, kKorvan, kOneText,
           0);
  PrintRow("Peak memory (ru_maxrss), KiB: korvan / empty Qt window", kib, kKorvan, kEmpty, 0);
  PrintRow("Start-up, ms: korvan / korvan with the legibility check left out", ms, kKorvan,
           kUnchecked, 1);
  PrintRow("For scale, start-up, ms: window with one text / empty Qt window", ms, kOneText, kEmpty,
           1);
  PrintRow("For scale, peak memory, KiB: window with one text / empty Qt window", kib, kOneText,
           kEmpty, 0);
  return 0;
}
