// The card link against a scripted PC/SC service: the calls and their
// arguments, the inquiry's bytes, the balance shown, and every failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

// The Windows build has no Qt: there the panel is a stand-in without an
// event loop (windows/), and the test of the loop is left out.
#ifndef KORVAN_NO_TOOLKIT
#include <QTimer>
#endif

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "account/handlers.h"
#include "card/inquiry.h"
#include "card/reader.h"
#include "shell/app.h"
#include "shell/globals.h"
#include "shell/panel/panel.h"
#include "tests/support/case_names.h"
#include "tests/support/loaded_panel.h"
#include "tests/support/operator_actions.h"
#include "tests/support/pcsc_double.h"
#include "tests/support/popups.h"

namespace {

using pcsc_double::Call;
using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

class CardLinkTest : public LoadedPanelTest {
 protected:
  // The double's script and record outlive a test, and some tests compare the whole list of calls,
  // so each test starts from a reset.
  void SetUp() override {
    pcsc_double::Reset();
    LoadedPanelTest::SetUp();
  }

  // A failed read is reported but does not stop the test; the -1 it then returns cannot pass for a
  // balance, which runs from 0 to 16777215.
  int Control(int control) {
    int value = -1;
    EXPECT_EQ(GetCtrlVal(handle, control, &value), UIENoError);
    return value;
  }
  int Dimmed(int control) {
    int value = -1;
    EXPECT_EQ(GetCtrlAttribute(handle, control, ATTR_DIMMED, &value), UIENoError);
    return value;
  }
};

// Answers are used in the order they are queued: the first goes to the inquiry, the second to the
// fetch.
TEST_F(CardLinkTest, ConnectOpensAnExclusiveT0ConnectionAndShowsTheBalance) {
  pcsc_double::Answer({0x61, 0x19});
  pcsc_double::Answer(pcsc_double::RecordAnswer(5000));
  Press(PowerOn);

  // The list is freed before the connect, so the reader name handed to the connect must not point
  // into it.
  EXPECT_THAT(pcsc_double::Calls(),
              ElementsAre(Call::EstablishContext, Call::ListReaders, Call::FreeMemory,
                          Call::Connect, Call::Transmit, Call::Transmit));
  EXPECT_EQ(pcsc_double::LastScope(), static_cast<DWORD>(SCARD_SCOPE_USER));
  EXPECT_EQ(pcsc_double::OutstandingAllocations(), 0) << "the reader list was not freed";
  EXPECT_EQ(pcsc_double::LastConnect().reader, "ACS ACR38U 00 00");
  EXPECT_EQ(pcsc_double::LastConnect().shareMode, static_cast<DWORD>(SCARD_SHARE_EXCLUSIVE));
  EXPECT_EQ(pcsc_double::LastConnect().protocols, static_cast<DWORD>(SCARD_PROTOCOL_T0));

  const auto& sent = pcsc_double::Transmitted();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_THAT(sent[0].command, ElementsAre(0x80, 0xE4, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00));
  EXPECT_EQ(sent[0].expected, 2u);
  EXPECT_THAT(sent[1].command, ElementsAre(0x80, 0xC0, 0x00, 0x00, 0x19));
  // The fetch asks for 0x19 = 25 record bytes, and the two status bytes after them make 27.
  EXPECT_EQ(sent[1].expected, 27u);
  EXPECT_TRUE(sent[0].t0 && sent[1].t0) << "commands must go with the T=0 protocol information";

  EXPECT_EQ(Control(kBalanceControl), 5000);
  EXPECT_EQ(amount, 5000);
  EXPECT_EQ(Dimmed(kConnectControl), 1);
}

// The three bytes are read unsigned with the highest first: 01 02 03 is 66051, and 80 00 00 is
// 8388608 rather than a negative number.
TEST_F(CardLinkTest, BalanceIsTheRecordsBytesFiveToSeven) {
  Press(PowerOn);
  struct Case {
    BYTE b5, b6, b7;
    int balance;
  };
  for (const Case& c : {Case{0x00, 0x00, 0x00, 0}, Case{0xFF, 0xFF, 0xFF, 16777215},
                        Case{0x01, 0x02, 0x03, 0x010203}, Case{0x80, 0x00, 0x00, 0x800000}}) {
    pcsc_double::Answer({0x61, 0x19});
    pcsc_double::Answer(pcsc_double::RecordAnswer(c.b5 << 16 | c.b6 << 8 | c.b7));
    // The inquiry only takes in the record; ShowBalance then puts its balance in the control and
    // in amount, so the order matters.
    InquireAccount();
    ShowBalance();
    EXPECT_EQ(Control(kBalanceControl), c.balance);
    EXPECT_EQ(amount, c.balance);
  }
}

// A good balance is shown first, so that a stale 5000 left in the control would be caught. In the
// short record the status bytes reach into the place of bytes five to seven and must not be read
// as part of a balance.
TEST_F(CardLinkTest, NoBalanceIsShownWithoutAWholeRecord) {
  pcsc_double::Answer({0x61, 0x19});
  pcsc_double::Answer(pcsc_double::RecordAnswer(5000));
  Press(PowerOn);
  ASSERT_EQ(Control(kBalanceControl), 5000);
  struct Case {
    const char* name;
    std::vector<BYTE> fetch;
  };
  std::vector<BYTE> refusedRecord = pcsc_double::RecordAnswer(7777);
  // Index 26 is the last of the 27 bytes, so the status becomes 90 01 while the record itself
  // stays whole.
  refusedRecord[26] = 0x01;  // a whole record, but not 90 00
  const Case cases[] = {
      {"StatusOnly", {0x6A, 0x82}},
      {"ShortRecord", {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x90, 0x00}},
      {"RecordWithoutNormalEnd", refusedRecord},
  };
  for (const Case& c : cases) {
    pcsc_double::Answer({0x6A, 0x82});
    pcsc_double::Answer(c.fetch);
    InquireAccount();
    ShowBalance();
    int value = -1;
    // The read itself has to fail: the control must hold no number at all, neither the old balance
    // nor a zero.
    EXPECT_NE(GetCtrlVal(handle, kBalanceControl, &value), UIENoError)
        << c.name << ": shows " << value;
    // The global, unlike the control, keeps the balance of the last whole record.
    EXPECT_EQ(amount, 5000) << c.name;
  }
}

// A refusal in the status bytes is not a failed exchange, so the tool goes on. The count is two
// commands from Connect and two from this inquiry.
TEST_F(CardLinkTest, FetchIsSentAndItsStatusIgnoredWhateverTheInquiryAnswered) {
  Press(PowerOn);  // 90 00 to both: a record of nothing but status bytes
  pcsc_double::Answer({0x6A, 0x82});
  pcsc_double::Answer({0x6A, 0x82});
  InquireAccount();
  EXPECT_EQ(pcsc_double::Transmitted().size(), 4u);
}

// An empty setting counts as unset. A name that is set wins over the family, even when a family
// reader is listed before it; without one, the order of the list decides between two slots.
TEST_F(CardLinkTest, ReaderIsKorvanReaderOrTheFirstOfTheAcr38uFamilyListed) {
  struct Case {
    const char* setting;  // nullptr: not set
    std::vector<std::string> listed;
    const char* reader;
  };
  const std::vector<std::string> bothSlots{"ACS ACR38U 00 00", "ACS ACR38U 00 01"};
  const std::vector<std::string> otherFirst{"Other Reader 00 00", "ACS ACR 38U-CCID 00 00"};
  const Case cases[] = {
      {nullptr, bothSlots, "ACS ACR38U 00 00"},
      {"", bothSlots, "ACS ACR38U 00 00"},
      {"ACS ACR38U 00 01", bothSlots, "ACS ACR38U 00 01"},
      {nullptr, otherFirst, "ACS ACR 38U-CCID 00 00"},
      {"", otherFirst, "ACS ACR 38U-CCID 00 00"},
      {"Other Reader 00 00", {"ACS ACR38U 00 00", "Other Reader 00 00"}, "Other Reader 00 00"},
      {"Other Reader 00 00", {"Other Reader 00 00"}, "Other Reader 00 00"},
  };
  PopupCatcher catcher;  // a failed connect ends the test program instead of waiting on its box
  for (const Case& c : cases) {
    const std::string row = std::string("KORVAN_READER=") + (c.setting ? c.setting : "(unset)");
    // Reset comes first in each row, so the connect and the allocations checked below belong to
    // this row alone.
    pcsc_double::Reset();
    pcsc_double::SetReaders(c.listed);
    // The variable stays in the process from row to row, so a row without a setting has to remove
    // it.
    if (c.setting)
      setenv("KORVAN_READER", c.setting, 1);
    else
      unsetenv("KORVAN_READER");
    OpenReader();
    EXPECT_EQ(pcsc_double::LastConnect().reader, c.reader) << row;
    EXPECT_STREQ(ReaderName(), c.reader) << row;
    EXPECT_EQ(pcsc_double::OutstandingAllocations(), 0) << row << ": the reader list was not freed";
  }
  // Later tests run in the same process and expect the default choice of reader.
  unsetenv("KORVAN_READER");
}

// In a PC/SC reader list a NUL ends each name and one more ends the list. Without them the last
// name is bounded only by the reported length. The wanted reader is the last one, so the search
// has to get that far and still cut the name correctly.
TEST_F(CardLinkTest, ReaderListWithoutItsFinalNulsIsReadNoFurtherThanItsLength) {
  pcsc_double::SetReaders({"Other Reader 00 00", "ACS ACR38U-SAM 00 00"});
  pcsc_double::DropFinalNuls();
  PopupCatcher catcher;
  OpenReader();
  EXPECT_EQ(pcsc_double::LastConnect().reader, "ACS ACR38U-SAM 00 00");
}

#ifndef KORVAN_NO_TOOLKIT
TEST_F(CardLinkTest, ExitAfterConnectLeavesTheCardAndEndsTheLoopWithZero) {
  Press(PowerOn);
  // Posted rather than pressed here, so that the exit happens inside the running loop, which is
  // what it has to end.
  QTimer::singleShot(0, [] { Press(Uscita); });
  EXPECT_EQ(RunUserInterface(), 0);
  const auto& calls = pcsc_double::Calls();
  ASSERT_GE(calls.size(), 2u);
  // The card handle belongs to the context, so the disconnect has to come before the release.
  EXPECT_THAT(std::vector(calls.end() - 2, calls.end()),
              ElementsAre(Call::Disconnect, Call::ReleaseContext));
  EXPECT_EQ(pcsc_double::LastDisposition(), static_cast<DWORD>(SCARD_LEAVE_CARD));
}
#endif

// Other events must return 0 and do nothing: no PC/SC call is made, and the Connect button stays
// enabled.
TEST_F(CardLinkTest, HandlersActOnTheCommitEventOnly) {
  for (CtrlCallbackPtr handler : {PowerOn, Debit, Credit, Uscita}) {
    for (int event : {0, 2, 3, 11, 20}) {
      EXPECT_EQ(handler(handle, 0, event, nullptr, 0, 0), 0);
    }
  }
  EXPECT_TRUE(pcsc_double::Calls().empty());
  EXPECT_EQ(Dimmed(kConnectControl), 0);
}

// Every failure of the PC/SC service ends the tool with the failed call's name
// in the box, and on standard error with the service's reason for the code
// and the code in hex.
// The box's text names the call alone; the line under it, and standard
// error's line, add the reason, which ends with `reason`.
testing::Matcher<const std::string&> FatalWith(const std::string& message,
                                               const std::string& reason) {
  // Cuts out the line from the first occurrence of `head` and compares its tail with `reason`. If
  // no newline follows, substr runs to the end of the text. The length check keeps the subtraction
  // from wrapping on a short line and keeps the reason from overlapping the head.
  const auto lineEndsWithReason = [reason](const std::string& head) {
    return testing::Truly([head, reason](const std::string& err) {
      const auto at = err.find(head);
      if (at == std::string::npos) return false;
      const std::string line = err.substr(at, err.find('\n', at) - at);
      return line.size() >= head.size() + reason.size() &&
             line.compare(line.size() - reason.size(), reason.size(), reason) == 0;
    });
  };
  // The newline straight after the message proves that the box's text holds nothing but the call's
  // name.
  return AllOf(HasSubstr("popup [Error] " + message + "\n"),
               lineEndsWithReason("korvan: " + message + ": "),
               lineEndsWithReason("popup detail "));
}

// What the service says of the code (the double names it; Windows, or Wine,
// may say anything or nothing), then the code in hex.
const std::string kNoServiceReason = "(0x8010001D)";
// `nth` counts calls of the same kind: Connect transmits twice, so 1 fails the inquiry and 2 the
// fetch.
struct FailureCase {
  Call call;
  int nth;
  const char* message;
};

// GoogleTest prints the parameter through this; the number keeps the two Transmit cases apart.
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << pcsc_double::CallName(c.call) << c.nth;
}

