// Transaction cost: the tool's Connect, Debit and Credit, pressed in-process
// on the real panel (offscreen) through a private pcscd and the virtual card,
// against the same PC/SC calls and APDUs made bare on the same card. Tool and
// bare runs alternate pair by pair, the order swapped every pair, so that a
// change of clock or load falls on both alike.
//
//   korvan_transaction_bench [pairs]
//
// Prints one "row|measure|tool|bare|ratio" line per transaction for
// scripts/bench, after a readable summary.
#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "account/credit_mac.h"
#include "account/encodings.h"
#include "card/account.h"
#include "card/reader.h"
#include "shell/app.h"
#include "shell/globals.h"
#include "shell/panel.h"
#include "tests/support/popups.h"
#include "tests/support/scratch.h"
#include "tests/support/virtual_card.h"

namespace {

constexpr int kPort = 35997;  // a rig of its own, apart from the tests', the demo's and the soak's
constexpr const char* kKey = "0F1E2D3C4B5A6978";
constexpr int kStartBalance = 8000000;

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double TimeUs(const std::function<void()>& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The panel's button that names this callback, so that a press takes the
// toolkit's own road (the clicked signal, the wait cursor, the handler).
QAbstractButton* Button(const char* callbackName) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    for (auto* button : top->findChildren<QAbstractButton*>()) {
      if (button->property("callback").toString() == callbackName) return button;
    }
  }
  return nullptr;
}

struct Result {
  const char* name;
  double toolUs;
  double bareUs;
  double ratio;
};

// pairs of (tool, bare), the order swapped every pair.
Result Compare(const char* name, int pairs, const std::function<void()>& tool,
               const std::function<void()>& bare,
               const std::function<void()>& prepareBare = [] {},
               const std::function<void()>& prepareTool = [] {}) {
  std::vector<double> toolUs, bareUs, ratios;
  for (int i = 0; i < pairs; ++i) {
    double a = 0, b = 0;
    if (i % 2 == 0) {
      prepareTool();
      a = TimeUs(tool);
      prepareBare();
      b = TimeUs(bare);
    } else {
      prepareBare();
      b = TimeUs(bare);
      prepareTool();
      a = TimeUs(tool);
    }
    toolUs.push_back(a);
    bareUs.push_back(b);
    ratios.push_back(a / b);
  }
  return {name, Median(toolUs), Median(bareUs), Median(ratios)};
}

[[noreturn]] void Fail(const char* what, long code = 0) {
  std::fprintf(stderr, "transaction bench: %s (0x%lX)\n", what, static_cast<unsigned long>(code));
  std::exit(1);
}

// The bare side: one exchange on a connection of its own making.
struct Bare {
  SCARDHANDLE card = 0;
  std::array<BYTE, 258> recv{};
  DWORD recvLength = 0;

  void Transmit(const BYTE* apdu, DWORD length, DWORD expected) {
    recvLength = expected;
    const LONG rv =
        SCardTransmit(card, SCARD_PCI_T0, apdu, length, nullptr, recv.data(), &recvLength);
    if (rv != SCARD_S_SUCCESS || recvLength < 2) Fail("bare SCardTransmit", rv);
  }
};

