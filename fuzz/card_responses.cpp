// fuzz_card_responses: Connect, Debit, Credit and Exit against a card service
// (the tests' PC/SC double) whose every answer the fuzzer chooses: its bytes
// and length (none, one, fewer or more than asked, up to 64 KiB), or a failure
// code in place of the answer, and a failure of any other PC/SC call.
//
// The input is a little program, one operation after another; an operation
// is a byte taken modulo 7, then its operands (cut short at the input's end):
//   0 answer    R L1 L0 DATA  the card's next answer: with R = 0 the L bytes of
//                             DATA (L = L1 * 256 + L0); otherwise the exchange
//                             fails with kFailures[(R - 1) % size]
//   1 connect                 press Connect
//   2 debit     A2 A1 A0      type the amount A2 A1 A0 (24 bits), press Debit
//   3 credit    A2 A1 A0      type the amount, press Credit
//   4 exit                    press Exit; the tool ends there
//   5 fail      C K N         the (N % 4 + 1)th call from now of PC/SC function
//                             C % 7 (the order of pcsc_double::Call) fails
//                             with kFailures[K % size]
//   6 overlong  M             answers longer than asked: M % 3 = 0 refused as
//                             the double does by default, 1 as pcsc-lite does
//                             (the start of every input), 2 cut to what fits
// Once its answers are used up the card answers 90 00. The key text is a
// valid one. A fatal report ends the input, as it ends the tool.
//
// Besides what ASan and UBSan see, every input checks that the handlers only
// send commands that fit the buffers, show only the tool's own messages in
// "Error" boxes, end only on a failed PC/SC call or an answer without its
// status bytes, show as balance what the last record says, and leave the key
// text and the DES key pointer as they were. The handlers are called as the
// unit tests call them, not through the buttons: a fatal report's exception
// must not cross the toolkit.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "account/handlers.h"
#include "card/inquiry.h"
#include "card/reader.h"
#include "des/des.h"
#include "fuzz/fatal_report.h"
#include "shell/app.h"
#include "shell/globals.h"
#include "shell/panel/panel.h"
#include "tests/support/operator_actions.h"
#include "tests/support/pcsc_double.h"
#include "tests/support/popups.h"
#include "tests/support/tool_state.h"

