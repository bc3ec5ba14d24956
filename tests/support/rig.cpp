/*
 * Runs the rig script through the shell to start and stop a pcscd, and points the client library
 * at its socket through an environment variable. A PrivateRig makes its temporary directory first,
 * derives the socket path from it, then starts; Use must be called separately.
 */
#include "tests/support/rig.h"

#include <unistd.h>
#include <winscard.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

void UseRig() { setenv("PCSCLITE_CSOCK_NAME", KORVAN_RIG_SOCKET, 0); }

int RigPort() { return KORVAN_RIG_PORT; }

bool WaitForCard(const std::string& reader, bool present, int timeoutMs) {
  SCARDCONTEXT context = 0;
  if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
    return false;
  }
  SCARD_READERSTATE state{};
  state.szReader = reader.c_str();
  state.dwCurrentState = SCARD_STATE_UNAWARE;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool reached = false;
  while (!reached && std::chrono::steady_clock::now() < deadline) {
    // Waits at most 200 ms at a time so that the deadline is checked again even when nothing
    // changes.
    const LONG rv = SCardGetStatusChange(context, 200, &state, 1);
    if (rv == SCARD_S_SUCCESS || rv == SCARD_E_TIMEOUT) {
      reached = ((state.dwEventState & SCARD_STATE_PRESENT) != 0) == present;
      // Handing back the state just seen makes the next call block until it changes; with UNAWARE,
      // the first returns at once.
      state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
    } else {
      // Other errors may return immediately, so the pause keeps the retry from spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  SCardReleaseContext(context);
  return reached;
}

PrivateRig::PrivateRig(const std::string& options)
    : options_("--port " + std::to_string(RigPort()) + (options.empty() ? "" : " ") + options) {
  // mkdtemp writes the final name into the pattern itself, so it needs a modifiable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "korvan-rig-XXXXXX").string();
  dir_ = mkdtemp(pattern.data());
  socket_ = dir_ + "/run/pcscd.comm";
  Start();
}

bool PrivateRig::Start() {
  const std::string command =
      std::string(KORVAN_PCSC_RIG) + " start --dir " + dir_ + " " + options_ + " >/dev/null";
  started_ = std::system(command.c_str()) == 0;
  return started_;
}

void PrivateRig::Use() const { setenv("PCSCLITE_CSOCK_NAME", socket_.c_str(), 1); }

void PrivateRig::Stop() {
  const std::string command = std::string(KORVAN_PCSC_RIG) + " stop --dir " + dir_ + " >/dev/null";
  (void)std::system(command.c_str());
  started_ = false;
}

PrivateRig::~PrivateRig() {
  // The service is stopped before the directory that holds its socket is removed.
  Stop();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}
