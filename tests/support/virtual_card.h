// The real stack for integration tests: the private pcscd that CTest starts
// (scripts/pcsc-rig) and our virtual card attached to its reader.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// Points the PC/SC client library at the rig's pcscd, unless the environment
// names another service already. Call it before the first PC/SC call.
void UseRig();

int RigPort();

// Waits until pcscd reports the reader with (or without) a card; false on timeout.
bool WaitForCard(const std::string& reader, bool present, int timeoutMs = 10000);

// What the card holds, from the file of its --state option: balance=…,
// reference=… and the like.
std::map<std::string, long long> ReadCardState(const std::filesystem::path& file);

// A virtual card in the rig's reader for the life of the object.
class VirtualCard {
 public:
  // options: the card program's own, e.g. {"--balance", "5000"}; the reader
  // listens on basePort + slot, by default the shared rig's port; readerName
  // is the rig's --reader-name.
  explicit VirtualCard(std::vector<std::string> options = {}, int slot = 0, int basePort = 0,
                       const std::string& readerName = "ACS ACR38U");
  ~VirtualCard();
  VirtualCard(const VirtualCard&) = delete;
  VirtualCard& operator=(const VirtualCard&) = delete;

  // Takes the card out of the reader and waits until pcscd has noticed.
  void Remove();

  const std::string& reader() const { return reader_; }

 private:
  pid_t pid_ = -1;
  std::string reader_;
};

// A pcscd of its own, for tests that need another service than the shared rig
// (one with no reader, one to stop). Started at once, stopped when the object goes.
class PrivateRig {
 public:
  explicit PrivateRig(const std::string& options);
  ~PrivateRig();
  PrivateRig(const PrivateRig&) = delete;
  PrivateRig& operator=(const PrivateRig&) = delete;

  bool Start();
  void Stop();
  // Points this process's PC/SC client at this pcscd (before its first call).
  void Use() const;
  bool started() const { return started_; }

 private:
  std::string options_;
  std::string dir_;
  std::string socket_;
  bool started_ = false;
};
