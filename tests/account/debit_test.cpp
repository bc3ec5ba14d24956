// The debit handler against a scripted card: the command's bytes, the order
// of the exchanges, the refusals, and the balance and entry afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "account/handlers.h"
#include "card/inquiry.h"
#include "shell/globals.h"
#include "shell/panel/panel.h"
#include "tests/support/connected_panel.h"
#include "tests/support/operator_actions.h"
#include "tests/support/pcsc_double.h"
#include "tests/support/popups.h"
#include "tests/support/tool_state.h"

namespace {

using testing::ElementsAre;

// The tests script the card's answers, type an amount, press Debit, then compare the commands
// sent, the boxes shown and the panel's values. DebitWith queues three answers in the order the
// handler uses them up: the debit's status, 61 19 for the inquiry, the record for the fetch. They
// must be queued before the press, because the exchanges are over when Press returns. The
// link-failure test does without DebitWith, since the process ends inside the press.
class DebitTest : public ConnectedPanelTest {
 protected:
  // Types the amount, presses Debit with the card answering `status` and then
  // holding `balanceAfter`; returns the exchanges of the press.
  std::vector<pcsc_double::Exchange> DebitWith(int amountTyped, std::vector<BYTE> status,
                                               int balanceAfter) {
    Type(amountTyped);
    // The list also holds the exchanges of earlier rounds of a test's loop, so the count taken
    // here marks where this press begins.
    const std::size_t before = pcsc_double::Transmitted().size();
    pcsc_double::Answer(std::move(status));
    pcsc_double::Answer({0x61, 0x19});
    pcsc_double::Answer(pcsc_double::RecordAnswer(balanceAfter));
    Press(Debit);
    const auto& all = pcsc_double::Transmitted();
    return {all.begin() + static_cast<long>(before), all.end()};
  }
};

TEST_F(DebitTest, SendsTheDebitThenInquiresAndFetches) {
  struct Case {
    int typed;
    BYTE a0, a1, a2;
  };
  // 1000 is 0x0003E8, sent most significant byte first; 0 and 16777215 (0xFFFFFF) are the ends of
  // what three bytes hold.
  for (const Case& c : {Case{1000, 0x00, 0x03, 0xE8}, Case{0, 0x00, 0x00, 0x00},
                        Case{16777215, 0xFF, 0xFF, 0xFF}}) {
    PopupCatcher catcher;
    const auto sent = DebitWith(c.typed, {0x90, 0x00}, 4000);
    ASSERT_EQ(sent.size(), 3u) << c.typed;
    // The 0x0B data bytes are four zeros where a credit carries its MAC, the three amount bytes,
    // and four more zeros.
    EXPECT_THAT(sent[0].command,
                ElementsAre(0x80, 0xE6, 0x00, 0x00, 0x0B, 0, 0, 0, 0, c.a0, c.a1, c.a2, 0, 0, 0, 0))
        << c.typed;
    EXPECT_EQ(sent[0].expected, 2u);
    EXPECT_THAT(sent[1].command, ElementsAre(0x80, 0xE4, 0x01, 0x00, 0x04, 0, 0, 0, 0));
    EXPECT_THAT(sent[2].command, ElementsAre(0x80, 0xC0, 0x00, 0x00, 0x19));
    EXPECT_EQ(ControlValue(kBalanceControl), 4000);
    EXPECT_EQ(ControlValue(kAmountControl), 0);
    EXPECT_TRUE(catcher.popups().empty()) << catcher.Summary();
  }
}

TEST_F(DebitTest, RefusalsBySw1AloneThenTheBalanceAsTheCardHoldsIt) {
  struct Case {
    BYTE sw1;
    const char* message;  // nullptr: none
  };
  // 63 raises no box here, though a credit has a message for it. Each first byte is tried with two
  // second bytes to show that the second does not alter the choice.
  for (const Case& c : {Case{0x6A, "Account does not exist!"}, Case{0x6F, "ATC at maximum!"},
                        Case{0x6B, "Amount too large!"}, Case{0x63, nullptr}, Case{0x69, nullptr},
                        Case{0x90, nullptr}}) {
    for (BYTE sw2 : {BYTE{0x00}, BYTE{0x82}}) {
      PopupCatcher catcher;
      // Each status gets its own balance, 6A 82 giving 1000 + 106 + 130 = 1236, so a value left
      // from the round before cannot pass.
      const int balanceAfter = 1000 + c.sw1 + sw2;
      const auto sent = DebitWith(250, {c.sw1, sw2}, balanceAfter);
      const std::string what = "status " + std::to_string(c.sw1) + " " + std::to_string(sw2);
      if (c.message) {
        ASSERT_EQ(catcher.popups().size(), 1u) << what << ": " << catcher.Summary();
        EXPECT_EQ(catcher.popups()[0].title, "Error");
        EXPECT_EQ(catcher.popups()[0].text, c.message);
        EXPECT_EQ(catcher.popups()[0].beeps, 1) << what << ": the box came without its beep";
      } else {
        EXPECT_TRUE(catcher.popups().empty()) << what << ": " << catcher.Summary();
      }
      EXPECT_EQ(sent.size(), 3u) << what << ": the balance was not refreshed";
      EXPECT_EQ(ControlValue(kBalanceControl), balanceAfter) << what;
      EXPECT_EQ(amount, balanceAfter) << what;
      EXPECT_EQ(ControlValue(kAmountControl), 0) << what;
    }
  }
}

// The operator reads the refusal while the card still holds what it refused:
// the box comes before the inquiry that refreshes the balance.
TEST_F(DebitTest, RefusalIsShownBeforeTheBalanceIsInquired) {
  for (BYTE sw1 : {BYTE{0x6A}, BYTE{0x6F}, BYTE{0x6B}}) {
    PopupCatcher catcher;
    std::vector<std::size_t> boxesBeforeEachCommand;
    pcsc_double::OnTransmit([&](const pcsc_double::Exchange&) {
      boxesBeforeEachCommand.push_back(catcher.popups().size());
    });
    const auto sent = DebitWith(250, {sw1, 0x00}, 4750);
    // The callback refers to this round's catcher and vector, so it is removed before they go out
    // of scope.
    pcsc_double::OnTransmit(nullptr);
    ASSERT_EQ(sent.size(), 3u) << "status " << int(sw1);
    EXPECT_THAT(sent[1].command, ElementsAre(0x80, 0xE4, 0x01, 0x00, 0x04, 0, 0, 0, 0));
    // Debit, inquiry, fetch: no box yet at the debit, the box before the inquiry.
    EXPECT_THAT(boxesBeforeEachCommand, ElementsAre(0u, 1u, 1u)) << "status " << int(sw1);
  }
}

// Once the debit is sent, a failure may come after the card applied it: the
// box says so under the reason, and how to see the balance the card holds.
TEST_F(DebitTest, CardLinkFailureEndsTheToolSayingTheCardMayHaveAppliedIt) {
  for (int nth : {1, 2, 3}) {  // the debit, the inquiry after it, the fetch
    EXPECT_EXIT(
        {
          PopupCatcher catcher;
          pcsc_double::Fail(pcsc_double::Call::Transmit, SCARD_W_REMOVED_CARD, nth);
          Type(10);
          Press(Debit);
          std::exit(0);
        },
        testing::ExitedWithCode(1),
        AllOf(testing::HasSubstr("popup [Error] Failed SCardTransmit\n"),
              testing::ContainsRegex("popup detail .*\\(0x80100069\\) The card may have "
                                     "applied it: start korvan again and press Connect to see "
                                     "the balance the card holds.\n")))
        << "exchange " << nth;
  }
}

}  // namespace
