// A scripted stand-in for the PC/SC service, linked in place of the real
// library: it records every call and command, answers commands from a script,
// and makes any call fail on request.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif
#include <winscard.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace pcsc_double {

enum class Call {
  EstablishContext,
  ListReaders,
  FreeMemory,
  Connect,
  Transmit,
  Disconnect,
  ReleaseContext
};

const char* CallName(Call call);

struct Exchange {
  std::vector<BYTE> command;
  DWORD expected = 0;  // *pcbRecvLength as the caller preset it
  bool t0 = false;     // sent with the T=0 protocol control information
};

// A fresh service: the reader "ACS ACR38U 00 00" with a card that answers
// every command (see Answer).
void Reset();

// The nth call (counted from 1) of that kind from now on fails with the code.
void Fail(Call call, LONG code = SCARD_F_INTERNAL_ERROR, int nth = 1);

// The readers the service lists; none makes the listing fail as pcsc-lite does.
void SetReaders(std::vector<std::string> readers);

// From now on the list is handed out without the last name's NUL and the
// list's closing NUL, its length counting only what is there: a service
// that does not keep to the multi-string format. Reset() brings them back.
void DropFinalNuls();

// The card's next answers, in order; once used up it answers 90 00, and a
// response fetch with an account record of balance 0.
void Answer(std::vector<BYTE> response);

// Queued in order with Answer: the exchange fails with `code` (not
// SCARD_S_SUCCESS), the caller's buffer and length left as they were.
void AnswerFailure(LONG code);

// What the service does with an answer longer than the caller's buffer; every
// way returns SCARD_E_INSUFFICIENT_BUFFER. Reset() brings back Refuse.
enum class Overlong {
  Refuse,        // nothing copied, the length left as it was
  AsPcscLite,    // nothing copied, the length set to the answer's (pcsc-lite 1.9)
  CopyWhatFits,  // the first *pcbRecvLength bytes copied, the length set to the answer's
};
void SetOverlong(Overlong how);

// The card's answer to the response fetch: the 25-byte account record with
// this balance and reference, its other fields filled so that a stray read
// shows, then 90 00.
std::vector<BYTE> RecordAnswer(int balance, const std::array<BYTE, 6>& reference = {});

const std::vector<Exchange>& Transmitted();

// Called with every command as it reaches the card, before it is answered.
void OnTransmit(std::function<void(const Exchange&)> observer);
const std::vector<Call>& Calls();

// What the last SCardConnect asked for.
struct ConnectRequest {
  std::string reader;
  DWORD shareMode = 0;
  DWORD protocols = 0;
};
const ConnectRequest& LastConnect();
DWORD LastScope();
DWORD LastDisposition();

// Reader lists handed out and not yet freed.
int OutstandingAllocations();

}  // namespace pcsc_double