// CardLinkTest is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class CardLinkFailureTest : public CardLinkTest, public testing::WithParamInterface<FailureCase> {};

// The statement runs in a child process, so the scripted failure does not reach other tests.
// Connect meets the failures up to Transmit, and Exit meets those of Disconnect and
// ReleaseContext. If the tool survives both presses, exit(0) gives the wrong status and the test
// fails.
TEST_P(CardLinkFailureTest, EndsTheToolWithStatusOneNamingTheCall) {
  const FailureCase& c = GetParam();
  EXPECT_EXIT(
      {
        PopupCatcher catcher;
        pcsc_double::Fail(c.call, SCARD_E_NO_SERVICE, c.nth);
        Press(PowerOn);
        Press(Uscita);
        std::exit(0);
      },
      testing::ExitedWithCode(1), FatalWith(c.message, kNoServiceReason));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CardLinkFailureTest,
    testing::Values(FailureCase{Call::EstablishContext, 1, "Failed SCardEstablishContext"},
                    FailureCase{Call::ListReaders, 1, "Failed SCardListReaders"},
                    FailureCase{Call::FreeMemory, 1, "Failed SCardFreeMemory"},
                    FailureCase{Call::Connect, 1, "Failed SCardConnect"},
                    FailureCase{Call::Transmit, 1, "Failed SCardTransmit"},
                    FailureCase{Call::Transmit, 2, "Failed SCardTransmit"},
                    FailureCase{Call::Disconnect, 1, "Failed SCardDisconnect"},
                    FailureCase{Call::ReleaseContext, 1, "Failed SCardReleaseContext"}),
    CaseName());

