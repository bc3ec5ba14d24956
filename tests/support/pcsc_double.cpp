#include "tests/support/pcsc_double.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>

#include "card/scard_names.h"

// WinSCard's calling convention; pcsc-lite has none.
#ifndef _WIN32
#define WINAPI
#endif

namespace pcsc_double {
namespace {

// The two handles differ and neither is zero, so a zeroed handle, or one passed in place of the
// other, is refused.
constexpr SCARDCONTEXT kContext = 0x1001;
constexpr SCARDHANDLE kCard = 0x2001;

// One scripted answer: its bytes, or the failure the exchange returns instead.
struct Scripted {
  std::vector<BYTE> bytes;
  LONG result = SCARD_S_SUCCESS;
};

struct State {
  std::vector<std::string> readers{"ACS ACR38U 00 00"};
  bool finalNuls = true;
  std::deque<Scripted> answers;
  Overlong overlong = Overlong::Refuse;
  std::vector<Exchange> transmitted;
  std::function<void(const Exchange&)> observer;
  std::vector<Call> calls;
  // Keyed by the kind of call, so a second Fail for the same kind replaces the one still pending.
  std::map<Call, std::pair<int, LONG>> failures;  // countdown to the failing call, its code
  std::set<void*> allocations;
  ConnectRequest connect;
  // All ones until a call is made, so that a scope or disposition of 0, both valid, can be told
  // from no call.
  DWORD scope = 0xFFFFFFFF;
  DWORD disposition = 0xFFFFFFFF;
  bool contextOpen = false;
  bool cardConnected = false;
};

State& S() {
  static State state;
  return state;
}

// Records the call; returns the scripted failure code, or 0.
LONG Enter(Call call) {
  S().calls.push_back(call);
  auto it = S().failures.find(call);
  if (it == S().failures.end()) return SCARD_S_SUCCESS;
  // With nth 3 the count goes 2, 1, 0: two calls pass and the third fails. The entry is then
  // erased, so the fourth passes again.
  if (--it->second.first > 0) return SCARD_S_SUCCESS;
  const LONG code = it->second.second;
  S().failures.erase(it);
  return code;
}

}  // namespace

const char* CallName(Call call) {
  switch (call) {
    case Call::EstablishContext: return "SCardEstablishContext";
    case Call::ListReaders: return "SCardListReaders";
    case Call::FreeMemory: return "SCardFreeMemory";
    case Call::Connect: return "SCardConnect";
    case Call::Transmit: return "SCardTransmit";
    case Call::Disconnect: return "SCardDisconnect";
    case Call::ReleaseContext: return "SCardReleaseContext";
  }
  return "?";
}

void Reset() {
  // The set holds bare pointers, so the lists still out are freed before the state is replaced. A
  // list fetched before Reset is dangling after it.
  for (void* p : S().allocations) std::free(p);
  S() = State{};
}

void Fail(Call call, LONG code, int nth) { S().failures[call] = {nth, code}; }
void SetReaders(std::vector<std::string> readers) { S().readers = std::move(readers); }
void DropFinalNuls() { S().finalNuls = false; }
void Answer(std::vector<BYTE> response) { S().answers.push_back({std::move(response)}); }
void AnswerFailure(LONG code) { S().answers.push_back({{}, code}); }
void SetOverlong(Overlong how) { S().overlong = how; }
std::vector<BYTE> RecordAnswer(int balance, const std::array<BYTE, 6>& reference) {
  std::vector<BYTE> record(25, 0xA5);
  // The balance takes three bytes, high byte first: 5000 is 0x001388 and is stored as 00 13 88.
  // Higher bits are dropped. The reference follows in bytes 8 to 13, and the rest keeps the 0xA5
  // fill.
  record[5] = static_cast<BYTE>(balance >> 16);
  record[6] = static_cast<BYTE>(balance >> 8);
  record[7] = static_cast<BYTE>(balance);
  for (int i = 0; i < 6; ++i) record[8 + i] = reference[i];
  record.push_back(0x90);
  record.push_back(0x00);
  return record;
}

// A live reference into the state: it grows with each command and is emptied by Reset, so copy an
// element that must outlast either.
const std::vector<Exchange>& Transmitted() { return S().transmitted; }
void OnTransmit(std::function<void(const Exchange&)> observer) {
  S().observer = std::move(observer);
}
const std::vector<Call>& Calls() { return S().calls; }
const ConnectRequest& LastConnect() { return S().connect; }
DWORD LastScope() { return S().scope; }
DWORD LastDisposition() { return S().disposition; }
int OutstandingAllocations() { return static_cast<int>(S().allocations.size()); }

}  // namespace pcsc_double