namespace {

constexpr int kMaxPresses = 16;  // keeps every input quick
constexpr char kKeyText[] = "0123456789ABCDEF";

// Results that a PC/SC service may give instead of an answer, and a few no
// service gives: the tool must take any result but success as a failure.
constexpr LONG kFailures[] = {
    SCARD_E_INSUFFICIENT_BUFFER,
    SCARD_W_REMOVED_CARD,
    SCARD_W_RESET_CARD,
    SCARD_W_UNPOWERED_CARD,
    SCARD_W_UNRESPONSIVE_CARD,
    SCARD_E_NO_SMARTCARD,
    SCARD_E_NOT_TRANSACTED,
    SCARD_E_READER_UNAVAILABLE,
    SCARD_E_NO_SERVICE,
    SCARD_E_SERVICE_STOPPED,
    SCARD_F_COMM_ERROR,
    SCARD_F_INTERNAL_ERROR,
    SCARD_E_PROTO_MISMATCH,
    SCARD_E_INVALID_HANDLE,
    SCARD_E_INVALID_PARAMETER,
    SCARD_E_INVALID_VALUE,
    SCARD_E_TIMEOUT,
    SCARD_E_SHARING_VIOLATION,
    SCARD_E_UNKNOWN_READER,
    SCARD_E_NO_READERS_AVAILABLE,
    SCARD_E_NO_MEMORY,
    SCARD_E_CANCELLED,
    SCARD_E_UNSUPPORTED_FEATURE,
    1,
    -1,
};
constexpr std::size_t kFailureCount = sizeof kFailures / sizeof kFailures[0];

constexpr pcsc_double::Call kCalls[] = {
    pcsc_double::Call::EstablishContext, pcsc_double::Call::ListReaders,
    pcsc_double::Call::FreeMemory,       pcsc_double::Call::Connect,
    pcsc_double::Call::Transmit,         pcsc_double::Call::Disconnect,
    pcsc_double::Call::ReleaseContext,
};

constexpr const char* kRefusals[] = {
    "Account does not exist!", "ATC at maximum!",    "Amount too large!",
    "MAC is wrong!",           "Credit Key locked!", "Account not read, credit not sent!",
};
constexpr const char* kFatals[] = {
    "Failed SCardEstablishContext", "Failed SCardListReaders", "Failed SCardFreeMemory",
    "Failed SCardConnect",          "Failed SCardTransmit",    "Failed SCardDisconnect",
    "Failed SCardReleaseContext",
};

// libFuzzer's -close_fd_mask=2 silences the catcher's echo of every box; the
// target's own findings go to the standard error it started with.
int reportFd = 2;

UserInterfaceRuntime* runtime = nullptr;

[[noreturn]] void Violated(const std::string& what) {
  dprintf(reportFd, "fuzz_card_responses: %s\n", what.c_str());
  std::abort();
}

template <std::size_t N>
bool OneOf(const std::string& text, const char* const (&texts)[N]) {
  for (const char* t : texts) {
    if (text == t) return true;
  }
  return false;
}

class Program {
 public:
  Program(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Done() const { return at_ == size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::vector<BYTE> Bytes(std::size_t count) {
    const std::size_t n = count < size_ - at_ ? count : size_ - at_;
    std::vector<BYTE> bytes(data_ + at_, data_ + at_ + n);
    at_ += n;
    return bytes;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

int Shown(int control) {
  int value = -1;
  if (GetCtrlVal(handle, control, &value) != UIENoError) Violated("a control cannot be read");
  return value;
}

// What every handler that runs to its end leaves: the balance of the last
// record shown, the key text and the DES key pointer as they were.
void CheckAfterHandler(const char* name) {
  const std::string who = name;
  if (CipherKey != nullptr) Violated(who + " left CipherKey set");
  if (std::memcmp(credit, kKeyText, sizeof kKeyText) != 0) Violated(who + " changed the key text");
  if (RecordReceived()) {
    const int record = RecvBuf[5] * 65536 + RecvBuf[6] * 256 + RecvBuf[7];
    if (amount != record) Violated(who + " left a balance that is not the record's");
    if (Shown(kBalanceControl) != amount) Violated(who + " shows a balance other than the card's");
  } else {
    int value = 0;
    if (GetCtrlVal(handle, kBalanceControl, &value) == UIENoError) {
      Violated(who + " shows a balance though no record came");
    }
  }
}

void PressAndCheck(CtrlCallbackPtr handler, const char* name) {
  if (Press(handler) != 0) Violated(std::string(name) + " returned other than 0");
  CheckAfterHandler(name);
}

void TypeFrom(Program& program) {
  const int high = program.Byte();
  const int middle = program.Byte();
  const int low = program.Byte();
  Type(high * 65536 + middle * 256 + low);
}

// Exit ends the event loop, so it is pressed inside one, as in the tool
// (QuitUserInterface does nothing when no loop runs), and the loop's status is
// what the tool would end with.
void PressExit() {
  std::optional<FatalReport> fatal;
  QTimer::singleShot(0, [&fatal] {
    try {
      Press(Uscita);
    } catch (const FatalReport& report) {
      // Caught here: an exception must not cross the toolkit's event loop.
      fatal = report;
      QuitUserInterface(1);
    }
  });
  const int status = RunUserInterface();
  if (fatal) throw *fatal;
  if (status != 0) Violated("Exit ended the event loop with status " + std::to_string(status));
  if (pcsc_double::LastDisposition() != SCARD_LEAVE_CARD) Violated("Exit did not leave the card");
}

// Returns false once the tool would have ended.
bool Step(Program& program, int& presses) {
  const int operation = program.Byte() % 7;
  switch (operation) {
    case 0: {
      const std::uint8_t result = program.Byte();
      const std::size_t length = program.Byte() * 256u;
      const std::size_t total = length + program.Byte();
      if (result == 0) {
        pcsc_double::Answer(program.Bytes(total));
      } else {
        pcsc_double::AnswerFailure(kFailures[(result - 1u) % kFailureCount]);
      }
      return true;
    }
    case 1:
      ++presses;
      PressAndCheck(PowerOn, "Connect");
      {
        int dimmed = 0;
        GetCtrlAttribute(handle, kConnectControl, ATTR_DIMMED, &dimmed);
        if (dimmed != 1) Violated("Connect is not dimmed once connected");
      }
      return true;
    case 2:
    case 3:
      TypeFrom(program);
      ++presses;
      if (operation == 2) {
        PressAndCheck(Debit, "Debit");
        if (Shown(kAmountControl) != 0) Violated("the amount is not cleared after a debit");
      } else {
        const std::size_t before = pcsc_double::Transmitted().size();
        PressAndCheck(Credit, "Credit");
        // A credit stops after the first inquiry when no record came.
        const bool sent = pcsc_double::Transmitted().size() - before > 2;
        if (sent && Shown(kAmountControl) != 0)
          Violated("the amount is not cleared after a credit");
      }
      return true;
    case 4:
      ++presses;
      PressExit();
      return false;
    case 5: {
      const pcsc_double::Call call = kCalls[program.Byte() % 7];
      const LONG code = kFailures[program.Byte() % kFailureCount];
      pcsc_double::Fail(call, code, program.Byte() % 4 + 1);
      return true;
    }
    default: {
      static constexpr pcsc_double::Overlong kModes[] = {pcsc_double::Overlong::Refuse,
                                                         pcsc_double::Overlong::AsPcscLite,
                                                         pcsc_double::Overlong::CopyWhatFits};
      pcsc_double::SetOverlong(kModes[program.Byte() % 3]);
      return true;
    }
  }
}

void CheckExchange(const pcsc_double::Exchange& exchange) {
  if (exchange.command.size() > sizeof SendBuf) Violated("a command longer than SendBuf was sent");
  if (exchange.expected > sizeof RecvBuf) Violated("an answer longer than RecvBuf was allowed for");
  if (exchange.command.empty() || exchange.command[0] != kCla)
    Violated("a command without the class byte");
  if (!exchange.t0) Violated("a command sent without the T=0 protocol");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  reportFd = fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (reportFd < 0) reportFd = 2;
  // No display: the offscreen platform, whatever the environment says.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The toolkit lives as long as the process, as in the tool. It gets an
  // argument list of its own: libFuzzer's flags are not the toolkit's.
  static int argc = 1;
  static char name[] = "fuzz_card_responses";
  static char* argv[] = {name, nullptr};
  runtime = new UserInterfaceRuntime(argc, argv);
  handle = LoadKorvanPanel();
  if (handle <= 0) Violated("cannot load korvan.uir (error " + std::to_string(handle) + ")");
  DisplayPanel(handle);
  // The first box loads the fonts and styles the process keeps; loaded here,
  // they do not count against the first input that shows a box.
  {
    PopupCatcher catcher;
    MessagePopup("Error", "fuzz_card_responses starts");
  }
  // libFuzzer ends with exit(): the toolkit goes first, as at the end of the
  // tool's main, before the static objects of the toolkit that it still uses.
  std::atexit([] {
    delete runtime;
    runtime = nullptr;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The tool as it starts: a fresh card link, the key text read, the panel
  // as loaded.
  pcsc_double::Reset();
  pcsc_double::SetOverlong(pcsc_double::Overlong::AsPcscLite);
  pcsc_double::OnTransmit(CheckExchange);
  ResetCardLink();
  CipherKey = nullptr;
  std::memset(credit, 0, sizeof credit);
  std::memcpy(credit, kKeyText, sizeof kKeyText);
  SetCtrlVal(handle, kBalanceControl, 0);
  SetCtrlVal(handle, kAmountControl, 0);
  SetCtrlAttribute(handle, kConnectControl, ATTR_DIMMED, 0);

  PopupCatcher catcher;
  Program program(data, size);
  int presses = 0;
  try {
    while (!program.Done() && presses < kMaxPresses && Step(program, presses)) {
    }
  } catch (const FatalReport& fatal) {
    if (!OneOf(fatal.message, kFatals))
      Violated(std::string("fatal report \"") + fatal.message + "\"");
    // Only a failed call, or an answer without its two status bytes, ends the tool.
    const bool shortAnswer = std::string(fatal.message) == "Failed SCardTransmit" && RecvLength < 2;
    if (lReturn == SCARD_S_SUCCESS && !shortAnswer) {
      Violated(std::string(fatal.message) + " after a successful call");
    }
    if (catcher.popups().empty() || catcher.popups().back().text != fatal.message) {
      Violated(std::string(fatal.message) + " ended the tool without its box");
    }
    if (CipherKey != nullptr) Violated("a fatal report left CipherKey set");
  }
  for (const Popup& popup : catcher.popups()) {
    if (popup.title != "Error" || !popup.modal)
      Violated("a box that is not the modal \"Error\": " + popup.title);
    if (!OneOf(popup.text, kRefusals) && !OneOf(popup.text, kFatals)) {
      Violated("a box says \"" + popup.text + "\"");
    }
  }
  pcsc_double::OnTransmit(nullptr);
  // What the handlers posted to the toolkit (repaints of the panel) is
  // handled now, so that nothing piles up from input to input.
  QCoreApplication::processEvents();
  return 0;
}