// An answer needs at least SW1 and SW2, so zero bytes and one byte both fail although the service
// reported no error. The reason is therefore a sentence and not a code in hex.
TEST_F(CardLinkTest, AnswerWithoutItsStatusBytesIsAFailedExchange) {
  for (const std::vector<BYTE>& answer : {std::vector<BYTE>{}, std::vector<BYTE>{0x90}}) {
    EXPECT_EXIT(
        {
          PopupCatcher catcher;
          Press(PowerOn);  // leaves a record in the buffer that must not pass for an answer
          pcsc_double::Answer(answer);
          InquireAccount();
          std::exit(0);
        },
        testing::ExitedWithCode(1),
        FatalWith("Failed SCardTransmit", "the card's answer has no status bytes"))
        << answer.size() << " bytes";
  }
}

// With no reader at all it is the listing that fails, before any choice of reader; a list without
// a suitable reader fails under the connect's name instead.
TEST_F(CardLinkTest, NoReaderFailsTheListing) {
  EXPECT_EXIT(
      {
        PopupCatcher catcher;
        pcsc_double::SetReaders({});
        Press(PowerOn);
        std::exit(0);
      },
      testing::ExitedWithCode(1), HasSubstr("popup [Error] Failed SCardListReaders"));
}

TEST_F(CardLinkTest, NoReaderOfTheFamilyOrNoneUnderKorvanReadersNameFailsTheConnect) {
  struct Case {
    const char* setting;  // nullptr: not set
    std::vector<std::string> listed;
    std::string reason;  // on standard error
  };
  const std::string none =
      "no reader of the ACS ACR38U family is listed (KORVAN_READER may name another)";
  // The second row holds near misses: ACR122U and ACR3801 share only the start of the family's
  // name. In the third, the name that was set is used as it stands, with no fallback to the family
  // reader that is listed.
  const Case cases[] = {
      {nullptr, {"Other Reader 00 00"}, none},
      {nullptr, {"ACS ACR122U 00 00", "Generic Reader 00 00", "ACS ACR3801 00 00"}, none},
      // The family is listed, but not by that name: the service's own reason.
      {"ACS ACR38U 00 00", {"ACS ACR38U 0"}, "(0x80100009)"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          PopupCatcher catcher;
          if (c.setting) setenv("KORVAN_READER", c.setting, 1);
          pcsc_double::SetReaders(c.listed);
          Press(PowerOn);
          std::exit(0);
        },
        testing::ExitedWithCode(1), FatalWith("Failed SCardConnect", c.reason))
        << c.listed.front();
  }
}

// Without a connection each action fails at its own first PC/SC call.
TEST_F(CardLinkTest, CommandsAndExitBeforeConnectFail) {
  EXPECT_EXIT(
      {
        PopupCatcher catcher;
        InquireAccount();
        std::exit(0);
      },
      testing::ExitedWithCode(1), HasSubstr("popup [Error] Failed SCardTransmit"));
  // A statement of its own, since the failure above already ends its process. Exit disconnects
  // first, so the box names that call and not the release of the context.
  EXPECT_EXIT(
      {
        PopupCatcher catcher;
        Press(Uscita);
        std::exit(0);
      },
      testing::ExitedWithCode(1), HasSubstr("popup [Error] Failed SCardDisconnect"));
}

}  // namespace