using namespace pcsc_double;

extern "C" {

#ifdef _WIN32
// winscard.dll exports the protocol information as data, which a program
// reads through import pointers (SCARD_PCI_T0 is *__imp_g_rgSCardT0Pci):
// the double stands in for those pointers.
static const SCARD_IO_REQUEST t0Pci = {SCARD_PROTOCOL_T0, sizeof(SCARD_IO_REQUEST)};
static const SCARD_IO_REQUEST t1Pci = {SCARD_PROTOCOL_T1, sizeof(SCARD_IO_REQUEST)};
static const SCARD_IO_REQUEST rawPci = {SCARD_PROTOCOL_RAW, sizeof(SCARD_IO_REQUEST)};
extern const SCARD_IO_REQUEST* const t0Import __asm__("__imp_g_rgSCardT0Pci") = &t0Pci;
extern const SCARD_IO_REQUEST* const t1Import __asm__("__imp_g_rgSCardT1Pci") = &t1Pci;
extern const SCARD_IO_REQUEST* const rawImport __asm__("__imp_g_rgSCardRawPci") = &rawPci;
#else
const SCARD_IO_REQUEST g_rgSCardT0Pci = {SCARD_PROTOCOL_T0, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardT1Pci = {SCARD_PROTOCOL_T1, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardRawPci = {SCARD_PROTOCOL_RAW, sizeof(SCARD_IO_REQUEST)};

// pcsc-lite's reason for a code: here, a text of the double's own that names
// the code, so that a test sees which code reached the report.
const char* pcsc_stringify_error(const LONG code) {
  static char text[48];
  std::snprintf(text, sizeof text, "scripted code %08lX.", static_cast<unsigned long>(code));
  return text;
}
#endif

LONG WINAPI SCardEstablishContext(DWORD dwScope, LPCVOID, LPCVOID, LPSCARDCONTEXT phContext) {
  // Noted before Enter, so that a call scripted to fail still shows what it asked for.
  S().scope = dwScope;
  // SCARD_S_SUCCESS is 0, so only a scripted failure takes this branch; the context then stays
  // closed and *phContext unwritten.
  if (LONG code = Enter(Call::EstablishContext)) return code;
  S().contextOpen = true;
  *phContext = kContext;
  return SCARD_S_SUCCESS;
}

LONG WINAPI SCardReleaseContext(SCARDCONTEXT hContext) {
  if (LONG code = Enter(Call::ReleaseContext)) return code;
  if (hContext != kContext || !S().contextOpen) return SCARD_E_INVALID_HANDLE;
  S().contextOpen = false;
  return SCARD_S_SUCCESS;
}

LONG WINAPI KORVAN_SCARD_NARROW(SCardListReaders)(SCARDCONTEXT hContext, LPCSTR, LPSTR mszReaders,
                                                  LPDWORD pcchReaders) {
  if (LONG code = Enter(Call::ListReaders)) return code;
  if (hContext != kContext || !S().contextOpen) return SCARD_E_INVALID_HANDLE;
  if (S().readers.empty()) return SCARD_E_NO_READERS_AVAILABLE;
  std::string multi;
  for (const std::string& name : S().readers) multi += name + '\0';
  multi += '\0';
  // Each name carries its NUL and one more closes the list: the default reader's 16 characters
  // make 18 bytes. Without the last two, 16 are left, and the block below is allocated to that
  // exact size, so nothing after the name can be relied on.
  if (!S().finalNuls) multi.resize(multi.size() - 2);
  if (*pcchReaders != SCARD_AUTOALLOCATE)
    return SCARD_E_INVALID_PARAMETER;  // all the tool asks for
  // With SCARD_AUTOALLOCATE, mszReaders is really the address of the caller's pointer, hence the
  // char** cast below. The block stays in allocations until SCardFreeMemory or Reset frees it.
  char* list = static_cast<char*>(std::malloc(multi.size()));
  std::memcpy(list, multi.data(), multi.size());
  S().allocations.insert(list);
  *reinterpret_cast<char**>(mszReaders) = list;
  *pcchReaders = static_cast<DWORD>(multi.size());
  return SCARD_S_SUCCESS;
}

LONG WINAPI SCardFreeMemory(SCARDCONTEXT hContext, LPCVOID pvMem) {
  if (LONG code = Enter(Call::FreeMemory)) return code;
  // Only the handle's value is checked, so a list can still be freed after the context was
  // released.
  if (hContext != kContext) return SCARD_E_INVALID_HANDLE;
  void* p = const_cast<void*>(pvMem);
  // A pointer not handed out here, or already given back, is answered with an error and never
  // reaches free.
  if (!S().allocations.erase(p)) return SCARD_E_INVALID_PARAMETER;
  std::free(p);
  return SCARD_S_SUCCESS;
}

LONG WINAPI KORVAN_SCARD_NARROW(SCardConnect)(SCARDCONTEXT hContext, LPCSTR szReader,
                                              DWORD dwShareMode, DWORD dwPreferredProtocols,
                                              LPSCARDHANDLE phCard, LPDWORD pdwActiveProtocol) {
  S().connect = {szReader ? szReader : "", dwShareMode, dwPreferredProtocols};
  if (LONG code = Enter(Call::Connect)) return code;
  if (hContext != kContext || !S().contextOpen) return SCARD_E_INVALID_HANDLE;
  bool known = false;
  for (const std::string& name : S().readers) known = known || name == S().connect.reader;
  if (!known) return SCARD_E_UNKNOWN_READER;
  // T=0 is reported whatever protocols the caller preferred; the preference itself is kept in
  // LastConnect.
  S().cardConnected = true;
  *phCard = kCard;
  *pdwActiveProtocol = SCARD_PROTOCOL_T0;
  return SCARD_S_SUCCESS;
}

LONG WINAPI SCardDisconnect(SCARDHANDLE hCard, DWORD dwDisposition) {
  S().disposition = dwDisposition;
  if (LONG code = Enter(Call::Disconnect)) return code;
  if (hCard != kCard || !S().cardConnected) return SCARD_E_INVALID_HANDLE;
  S().cardConnected = false;
  return SCARD_S_SUCCESS;
}

LONG WINAPI SCardTransmit(SCARDHANDLE hCard, const SCARD_IO_REQUEST* pioSendPci,
                          LPCBYTE pbSendBuffer, DWORD cbSendLength, SCARD_IO_REQUEST*,
                          LPBYTE pbRecvBuffer, LPDWORD pcbRecvLength) {
  Exchange exchange;
  exchange.command.assign(pbSendBuffer, pbSendBuffer + cbSendLength);
  exchange.expected = *pcbRecvLength;
  // Compares addresses, not contents: a caller's own copy of the T=0 structure would not count as
  // T=0.
  exchange.t0 = pioSendPci == SCARD_PCI_T0;
  S().transmitted.push_back(exchange);
  // The observer runs before the queue is read, so an Answer it scripts can serve this same
  // command if nothing is queued ahead.
  if (S().observer) S().observer(exchange);
  // A failure set with Fail returns before the queue is touched, leaving the next answer for a
  // later command; one from AnswerFailure uses up its place in the queue.
  if (LONG code = Enter(Call::Transmit)) return code;
  if (hCard != kCard || !S().cardConnected) return SCARD_E_INVALID_HANDLE;
  constexpr BYTE kInsGetResponse = 0xC0;
  Scripted next{{0x90, 0x00}};
  if (cbSendLength >= 2 && pbSendBuffer[1] == kInsGetResponse) next.bytes = RecordAnswer(0);
  if (!S().answers.empty()) {
    next = std::move(S().answers.front());
    S().answers.pop_front();
  }
  if (next.result != SCARD_S_SUCCESS) return next.result;
  const std::vector<BYTE>& answer = next.bytes;
  // As pcsc-lite: a response that does not fit is refused, not cut.
  if (answer.size() > *pcbRecvLength) {
    // Take a 27-byte answer and a 20-byte buffer: Refuse leaves the length at 20, AsPcscLite sets
    // it to 27, and CopyWhatFits also copies the first 20 bytes. The answer is used up in each
    // case.
    if (S().overlong == Overlong::CopyWhatFits && *pcbRecvLength > 0) {
      std::memcpy(pbRecvBuffer, answer.data(), *pcbRecvLength);
    }
    if (S().overlong != Overlong::Refuse) *pcbRecvLength = static_cast<DWORD>(answer.size());
    return SCARD_E_INSUFFICIENT_BUFFER;
  }
  if (!answer.empty()) std::memcpy(pbRecvBuffer, answer.data(), answer.size());
  *pcbRecvLength = static_cast<DWORD>(answer.size());
  return SCARD_S_SUCCESS;
}

}  // extern "C"
