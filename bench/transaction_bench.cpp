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
#include "account/handlers.h"
#include "bench/bench_stage.h"
#include "bench/median.h"
#include "bench/transmit_clock.h"
#include "card/inquiry.h"
#include "card/reader.h"
#include "shell/app.h"
#include "shell/globals.h"
#include "shell/panel/panel.h"
#include "tests/support/operator_actions.h"
#include "tests/support/popups.h"

namespace {

constexpr const char* kKey = "0F1E2D3C4B5A6978";
constexpr int kStartBalance = 8000000;  // far from both ends for every debit and credit of 1

using Clock = std::chrono::steady_clock;

// What the panel queued (its repaints) is handled first, untimed, as the
// tool's event loop does between presses; it would pile up otherwise.
double TimeUs(const std::function<void()>& f, double* inTransmitUs) {
  QApplication::processEvents();
  ResetTransmitClock();
  const auto start = Clock::now();
  f();
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  *inTransmitUs = TransmitMicroseconds();
  return us;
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
  double toolTransmitUs;  // of toolUs, inside SCardTransmit
  double bareTransmitUs;
};

// pairs of (tool, bare), the order swapped every pair.
Result Compare(
    const char* name, int pairs, const std::function<void()>& tool,
    const std::function<void()>& bare, const std::function<void()>& prepareBare = [] {},
    const std::function<void()>& prepareTool = [] {}) {
  std::vector<double> toolUs, bareUs, ratios, toolIn, bareIn;
  for (int i = 0; i < pairs; ++i) {
    double a = 0, b = 0, aIn = 0, bIn = 0;
    if (i % 2 == 0) {
      prepareTool();
      a = TimeUs(tool, &aIn);
      prepareBare();
      b = TimeUs(bare, &bIn);
    } else {
      prepareBare();
      b = TimeUs(bare, &bIn);
      prepareTool();
      a = TimeUs(tool, &aIn);
    }
    toolUs.push_back(a);
    bareUs.push_back(b);
    ratios.push_back(a / b);
    toolIn.push_back(aIn);
    bareIn.push_back(bIn);
  }
  return {name, Median(toolUs), Median(bareUs), Median(ratios), Median(toolIn), Median(bareIn)};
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
  BenchStage stage("transaction bench", argc, argv);
  if (!stage.ready() ||
      !stage.Attach({"--balance", std::to_string(kStartBalance), "--key", kKey}, kKey)) {
    return 1;
  }
  DisplayPanel(handle);
  QApplication::processEvents();
  PopupCatcher catcher;
  QAbstractButton* connect = Button("PowerOn");
  QAbstractButton* debit = Button("Debit");
  QAbstractButton* creditButton = Button("Credit");
  if (!connect || !debit || !creditButton) Fail("the panel lacks a button");

  Bare bare;
  // The name the virtual reader carries; the tool finds the same by its family.
  const std::string readerName = stage.card().reader();
  const char* reader = readerName.c_str();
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
        if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) !=
                SCARD_S_SUCCESS ||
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

  // Every debit and credit is of 1; the card must end where they say.
  long long expected = kStartBalance;
  auto type = [] { Type(1); };  // the operator's, untimed
  auto bareDebit = [&] {
    const BYTE apdu[16] = {0x80, 0xE6,   0x00,   0x00,   0x0B, 0, 0, 0,
                           0,    one[0], one[1], one[2], 0,    0, 0, 0};
    bare.Transmit(apdu, sizeof apdu, 2);
    if (bare.recv[0] != 0x90) Fail("bare debit refused", bare.recv[0]);
    bare.Transmit(kInquire, sizeof kInquire, 2);
    bare.Transmit(kGetResponse, sizeof kGetResponse, 27);
    --expected;
  };
  results.push_back(Compare(
      "Debit", pairs,
      [&] {
        debit->click();
        --expected;
      },
      bareDebit, [] {}, type));

