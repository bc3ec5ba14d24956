// Which reader Connect takes from a real pcscd when KORVAN_READER is unset:
// each name pcsc-lite gives the ACR38U, and a reader of another make. Each
// test has a pcscd of its own whose reader carries the name under test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "account/handlers.h"
#include "card/account.h"
#include "card/reader.h"
#include "tests/integration/run_tool.h"
#include "tests/support/popups.h"
#include "tests/support/virtual_card.h"

namespace {

using testing::HasSubstr;

// A rig's reader listens on its port and the next: the offsets step by two.
std::string RigOptions(int port, const std::string& readerName) {
  return "--port " + std::to_string(port) + " --reader-name '" + readerName + "'";
}

// The tool connects, says what it shows and which reader it took, and exits.
void ConnectAndExit() {
  PopupCatcher catcher;
  RunToolAndExit([] {
    Press(PowerOn);
    std::fprintf(stderr, "balance %d from \"%s\"\n", amount, ReaderName());
    Press(Uscita);
  });
}

struct FamilyCase {
  const char* name;
  const char* friendlyName;  // pcscd lists "NAME 00 00" and "NAME 00 01"
  int portOffset;
};

void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.friendlyName; }

class FamilyReaderTest : public RealStackRun, public testing::WithParamInterface<FamilyCase> {};

TEST_P(FamilyReaderTest, ConnectTakesItWithoutKorvanReaderAndShowsTheBalance) {
  const FamilyCase& c = GetParam();
  const int port = KORVAN_RIG_PORT + c.portOffset;
  PrivateRig rig(RigOptions(port, c.friendlyName));
  ASSERT_TRUE(rig.started());
  rig.Use();
  VirtualCard card({"--balance", "5000"}, 0, port, c.friendlyName);
  EXPECT_EXIT(
      {
        unsetenv("KORVAN_READER");
        ConnectAndExit();
      },
      testing::ExitedWithCode(0), HasSubstr("balance 5000 from \"" + card.reader() + "\""));
}

INSTANTIATE_TEST_SUITE_P(PcscLiteNames, FamilyReaderTest,
                         testing::Values(FamilyCase{"DebianCcid", "ACS ACR 38U-CCID", 20},
                                         FamilyCase{"MakersCcid", "ACS ACR38U-CCID", 22},
                                         FamilyCase{"MakersPlain", "ACS ACR38U", 24},
                                         FamilyCase{"MakersSam", "ACS ACR38U-SAM", 26}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RealStackRun, ReaderOfAnotherMakeIsNotTakenWithoutKorvanReader) {
  constexpr int kPort = KORVAN_RIG_PORT + 28;
  const std::string readerName = "Other Vendor Reader";
  PrivateRig rig(RigOptions(kPort, readerName));
  ASSERT_TRUE(rig.started());
  rig.Use();
  VirtualCard card({"--balance", "5000"}, 0, kPort, readerName);
  EXPECT_EXIT(
      {
        unsetenv("KORVAN_READER");
        ConnectAndExit();
      },
      testing::ExitedWithCode(1), HasSubstr("popup [Error] Failed SCardConnect"));
  // The same card through KORVAN_READER: what failed above was the choice.
  EXPECT_EXIT(
      {
        setenv("KORVAN_READER", card.reader().c_str(), 1);
        ConnectAndExit();
      },
      testing::ExitedWithCode(0), HasSubstr("balance 5000 from \"" + card.reader() + "\""));
}

}  // namespace
