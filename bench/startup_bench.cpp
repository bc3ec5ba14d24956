// Start-up: the whole process of the real korvan binary, from spawn until it
// has shown its panel and ended (KORVAN_BENCH_EXIT_WHEN_SHOWN=1), against a
// minimal Qt Widgets program that shows one empty window, both on the
// offscreen platform. Wall-clock time and peak resident memory (ru_maxrss of
// the child from wait4), alternating pair by pair, the order swapped every
// pair, so that a change of clock or load falls on both alike.
//
//   korvan_startup_bench [pairs]
//
// Prints a readable summary, then "row|measure|korvan|minimal|ratio" lines
// for scripts/bench.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Run {
  double ms;
  long maxRssKiB;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

Run Start(const char* program) {
  char* argv[] = {const_cast<char*>(program), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's own output is not part of the figure, and would clutter it.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "startup bench: cannot start %s\n", program);
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "startup bench: %s did not end with status 0\n", program);
    std::exit(1);
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return {ms, usage.ru_maxrss};
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::atoi(argv[1]) : 30;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("KORVAN_BENCH_EXIT_WHEN_SHOWN", "1", 1);

  // korvan reads credit.txt from its working directory; korvan.uir it finds
  // beside its executable.
  std::string pattern = (std::filesystem::temp_directory_path() / "korvan-startup-XXXXXX").string();
  const std::filesystem::path dir = mkdtemp(pattern.data());
  std::ofstream(dir / "credit.txt") << "0123456789ABCDEF\n";
  std::filesystem::current_path(dir);

  // One of each first, so that both find the libraries in the page cache.
  Start(KORVAN_BINARY);
  Start(KORVAN_MINIMAL_WINDOW);

  std::vector<double> korvanMs, minimalMs, korvanKiB, minimalKiB, timeRatios, memoryRatios;
  for (int i = 0; i < pairs; ++i) {
    Run a{}, b{};
    if (i % 2 == 0) {
      a = Start(KORVAN_BINARY);
      b = Start(KORVAN_MINIMAL_WINDOW);
    } else {
      b = Start(KORVAN_MINIMAL_WINDOW);
      a = Start(KORVAN_BINARY);
    }
    korvanMs.push_back(a.ms);
    minimalMs.push_back(b.ms);
    korvanKiB.push_back(static_cast<double>(a.maxRssKiB));
    minimalKiB.push_back(static_cast<double>(b.maxRssKiB));
    timeRatios.push_back(a.ms / b.ms);
    memoryRatios.push_back(static_cast<double>(a.maxRssKiB) / static_cast<double>(b.maxRssKiB));
  }
  std::error_code ignored;
  std::filesystem::current_path("/", ignored);
  std::filesystem::remove_all(dir, ignored);

  std::printf("startup bench: %d pairs, medians\n", pairs);
  std::printf("  time     korvan %8.1f ms   minimal %8.1f ms   ratio %.3f\n", Median(korvanMs),
              Median(minimalMs), Median(timeRatios));
  std::printf("  peak RSS korvan %8.0f KiB  minimal %8.0f KiB  ratio %.3f\n", Median(korvanKiB),
              Median(minimalKiB), Median(memoryRatios));
  std::printf("row|Start-up to panel shown, ms: korvan / minimal Qt window|%.1f|%.1f|%.3f\n",
              Median(korvanMs), Median(minimalMs), Median(timeRatios));
  std::printf("row|Peak memory (ru_maxrss), KiB: korvan / minimal Qt window|%.0f|%.0f|%.3f\n",
              Median(korvanKiB), Median(minimalKiB), Median(memoryRatios));
  return 0;
}
