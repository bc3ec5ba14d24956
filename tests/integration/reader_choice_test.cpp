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
#include "card/inquiry.h"
#include "card/reader.h"
#include "tests/integration/run_tool.h"
#include "tests/support/card_process.h"
#include "tests/support/case_names.h"
#include "tests/support/rig.h"

namespace {

using testing::HasSubstr;

std::string ReaderNameOption(const std::string& readerName) {
  return "--reader-name '" + readerName + "'";
}

struct FamilyCase {
  const char* name;
  const char* friendlyName;  // pcscd lists "NAME 00 00" and "NAME 00 01"
};

void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.name; }

class FamilyReaderTest : public RealStackRun, public testing::WithParamInterface<FamilyCase> {};

TEST_P(FamilyReaderTest, ConnectTakesItWithoutKorvanReaderAndShowsTheBalance) {
  const FamilyCase& c = GetParam();
  PrivateRig rig(ReaderNameOption(c.friendlyName));
  ASSERT_TRUE(rig.started());
  rig.Use();
  CardProcess card({"--balance", "5000"}, 0, c.friendlyName);
  EXPECT_EXIT(
      {
        unsetenv("KORVAN_READER");
        ConnectAndExit();
      },
      testing::ExitedWithCode(0), HasSubstr("balance 5000 from \"" + card.reader() + "\""));
}

INSTANTIATE_TEST_SUITE_P(PcscLiteNames, FamilyReaderTest,
                         testing::Values(FamilyCase{"DebianCcid", "ACS ACR 38U-CCID"},
                                         FamilyCase{"MakersCcid", "ACS ACR38U-CCID"},
                                         FamilyCase{"MakersPlain", "ACS ACR38U"},
                                         FamilyCase{"MakersSam", "ACS ACR38U-SAM"}),
                         CaseName());

TEST_F(RealStackRun, ReaderOfAnotherMakeIsNotTakenWithoutKorvanReader) {
  const std::string readerName = "Other Vendor Reader";
  PrivateRig rig(ReaderNameOption(readerName));
  ASSERT_TRUE(rig.started());
  rig.Use();
  CardProcess card({"--balance", "5000"}, 0, readerName);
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