constexpr BYTE kInquire[9] = {0x80, 0xE4, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00};
constexpr BYTE kGetResponse[5] = {0x80, 0xC0, 0x00, 0x00, 0x19};

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::atoi(argv[1]) : 200;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  UserInterfaceRuntime runtime(argc, argv);

  ScratchDir dir;
  std::filesystem::copy_file(KORVAN_SOURCE_PANEL, dir.path() / "korvan.uir");
  PrivateRig rig("--port " + std::to_string(kPort));
  if (!rig.started()) Fail("the private pcscd did not start");
  setenv("PCSCLITE_CSOCK_NAME", rig.socket().c_str(), 1);
  VirtualCard card({"--balance", std::to_string(kStartBalance), "--key", kKey}, 0, kPort);

  std::memcpy(credit, kKey, 16);
  handle = LoadKorvanPanel();
  if (handle < 0) Fail("the panel did not load");
  DisplayPanel(handle);
  QApplication::processEvents();
  PopupCatcher catcher;
  QAbstractButton* connect = Button("PowerOn");
  QAbstractButton* debit = Button("Debit");
  QAbstractButton* creditButton = Button("Credit");
  if (!connect || !debit || !creditButton) Fail("the panel lacks a button");

  Bare bare;
  const char* reader = ReaderName();
  std::vector<Result> results;

  // Connect: the tool's press, then its disconnect (as a reconnect needs),
  // against the same calls made bare. Nothing stays connected between runs.
  results.push_back(Compare(
      "Connect", pairs,
      [&] {
        connect->click();
        CloseReader();
      },
      [&] {
        SCARDCONTEXT context = 0;
        LPSTR readers = nullptr;
        DWORD length = SCARD_AUTOALLOCATE;
        DWORD protocol = 0;
        if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS ||
            SCardListReaders(context, nullptr, reinterpret_cast<LPSTR>(&readers), &length) !=
                SCARD_S_SUCCESS ||
            SCardFreeMemory(context, readers) != SCARD_S_SUCCESS ||
            SCardConnect(context, reader, SCARD_SHARE_EXCLUSIVE, SCARD_PROTOCOL_T0, &bare.card,
                         &protocol) != SCARD_S_SUCCESS) {
          Fail("bare connect");
        }
        bare.Transmit(kInquire, sizeof kInquire, 2);
        bare.Transmit(kGetResponse, sizeof kGetResponse, 27);
        SCardDisconnect(bare.card, SCARD_LEAVE_CARD);
        SCardReleaseContext(context);
      },
      [] {},
      // A connected tool dims Connect, which then takes no press.
      [] { SetCtrlAttribute(handle, kConnectControl, ATTR_DIMMED, 0); }));
  SetCtrlAttribute(handle, kConnectControl, ATTR_DIMMED, 0);

  // Debit and Credit run on the tool's connection; the bare side uses it too.
  connect->click();
  bare.card = hCardHandle;
  const AmountBytes one = EncodeAmount(1);
  const KeyBytes key = DecodeKey(kKey);

  results.push_back(Compare(
      "Debit", pairs,
      [&] {
        SetCtrlVal(handle, kAmountControl, 1);
        debit->click();
      },
      [&] {
        const BYTE apdu[16] = {0x80, 0xE6, 0x00, 0x00, 0x0B, 0, 0, 0, 0, one[0], one[1], one[2], 0, 0, 0, 0};
        bare.Transmit(apdu, sizeof apdu, 2);
        if (bare.recv[0] != 0x90) Fail("bare debit refused", bare.recv[0]);
        bare.Transmit(kInquire, sizeof kInquire, 2);
        bare.Transmit(kGetResponse, sizeof kGetResponse, 27);
      }));

  // The bare credit's MAC is made before its timing starts, from the
  // reference of the latest account record (the tool's or its own), which
  // every transaction ends by reading.
  InquireAccount();
  const BYTE* latestRecord = RecvBuf;
  Mac mac{};
  std::array<BYTE, 16> creditApdu{};
  auto prepareCredit = [&] {
    Reference reference;
    for (int i = 0; i < 6; ++i) reference[i] = latestRecord[8 + i];
    mac = ComputeMac(BuildMacBlock(one, reference), key);
    creditApdu = {0x80, 0xE2, 0x00, 0x00, 0x0B, mac[0], mac[1], mac[2], mac[3],
                  one[0], one[1], one[2], 0, 0, 0, 0};
  };
  results.push_back(Compare(
      "Credit", pairs,
      [&] {
        SetCtrlVal(handle, kAmountControl, 1);
        creditButton->click();
        latestRecord = RecvBuf;
      },
      [&] {
        bare.Transmit(kInquire, sizeof kInquire, 2);
        bare.Transmit(kGetResponse, sizeof kGetResponse, 27);
        bare.Transmit(creditApdu.data(), creditApdu.size(), 2);
        if (bare.recv[0] != 0x90) Fail("bare credit refused", bare.recv[0] << 8 | bare.recv[1]);
        bare.Transmit(kInquire, sizeof kInquire, 2);
        bare.Transmit(kGetResponse, sizeof kGetResponse, 27);
        latestRecord = bare.recv.data();
      },
      prepareCredit));

  InquireAccount();
  ShowBalance();
  const long long expectedBalance = kStartBalance;  // every debit of 1 is met by a credit of 1
  std::printf("transaction bench: %d pairs each, medians, microseconds\n", pairs);
  for (const Result& r : results) {
    std::printf("  %-8s tool %9.1f  bare %9.1f  ratio %.3f\n", r.name, r.toolUs, r.bareUs, r.ratio);
  }
  std::printf("  balance shown %d (expected %lld), message boxes %zu\n", amount, expectedBalance,
              catcher.popups().size());
  for (const Result& r : results) {
    std::printf("row|%s: tool / bare PC/SC, us|%.1f|%.1f|%.3f\n", r.name, r.toolUs, r.bareUs, r.ratio);
  }
  CloseReader();
  return catcher.popups().empty() ? 0 : 1;
}
