#include "tests/support/rig_attach.h"

#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs scripts/pcsc-rig with args, its standard error this process's; returns
// its standard output, or throws when it fails.
std::string RunRig(std::vector<std::string> args) {
  args.insert(args.begin(), KORVAN_PCSC_RIG);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error(std::string("cannot start ") + KORVAN_PCSC_RIG);
  }
  std::string said;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    said.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("pcsc-rig " + args[1] + " failed (what it said is on standard error)");
  }
  return said;
}

int Number(const std::string& text, const std::string& what) {
  size_t end = 0;
  int value = 0;
  try {
    value = std::stoi(text, &end);
  } catch (const std::exception&) {
    end = 0;
  }
  while (end < text.size() && text[end] == '\n') ++end;
  if (end == 0 || end != text.size() || value <= 0) {
    throw std::runtime_error(what + ": not a number: " + text);
  }
  return value;
}

}  // namespace

pid_t AttachCard(const std::string& rigDir, const std::vector<std::string>& card,
                 const std::string& log) {
  std::vector<std::string> args{"attach", "--dir", rigDir, "--log", log, "--"};
  args.insert(args.end(), card.begin(), card.end());
  // The card is attach's child and outlives it; while attach runs, this
  // process takes in its orphans, so that the card becomes a child of this
  // one (to be waited for) rather than of init.
  int wasSubreaper = 0;
  prctl(PR_GET_CHILD_SUBREAPER, &wasSubreaper);
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  std::string said;
  try {
    said = RunRig(args);
  } catch (...) {
    prctl(PR_SET_CHILD_SUBREAPER, wasSubreaper);
    throw;
  }
  prctl(PR_SET_CHILD_SUBREAPER, wasSubreaper);
  return Number(said, "the pid pcsc-rig attach printed");
}

int RigDefaultPort() { return Number(RunRig({"port"}), "the port pcsc-rig port printed"); }
