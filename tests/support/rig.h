// The rigs of the real stack: pcscd run by scripts/pcsc-rig, each in a network
// of its own, whose virtual reader waits for a card on RigPort() (slot 00 00)
// and the port after it (slot 00 01). CTest starts the shared one; a test or
// a benchmark that needs another service starts a PrivateRig.
#pragma once

#include <string>

// Points the PC/SC client library at the shared rig, unless the environment
// names another service already. Call it before the first PC/SC call.
void UseRig();

// The port of every rig's reader, the build's KORVAN_RIG_PORT: no two rigs
// share a network, so none needs a port apart.
int RigPort();

// Waits until pcscd reports the reader with (or without) a card; false on timeout.
bool WaitForCard(const std::string& reader, bool present, int timeoutMs = 10000);

// A pcscd of its own, for tests that need another service than the shared rig
// (one with no reader, one to stop, one whose reader has another name).
// Started at once, stopped when the object goes.
class PrivateRig {
 public:
  // options: scripts/pcsc-rig's own beside --port, e.g. "--no-reader".
  explicit PrivateRig(const std::string& options = {});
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
