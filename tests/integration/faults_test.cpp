// What the card, the reader and the service can do to a transaction: the card
// pulled out at every exchange, pcscd stopped under the tool, and answers
// longer than the tool asked for. The tool ends with status 1, and the card
// holds each transaction once or not at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <ostream>
#include <string>

#include "account/handlers.h"
#include "card/inquiry.h"
#include "tests/integration/run_tool.h"
#include "tests/support/card_process.h"
#include "tests/support/case_names.h"
#include "tests/support/popups.h"
#include "tests/support/rig.h"
#include "tests/support/scratch.h"

namespace {

using testing::HasSubstr;

struct PullCase {
  const char* name;
  CtrlCallbackPtr handler;
  int exchange;       // of the press, counted from 1, at which the card leaves
  int balanceIfDone;  // from 5000, for 1000
};

void PrintTo(const PullCase& c, std::ostream* os) { *os << c.name; }

class PulledCardTest : public RealStackRun, public testing::WithParamInterface<PullCase> {};

TEST_P(PulledCardTest, EndsTheToolAndTheCardHoldsTheTransactionOnceOrNotAtAll) {
  const PullCase& c = GetParam();
  ScratchDir dir;
  const auto stateFile = dir.path() / "card-state";
  // Connect takes two exchanges; the card answers those and the press's
  // exchanges before the one it leaves at.
  CardProcess card({"--balance", "5000", "--reference", "100", "--pull-after",
                    std::to_string(2 + c.exchange - 1), "--state", stateFile.string()});
  EXPECT_EXIT(
      {
        PopupCatcher catcher;
        RunToolAndExit([&c] {
          Press(PowerOn);
          Type(1000);
          Press(c.handler);
        });
      },
      testing::ExitedWithCode(1), HasSubstr("popup [Error] Failed SCardTransmit"));
  const auto state = ReadCardState(stateFile);
  ASSERT_TRUE(state.count("balance") && state.count("reference")) << ReadFile(stateFile);
  const bool notAtAll = state.at("balance") == 5000 && state.at("reference") == 100;
  const bool once = state.at("balance") == c.balanceIfDone && state.at("reference") == 101;
  EXPECT_TRUE(notAtAll || once) << ReadFile(stateFile);
}

INSTANTIATE_TEST_SUITE_P(Exchanges, PulledCardTest,
                         testing::Values(PullCase{"DebitCommand", Debit, 1, 4000},
                                         PullCase{"DebitInquiry", Debit, 2, 4000},
                                         PullCase{"DebitFetch", Debit, 3, 4000},
                                         PullCase{"CreditFirstInquiry", Credit, 1, 6000},
                                         PullCase{"CreditFirstFetch", Credit, 2, 6000},
                                         PullCase{"CreditCommand", Credit, 3, 6000},
                                         PullCase{"CreditInquiry", Credit, 4, 6000},
                                         PullCase{"CreditFetch", Credit, 5, 6000}),
                         CaseName());

TEST_F(RealStackRun, StoppedServiceEndsTheToolAndANewRunWorksOnceItIsBack) {
  PrivateRig rig;  // a rig of its own: this test stops it
  ASSERT_TRUE(rig.started());
  rig.Use();
  {
    CardProcess card({"--balance", "5000"});
    EXPECT_EXIT(
        {
          PopupCatcher catcher;
          RunToolAndExit([&rig] {
            Press(PowerOn);
            rig.Stop();
            Type(10);
            Press(Debit);
          });
        },
        testing::ExitedWithCode(1), HasSubstr("popup [Error] Failed SCardTransmit"));
  }
  ASSERT_TRUE(rig.Start());
  CardProcess card({"--balance", "4321"});
  EXPECT_EXIT(ConnectAndExit(), testing::ExitedWithCode(0), HasSubstr("balance 4321"));
}

struct LongAnswerCase {
  const char* name;
  const char* pad;  // the card's --pad-answer
  CtrlCallbackPtr handler;
};

void PrintTo(const LongAnswerCase& c, std::ostream* os) { *os << c.name; }

class LongAnswerTest : public RealStackRun, public testing::WithParamInterface<LongAnswerCase> {};

TEST_P(LongAnswerTest, EndsTheToolAsAFailedExchange) {
  const LongAnswerCase& c = GetParam();
  CardProcess card({"--balance", "5000", "--pad-answer", c.pad});
  EXPECT_EXIT(
      {
        PopupCatcher catcher;
        RunToolAndExit([&c] {
          Press(PowerOn);
          if (c.handler != PowerOn) {
            Type(1);
            Press(c.handler);
          }
        });
      },
      testing::ExitedWithCode(1), HasSubstr("popup [Error] Failed SCardTransmit"));
}

INSTANTIATE_TEST_SUITE_P(Answers, LongAnswerTest,
                         testing::Values(LongAnswerCase{"RecordFetch", "C0=5", PowerOn},
                                         LongAnswerCase{"InquiryStatus", "E4=1", PowerOn},
                                         LongAnswerCase{"DebitStatus", "E6=1", Debit},
                                         LongAnswerCase{"CreditStatus", "E2=200", Credit}),
                         CaseName());

// The key text and its bytes never reach a message, standard output or
// standard error, whatever the card says to the credits.
TEST_F(RealStackRun, KeyNeverReachesMessagesOrOutput) {
  constexpr const char* kKey = "A1B2C3D4E5F60718";
  const auto leaksNoKey = testing::AllOf(
      HasSubstr("popup [Error]"), testing::Not(HasSubstr(kKey)),
      testing::Not(HasSubstr("a1b2c3d4e5f60718")), testing::Not(HasSubstr("A1 B2 C3 D4")),
      testing::Not(HasSubstr("a1 b2 c3 d4")), testing::Not(HasSubstr("A1:B2:C3")));
  struct Run {
    const char* keyText;  // credit.txt
    const char* cardKey;
  };
  // Accepted credits, a wrong key until the card locks it, and a key text
  // that the tool refuses; each run ends with a refusal shown.
  for (const Run& run : {Run{"A1B2C3D4E5F60718\n", kKey}, Run{"A1B2C3D4E5F60719\n", kKey},
                         Run{"a1b2c3d4e5f60718\n", kKey}}) {
    CardProcess card({"--balance", "16777000", "--key", run.cardKey});
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);  // what the tool prints anywhere is checked
          PopupCatcher catcher;
          RunToolAndExit(
              [] {
                Press(PowerOn);
                for (int i = 0; i < 5; ++i) {
                  Type(100);
                  Press(Credit);
                }
                Press(Uscita);
              },
              run.keyText);
        },
        testing::ExitedWithCode(0), leaksNoKey)
        << run.keyText;
  }
}

}  // namespace