  // Where a debit's time goes beyond the card's; in the summary only.
  std::vector<Result> breakdown;
  breakdown.push_back(Compare(
      "Debit handler called directly", pairs,
      [&] {
        Press(Debit);
        --expected;
      },
      bareDebit, [] {}, type));
  breakdown.push_back(Compare(
      "Debit's exchanges, no panel", pairs,
      [&] {
        const BYTE apdu[16] = {0x80, 0xE6,   0x00,   0x00,   0x0B, 0, 0, 0,
                               0,    one[0], one[1], one[2], 0,    0, 0, 0};
        std::memcpy(SendBuf, apdu, sizeof apdu);
        SendCommand(16, 2);
        InquireAccount();
        --expected;
      },
      bareDebit));
  // A new balance every time: the label ignores the text it already shows.
  int shownBalance = amount;
  auto debitPanelCalls = [&] {
    int value = 0;
    GetCtrlVal(handle, kAmountControl, &value);
    SetCtrlVal(handle, kBalanceControl, ++shownBalance);
    SetCtrlVal(handle, kAmountControl, 0);
  };
  breakdown.push_back(Compare(
      "Debit's panel calls, no card", pairs, debitPanelCalls, bareDebit, [] {}, type));
  // Each of those calls alone, and the repaint they queue (done untimed in the
  // figures above, as the tool's event loop does it after the handler).
  breakdown.push_back(Compare(
      "  reading the amount", pairs,
      [&] {
        int value = 0;
        GetCtrlVal(handle, kAmountControl, &value);
      },
      bareDebit, [] {}, type));
  breakdown.push_back(Compare(
      "  showing a new balance", pairs,
      [&] { SetCtrlVal(handle, kBalanceControl, ++shownBalance); }, bareDebit, [] {}, type));
  breakdown.push_back(Compare(
      "  clearing the amount", pairs, [&] { SetCtrlVal(handle, kAmountControl, 0); }, bareDebit,
      [] {}, type));
  breakdown.push_back(Compare(
      "  those calls and their repaint", pairs,
      [&] {
        debitPanelCalls();
        QApplication::processEvents();
      },
      bareDebit, [] {}, type));
  breakdown.push_back(Compare(
      "Connect's dimming of its button", pairs,
      [&] { SetCtrlAttribute(handle, kConnectControl, ATTR_DIMMED, 1); }, bareDebit, [] {},
      [] { SetCtrlAttribute(handle, kConnectControl, ATTR_DIMMED, 0); }));
  breakdown.push_back(Compare(
      "wait cursor set and restored", pairs,
      [&] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QApplication::restoreOverrideCursor();
      },
      bareDebit));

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
    creditApdu = {0x80,   0xE2,   0x00,   0x00,   0x0B, mac[0], mac[1], mac[2],
                  mac[3], one[0], one[1], one[2], 0,    0,      0,      0};
  };
  results.push_back(Compare(
      "Credit", pairs,
      [&] {
        creditButton->click();
        latestRecord = RecvBuf;
        ++expected;
      },
      [&] {
        bare.Transmit(kInquire, sizeof kInquire, 2);
        bare.Transmit(kGetResponse, sizeof kGetResponse, 27);
        bare.Transmit(creditApdu.data(), creditApdu.size(), 2);
        if (bare.recv[0] != 0x90) Fail("bare credit refused", bare.recv[0] << 8 | bare.recv[1]);
        bare.Transmit(kInquire, sizeof kInquire, 2);
        bare.Transmit(kGetResponse, sizeof kGetResponse, 27);
        latestRecord = bare.recv.data();
        ++expected;
      },
      prepareCredit, type));

  InquireAccount();
  ShowBalance();
  std::printf("transaction bench: %d pairs each, medians, microseconds\n", pairs);
  for (const Result& r : results) {
    std::printf(
        "  %-8s tool %9.1f  bare %9.1f  ratio %.3f   in SCardTransmit: tool %7.1f  bare %7.1f\n",
        r.name, r.toolUs, r.bareUs, r.ratio, r.toolTransmitUs, r.bareTransmitUs);
  }
  for (const Result& r : breakdown) {
    std::printf("  %-32s %9.1f  bare debit %9.1f  ratio %.3f   in SCardTransmit: %7.1f / %7.1f\n",
                r.name, r.toolUs, r.bareUs, r.ratio, r.toolTransmitUs, r.bareTransmitUs);
  }
  std::printf("  balance shown %d (expected %lld), message boxes %zu\n", amount, expected,
              catcher.popups().size());
  for (const Result& r : results) {
    std::printf("row|%s: tool / bare PC/SC, us|%.1f|%.1f|%.3f\n", r.name, r.toolUs, r.bareUs,
                r.ratio);
  }
  CloseReader();
  return catcher.popups().empty() && amount == expected ? 0 : 1;
}
