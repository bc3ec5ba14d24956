// What the start-up benchmarks share: starting a program with its output
// thrown away, and the median of a series.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern char** environ;

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Child {
  pid_t pid;
  std::chrono::steady_clock::time_point started;  // just before the spawn
};

// Starts program (with one argument, or none) in this environment; ends the
// benchmark, named by bench, if it cannot.
inline Child StartChild(const char* bench, const char* program, const char* argument = nullptr) {
  char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's own output is not part of the figure, and would clutter it.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  Child child{-1, std::chrono::steady_clock::now()};
  const int rc = posix_spawn(&child.pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "%s: cannot start %s\n", bench, program);
    std::exit(1);
  }
  return child;
}
