/*
 * Starts the card program through the rig, holds its process id and reader name, and blocks until
 * pcscd reports the card in or out. Construction and removal both wait on the same reader name;
 * the state file is parsed separately.
 */
#include "tests/support/card_process.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "tests/support/rig.h"
#include "tests/support/rig_attach.h"

CardProcess::CardProcess(std::vector<std::string> options, int slot,
                         const std::string& readerName) {
  // Slot 1 of the default reader gives "ACS ACR38U 00 01"; any slot but 0 gets that ending.
  reader_ = readerName + (slot == 0 ? " 00 00" : " 00 01");
  const int port = RigPort() + slot;
  std::vector<std::string> card{KORVAN_VIRTUAL_CARD, "--port", std::to_string(port)};
  card.insert(card.end(), options.begin(), options.end());
  // The card goes into the reader of the pcscd that this process's PC/SC
  // client talks to, the one whose reader WaitForCard watches.
  UseRig();
  // The folder two levels above the socket: /a/b/c for /a/b/c/d/socket. The variable must be set
  // by now, as a path cannot be made from null.
  const std::filesystem::path rigDir =
      std::filesystem::path(std::getenv("PCSCLITE_CSOCK_NAME")).parent_path().parent_path();
  pid_ = AttachCard(rigDir.string(), card,
                    (rigDir / ("card-slot" + std::to_string(slot) + ".log")).string());
  if (!WaitForCard(reader_, true)) {
    // A constructor that throws gets no destructor call, so the child has to be ended here.
    Remove();
    throw std::runtime_error("pcscd did not see the card in " + reader_);
  }
}

CardProcess::~CardProcess() { Remove(); }

void CardProcess::Remove() {
  // Makes a second call harmless, and keeps kill from getting 0 or -1, which would signal a whole
  // group or every process it may reach.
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
    // Lines without "=" are skipped, a repeated name keeps its last value, and a value that does
    // not start with a number makes stoll throw. A file that cannot be opened gives an empty map.
    if (eq != std::string::npos) state[line.substr(0, eq)] = std::stoll(line.substr(eq + 1));
  }
  return state;
}
