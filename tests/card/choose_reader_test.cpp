// Choosing the ACR38U from the service's reader list: names in, choice out,
// without PC/SC.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "card/reader.h"
#include "tests/support/case_names.h"

namespace {

using namespace std::string_literals;

// Runs ChooseReader over a table of reader lists and checks its result, the name it writes and the
// bytes behind the buffer. Each row holds the raw list, the length and buffer size to state, and
// the expected choice. The parameterised test sizes its list and buffer to the row, makes one
// call, and checks the bounds before the content. A separate test covers a null list.
constexpr DWORD kWholeList = 0xFFFFFFFF;  // length: every byte of the list

struct ChoiceCase {
  const char* name;
  // The s suffix in the rows keeps embedded NULs; conversion from a plain literal would stop at
  // the first one.
  std::string list;    // the bytes the service hands out, NULs and all
  const char* chosen;  // nullptr: none
  // May be less than the list's size: 12 covers "Other 00 00" and its NUL, so the family name
  // behind them is out of reach.
  DWORD length = kWholeList;
  // Size stated for the output buffer, NUL included: the 20 characters of "ACS ACR38U-SAM 00 00"
  // need 21, and at 20 the next name is taken.
  std::size_t capacity = kReaderNameSize;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

// Sixteen characters longer than kReaderNameSize but with the family's prefix, so only its length
// rules it out. It must stay above kCases, which reads it during initialisation, in order of
// definition.
const std::string kLongFamilyName = "ACS ACR38U" + std::string(kReaderNameSize, 'x') + " 00 00";

const ChoiceCase kCases[] = {
    {"DebianCcid", "ACS ACR 38U-CCID 00 00\0\0"s, "ACS ACR 38U-CCID 00 00"},
    {"MakersCcid", "ACS ACR38U-CCID 00 00\0\0"s, "ACS ACR38U-CCID 00 00"},
    {"MakersPlain", "ACS ACR38U 00 00\0\0"s, "ACS ACR38U 00 00"},
    {"MakersSam", "ACS ACR38U-SAM 00 00\0\0"s, "ACS ACR38U-SAM 00 00"},
    {"WinScard", "ACS ACR38U 0\0\0"s, "ACS ACR38U 0"},
    {"AfterAnotherMake", "Gemalto PC Twin Reader 00 00\0ACS ACR38U 00 00\0\0"s, "ACS ACR38U 00 00"},
    {"AfterAnotherAcsModel", "ACS ACR122U PICC Interface 00 00\0ACS ACR 38U-CCID 00 00\0\0"s,
     "ACS ACR 38U-CCID 00 00"},
    {"FirstOfTwoSlots", "ACS ACR38U 00 00\0ACS ACR38U 00 01\0\0"s, "ACS ACR38U 00 00"},
    {"FirstOfTwoFamilyReaders", "ACS ACR38U-CCID 01 00\0ACS ACR38U-CCID 00 00\0\0"s,
     "ACS ACR38U-CCID 01 00"},
    {"NotAnAcr122u", "ACS ACR122U 00 00\0\0"s, nullptr},
    {"NotAGenericReader", "Generic Reader\0\0"s, nullptr},
    {"NotAnAcr3801", "ACS ACR3801 00 00\0\0"s, nullptr},
    {"NotANameThatOnlyStartsTheFamilysPrefix", "ACS ACR38\0\0"s, nullptr},
    {"NotANameWithTheFamilyInside", "Other ACS ACR38U 00 00\0\0"s, nullptr},
    {"NoFamilyReaderAmongSeveral", "ACS ACR122U 00 00\0Generic Reader\0ACS ACR3801 00 00\0\0"s,
     nullptr},
    {"EmptyList", "\0"s, nullptr},
    {"EmptyListWithBothNuls", "\0\0"s, nullptr},
    {"NoBytes", ""s, nullptr, 0},
    {"NothingAfterTheEmptyNameThatEndsTheList", "Other 00 00\0\0ACS ACR38U 00 00\0\0"s, nullptr},
    {"LastNameWithoutItsNul", "Other 00 00\0ACS ACR38U 00 00"s, "ACS ACR38U 00 00"},
    {"FamilyNameBeyondTheLengthIsNotRead", "Other 00 00\0ACS ACR38U 00 00\0\0"s, nullptr, 12},
    {"LengthEndingInsideThePrefix", "ACS ACR38U 00 00\0\0"s, nullptr, 8},
    {"NameThatFillsTheBufferWithoutItsNulIsPassedOver",
     "ACS ACR38U-SAM 00 00\0ACS ACR38U 00 00\0\0"s, "ACS ACR38U 00 00", kWholeList, 20},
    {"NameThatFitsWithItsNul", "ACS ACR38U-SAM 00 00\0ACS ACR38U 00 00\0\0"s,
     "ACS ACR38U-SAM 00 00", kWholeList, 21},
    {"NameLongerThanTheBufferIsPassedOver", kLongFamilyName + "\0ACS ACR38U 00 00\0\0"s,
     "ACS ACR38U 00 00"},
    {"OnlyANameLongerThanTheBuffer", kLongFamilyName + "\0\0"s, nullptr},
};

class ChooseReaderTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseReaderTest, ChoosesTheFirstReaderOfTheAcr38uFamily) {
  const ChoiceCase& c = GetParam();
  // The list in a block of exactly its size, so that a read past it is seen
  // (by the address sanitizer when the length is the whole list).
  std::vector<char> list(c.list.begin(), c.list.end());
  const DWORD length = c.length == kWholeList ? static_cast<DWORD>(list.size()) : c.length;
  // Room for the choice and a guard after it, which must stay as it was.
  constexpr char kUntouched = '#';
  std::vector<char> chosen(c.capacity + 8, kUntouched);

  const bool found = ChooseReader(list.data(), length, chosen.data(), c.capacity);

  for (std::size_t i = c.capacity; i < chosen.size(); ++i) {
    ASSERT_EQ(chosen[i], kUntouched) << "written past the buffer at " << i;
  }
  // Has to hold before EXPECT_STREQ, which would read on past a missing NUL; strnlen returns the
  // capacity when it finds none.
  ASSERT_LT(strnlen(chosen.data(), c.capacity), c.capacity) << "the choice lacks its NUL";
  EXPECT_EQ(found, c.chosen != nullptr);
  // Without a choice the buffer must hold an empty string, which takes a write, as it was filled
  // with '#'.
  EXPECT_STREQ(chosen.data(), c.chosen ? c.chosen : "");
}

INSTANTIATE_TEST_SUITE_P(Lists, ChooseReaderTest, testing::ValuesIn(kCases), CaseName());

TEST(ChooseReaderNoList, NoListChoosesNothing) {
  // The old text shows whether the buffer is emptied even when there is no list.
  char chosen[kReaderNameSize] = "stale";
  EXPECT_FALSE(ChooseReader(nullptr, 0, chosen, sizeof chosen));
  EXPECT_STREQ(chosen, "");
}

}  // namespace
