// What pcscd reports for one reader: waits until it reports the reader with
// (present) or without (empty) a card, and says which it saw.
//
//   korvan_rig_reader_state READER present|empty
// Exit status 0 when pcscd reported the wanted state, 1 when it did not.
#include <winscard.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[2], "present") != 0 && std::strcmp(argv[2], "empty") != 0)) {
    std::fprintf(stderr, "usage: %s READER present|empty\n", argv[0]);
    return 2;
  }
  const bool wanted = std::strcmp(argv[2], "present") == 0;
  SCARDCONTEXT context = 0;
  if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
    std::fprintf(stderr, "no PC/SC service\n");
    return 1;
  }
  SCARD_READERSTATE state{};
  state.szReader = argv[1];
  state.dwCurrentState = SCARD_STATE_UNAWARE;
  // pcscd may take a poll of the driver to see a change; ten seconds is far beyond one.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool known = false, present = false;
  while (std::chrono::steady_clock::now() < deadline) {
    const LONG rv = SCardGetStatusChange(context, 200, &state, 1);
    if (rv != SCARD_S_SUCCESS && rv != SCARD_E_TIMEOUT) break;
    if ((state.dwEventState & SCARD_STATE_UNKNOWN) != 0) break;
    known = true;
    present = (state.dwEventState & SCARD_STATE_PRESENT) != 0;
    if (present == wanted) break;
    state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
  }
  SCardReleaseContext(context);
  if (!known) {
    std::printf("unknown\n");
    return 1;
  }
  std::printf("%s\n", present ? "present" : "empty");
  return present == wanted ? 0 : 1;
}
