// The tool in-process against a real pcscd and the virtual card.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "card/inquiry.h"
#include "card/reader.h"
#include "shell/app.h"
#include "shell/globals.h"
#include "shell/panel/panel.h"
#include "tests/integration/run_tool.h"
#include "tests/support/card_process.h"
#include "tests/support/popups.h"
#include "tests/support/rig.h"
#include "tests/support/scratch.h"
#include "tests/support/tool_state.h"

namespace {

using testing::HasSubstr;

// Every test talks to the shared rig unless it sets another service first.
class RigEnvironment : public testing::Environment {
 public:
  // Runs once, before the first test of the program, so a test that calls Use on a rig of its own
  // overrides this choice for itself.
  void SetUp() override { UseRig(); }
};
// Registered during static initialisation, because gtest must know the environment before the
// tests start. gtest owns the object and deletes it, so nothing here may.
const auto* const kRig = testing::AddGlobalTestEnvironment(new RigEnvironment);

using RealStackTest = ShownPanelTest;

TEST_F(RealStackTest, ConnectShowsTheCardsBalanceAndDimsConnect) {
  CardProcess card({"--balance", "5000"});
  Press(PowerOn);
  EXPECT_EQ(ControlValue(kBalanceControl), 5000);
  int dimmed = 0;
  GetCtrlAttribute(handle, kConnectControl, ATTR_DIMMED, &dimmed);
  EXPECT_EQ(dimmed, 1);
  // The connection is closed while the card is still there: card is destroyed only at the end of
  // the scope.
  CloseReader();
}

TEST_F(RealStackTest, SecondSlotThroughKorvanReader) {
  // The 1 puts the card in the second slot, whose name ends in 00 01, so a connect to the first
  // slot would find no card.
  CardProcess card({"--balance", "77"}, 1);
  setenv("KORVAN_READER", "ACS ACR38U 00 01", 1);
  Press(PowerOn);
  EXPECT_EQ(ControlValue(kBalanceControl), 77);
  CloseReader();
}

TEST_F(RealStackTest, ConnectionIsExclusive) {
  CardProcess card({"--balance", "1"});
  Press(PowerOn);
  SCARDCONTEXT other = 0;
  ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &other), SCARD_S_SUCCESS);
  SCARDHANDLE second = 0;
  DWORD protocol = 0;
  // Even a shared connection, the least demanding kind, is refused while the tool holds the card.
  // No handle results, so only the context needs releasing.
  EXPECT_EQ(SCardConnect(other, card.reader().c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0,
                         &second, &protocol),
            SCARD_E_SHARING_VIOLATION);
  SCardReleaseContext(other);
  CloseReader();
}

TEST_F(RealStackRun, ExitAfterConnectEndsWithStatusZero) {
  CardProcess card({"--balance", "5000"});
  EXPECT_EXIT(ConnectAndExit(), testing::ExitedWithCode(0), HasSubstr("balance 5000"));
}

TEST_F(RealStackRun, ExitBeforeConnectFailsTheDisconnect) {
  CardProcess card({"--balance", "5000"});
  // PowerOn was never pressed, so Exit has no card connection to end, and the failed disconnect
  // gives status 1.
  EXPECT_EXIT(
      {
        PopupCatcher catcher;
        RunToolAndExit([] { Press(Uscita); });
      },
      testing::ExitedWithCode(1), HasSubstr("popup [Error] Failed SCardDisconnect"));
}

TEST_F(RealStackRun, NoServiceFailsTheContext) {
  // The variable is set inside the statement, which runs in the forked child, so the parent's
  // environment keeps its own service.
  EXPECT_EXIT(
      {
        setenv("PCSCLITE_CSOCK_NAME", "/nonexistent/korvan/pcscd.comm", 1);
        PopupCatcher catcher;
        RunToolAndExit([] { Press(PowerOn); });
      },
      testing::ExitedWithCode(1), HasSubstr("popup [Error] Failed SCardEstablishContext"));
}

TEST_F(RealStackRun, ServiceWithNoReaderFailsTheListing) {
  PrivateRig rig("--no-reader");
  ASSERT_TRUE(rig.started());
  // The parent started the rig and keeps it running; only the child turns to it.
  EXPECT_EXIT(
      {
        rig.Use();
        PopupCatcher catcher;
        RunToolAndExit([] { Press(PowerOn); });
      },
      testing::ExitedWithCode(1), HasSubstr("popup [Error] Failed SCardListReaders"));
}

TEST_F(RealStackRun, ReaderWithNoCardFailsTheConnect) {
  // The card of a test before may still be leaving the reader.
  UseRig();
  ASSERT_TRUE(WaitForCard("ACS ACR38U 00 00", false)) << "a card is in the reader";
  EXPECT_EXIT(
      {
        PopupCatcher catcher;
        RunToolAndExit([] { Press(PowerOn); });
      },
      testing::ExitedWithCode(1), HasSubstr("popup [Error] Failed SCardConnect"));
}

TEST_F(RealStackRun, CardPulledOutAfterConnectFailsTheNextCommand) {
  // The card answers the two commands of the connect, then leaves the reader.
  CardProcess card({"--balance", "5000", "--pull-after", "2"});
  EXPECT_EXIT(
      {
        PopupCatcher catcher;
        RunToolAndExit([] {
          Press(PowerOn);
          // Printed between the connect and the inquiry, this line proves that both connect
          // exchanges succeeded, so the SCardTransmit failure belongs to the third exchange, in
          // InquireAccount.
          std::fprintf(stderr, "balance %d\n", amount);
          InquireAccount();
        });
      },
      testing::ExitedWithCode(1),
      testing::AllOf(HasSubstr("balance 5000"), HasSubstr("popup [Error] Failed SCardTransmit")));
}

}  // namespace
