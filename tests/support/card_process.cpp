#include "tests/support/card_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "tests/support/rig.h"

extern char** environ;

namespace {

// The rig's reader listens in the rig's own network namespace: the card joins
// the namespace of the pcscd that this process's PC/SC client talks to, the
// one whose reader WaitForCard watches.
std::vector<std::string> InRigNetwork(std::vector<std::string> card) {
  UseRig();
  const std::filesystem::path socket = std::getenv("PCSCLITE_CSOCK_NAME");
  std::ifstream pidFile(socket.parent_path().parent_path() / "rig.pid");
  std::string pid;
  if (!(pidFile >> pid)) throw std::runtime_error("no rig runs for " + socket.string());
  std::vector<std::string> args{"/usr/bin/nsenter"};
  if (geteuid() == 0) {
    args.push_back("--net=/proc/" + pid + "/ns/net");
  } else {
    args.insert(args.end(), {"-t", pid, "--user", "--net", "--preserve-credentials"});
  }
  args.push_back("--");
  args.insert(args.end(), card.begin(), card.end());
  return args;
}

// Starts the card program; returns its pid once it says the reader powered
// it, or -1 (the program stopped again) if that does not happen in time.
pid_t SpawnCard(std::vector<std::string> args, std::chrono::milliseconds patience,
                std::string* said) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start " + args[0]);
  }
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (said->find("attached") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    said->append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  if (said->find("attached") != std::string::npos) return pid;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return -1;
}

}  // namespace

CardProcess::CardProcess(std::vector<std::string> options, int slot,
                         const std::string& readerName) {
  reader_ = readerName + (slot == 0 ? " 00 00" : " 00 01");
  const int port = RigPort() + slot;
  std::vector<std::string> card{KORVAN_VIRTUAL_CARD, "--port", std::to_string(port)};
  card.insert(card.end(), options.begin(), options.end());
  const std::vector<std::string> args = InRigNetwork(card);
  // After a card was pulled out the reader driver keeps cycling the power of
  // the next card it is given and never settles; that card leaving the
  // reader clears it. So a card that is not powered soon is taken out and
  // put in again.
  std::string said;
  for (int attempt = 0; attempt < 4 && pid_ < 0; ++attempt) {
    said.clear();
    pid_ = SpawnCard(args, std::chrono::seconds(4), &said);
  }
  if (pid_ < 0) throw std::runtime_error("the virtual card did not attach: " + said);
  if (!WaitForCard(reader_, true)) {
    Remove();
    throw std::runtime_error("pcscd did not see the card in " + reader_);
  }
}

CardProcess::~CardProcess() { Remove(); }

void CardProcess::Remove() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  WaitForCard(reader_, false);
}

std::map<std::string, long long> ReadCardState(const std::filesystem::path& file) {
  std::map<std::string, long long> state;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) state[line.substr(0, eq)] = std::stoll(line.substr(eq + 1));
  }
  return state;
}
