// What the benchmarks that run programs share: starting a program with its
// output thrown away or kept in a file, and the median of a series
// (bench/median.h).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/median.h"

extern char** environ;

struct Child {
  pid_t pid;
  std::chrono::steady_clock::time_point started;  // just before the spawn
};

// Starts argv[0] with the arguments that follow it up to a nullptr, in this
// environment, its output (stdout and stderr) to the file `output`; ends the
// benchmark, named by bench, if it cannot.
inline Child StartProgram(const char* bench, char* const argv[], const char* output = "/dev/null") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output, O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  Child child{-1, std::chrono::steady_clock::now()};
  const int rc = posix_spawn(&child.pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "%s: cannot start %s\n", bench, argv[0]);
    std::exit(1);
  }
  return child;
}

// Starts program (with one argument, or none), its output thrown away: the
// child's own output is not part of the figure, and would clutter it.
inline Child StartChild(const char* bench, const char* program, const char* argument = nullptr) {
  char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
  return StartProgram(bench, argv);
}
