// Debits and credits in-process against a real pcscd and the virtual card,
// which checks the MAC with OpenSSL's DES.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "account/handlers.h"
#include "card/inquiry.h"
#include "card/reader.h"
#include "shell/app.h"
#include "shell/globals.h"
#include "shell/panel/panel.h"
#include "tests/integration/run_tool.h"
#include "tests/support/card_process.h"
#include "tests/support/operator_actions.h"
#include "tests/support/popups.h"
#include "tests/support/tool_state.h"

namespace {

// Keeps track of whether the test has connected, so that a test stopped early by a failed ASSERT
// still has its connection closed in TearDown.
class TransactionsTest : public ShownPanelTest {
 protected:
  // The link goes before the panel's own teardown. A CardProcess local to the test body has
  // already been destroyed by now.
  void TearDown() override {
    Disconnect();
    ShownPanelTest::TearDown();
  }

  void Connect() {
    Press(PowerOn);
    connected_ = true;
  }
  // May be called twice: the flag stops a second CloseReader, as when a test disconnects itself
  // and TearDown follows.
  void Disconnect() {
    if (connected_) CloseReader();
    connected_ = false;
    ResetCardLink();
  }
  // Zeroing first leaves no tail of an earlier key, and the copy stops one byte short of the
  // buffer, so the text stays terminated.
  void SetKeyText(const std::string& text) {
    std::memset(credit, 0, sizeof credit);
    std::memcpy(credit, text.data(), std::min(text.size(), sizeof credit - 1));
  }

 private:
  bool connected_ = false;
};

TEST_F(TransactionsTest, DebitLowersTheBalanceAndClearsTheEntry) {
  CardProcess card({"--balance", "5000"});
  Connect();
  PopupCatcher catcher;
  Type(1000);
  Press(Debit);
  EXPECT_EQ(ControlValue(kBalanceControl), 4000);
  EXPECT_EQ(ControlValue(kAmountControl), 0);
  EXPECT_TRUE(catcher.popups().empty()) << catcher.Summary();
}

TEST_F(TransactionsTest, DebitAboveTheBalanceIsRefusedAndTheBalanceStays) {
  CardProcess card({"--balance", "5000"});
  Connect();
  PopupCatcher catcher;
  // One above the balance of 5000, the smallest amount that must be refused.
  Type(5001);
  Press(Debit);
  ASSERT_EQ(catcher.popups().size(), 1u) << catcher.Summary();
  EXPECT_EQ(catcher.popups()[0].text, "Amount too large!");
  EXPECT_EQ(ControlValue(kBalanceControl), 5000);
  EXPECT_EQ(ControlValue(kAmountControl), 0);
}

TEST_F(TransactionsTest, CreditsUnderRandomKeysAmountsAndReferencesAreAccepted) {
  // The fixed seed gives the same keys, amounts and references each time, so a failure can be
  // repeated.
  std::mt19937_64 random(1218);
  for (int run = 0; run < 4; ++run) {
    char key[17];
    std::snprintf(key, sizeof key, "%016llX", static_cast<unsigned long long>(random()));
    const int balance = static_cast<int>(random() % 1000000);
    // References near the top test the 48-bit increment, with its carries.
    const unsigned long long reference =
        run == 0 ? 0xFFFFFFFFFFull : (random() & 0xFFFFFFFFFFFFull) % 0xFFFFFFFFFF00ull;
    // Run 0 starts at 0xFFFFFFFFFF, so its first increment carries through five bytes to
    // 0x10000000000. The modulo keeps the other runs at or below 0xFFFFFFFFFEFF, which leaves room
    // for three increments without wrapping 48 bits.
    CardProcess card({"--balance", std::to_string(balance), "--reference",
                      std::to_string(reference), "--key", key});
    SetKeyText(key);
    Connect();
    PopupCatcher catcher;
    int expected = balance;
    for (int credit = 0; credit < 3; ++credit) {
      const int typed = static_cast<int>(random() % 100000);
      Type(typed);
      Press(Credit);
      // The total is carried across the three credits, so an error in one also shows in the checks
      // after it.
      expected += typed;
      EXPECT_EQ(ControlValue(kBalanceControl), expected)
          << "key " << key << " reference " << reference;
      EXPECT_EQ(ControlValue(kAmountControl), 0);
    }
    EXPECT_TRUE(catcher.popups().empty()) << catcher.Summary();
    // Each run has a new card and key, so the link is closed and reset before this card goes and
    // the next Connect begins.
    Disconnect();
  }
}

TEST_F(TransactionsTest, WrongKeyIsRefusedThreeTimesThenTheCardLocksIt) {
  CardProcess card({"--balance", "5000", "--key", "0123456789ABCDEF"});
  SetKeyText("FEDCBA9876543210");
  Connect();
  PopupCatcher catcher;
  // Three wrong MACs use up the tries; the fourth credit meets the lock instead.
  for (int i = 0; i < 4; ++i) {
    Type(100);
    Press(Credit);
  }
  std::vector<std::string> texts;
  for (const Popup& p : catcher.popups()) texts.push_back(p.text);
  EXPECT_THAT(texts, testing::ElementsAre("MAC is wrong!", "MAC is wrong!", "MAC is wrong!",
                                          "Credit Key locked!"));
  EXPECT_EQ(ControlValue(kBalanceControl), 5000);
  // Locked for good: the right key no longer helps.
  SetKeyText("0123456789ABCDEF");
  Type(100);
  Press(Credit);
  // Four earlier messages plus this one make five; the ASSERT also guards the index below.
  ASSERT_EQ(catcher.popups().size(), 5u);
  EXPECT_EQ(catcher.popups()[4].text, "Credit Key locked!");
}

}  // namespace
