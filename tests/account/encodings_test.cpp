// Amounts to amount bytes and key text to key bytes, through hex digits.
#include "account/encodings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tools/virtual-card/hex.h"

namespace {

// Only the last digits are kept, so 0x1234567 in six hex digits is 234567, and a length of 0
// leaves the terminator alone.
TEST(ConvertBase, WritesTheLastDigitsZeroPaddedAndTerminated) {
  struct Case {
    int value, base, length;
    const char* digits;
  };
  for (const Case& c :
       {Case{255, 16, 6, "0000FF"}, Case{0, 16, 6, "000000"}, Case{1000, 16, 6, "0003E8"},
        Case{0x1234567, 16, 6, "234567"}, Case{2147483647, 16, 6, "FFFFFF"},
        Case{10, 2, 5, "01010"}, Case{35, 36, 2, "0Z"}, Case{7, 10, 0, ""}}) {
    char buffer[16];
    // EXPECT_STREQ stops at the terminator, so a byte written after it shows only as a '#' lost
    // from this fill.
    std::memset(buffer, '#', sizeof buffer);
    ConvertBase(c.value, buffer, c.base, c.length);
    EXPECT_STREQ(buffer, c.digits) << c.value << " in base " << c.base;
    EXPECT_EQ(buffer[c.length + 1], '#') << "wrote past the terminator";
  }
}

// The expected values follow two subtractions modulo 256: 48 for the codes up to '9', 55 for the
// letters and 0xFF. So 'a' (97) gives 42 and 0x00 gives 0xD0.
TEST(HexDigitValue, DigitsLettersAndEveryOtherCode) {
  struct Case {
    unsigned char c;
    int value;
  };
  for (const Case& c :
       {Case{'0', 0}, Case{'9', 9}, Case{'A', 10}, Case{'F', 15}, Case{'a', 42}, Case{'f', 47},
        Case{'G', 16}, Case{0x00, 0xD0}, Case{' ', 0xF0}, Case{0xFF, 0xC8}}) {
    EXPECT_EQ(HexDigitValue(c.c), c.value) << "code " << int(c.c);
  }
}

// Higher bits drop out without an error: 16777216 is 0x1000000 and encodes as zero.
TEST(EncodeAmount, LowTwentyFourBitsMostSignificantFirst) {
  struct Case {
    int value;
    const char* bytes;
  };
  for (const Case& c : {Case{0, "00 00 00"}, Case{1000, "00 03 E8"}, Case{16777215, "FF FF FF"},
                        Case{16777216, "00 00 00"}, Case{19088743, "23 45 67"},
                        Case{2147483647, "FF FF FF"}, Case{0x800000, "80 00 00"}}) {
    EXPECT_EQ(Hex(EncodeAmount(c.value), " "), c.bytes) << c.value;
  }
}

// Each byte is sixteen times the first character's value plus the second's, modulo 256. For "ab"
// that is 0x2A0 + 0x2B = 0x2CB, which leaves CB; two zero bytes give 0xD00 + 0xD0, which leaves
// D0.
TEST(DecodeKey, PairsOfCharactersAsTheyStand) {
  struct Case {
    char text[17];  // zero-filled like the key text
    const char* key;
  };
  const Case cases[] = {
      {"0123456789ABCDEF", "01 23 45 67 89 AB CD EF"},
      {"0123456789abcdef", "01 23 45 67 89 CB ED 0F"},  // lower case adds in the low half only
      {"ABCD", "AB CD D0 D0 D0 D0 D0 D0"},              // a short text decodes its zero bytes
      {"", "D0 D0 D0 D0 D0 D0 D0 D0"},
      {"GHIJKLMNOPQRSTUV", "11 33 55 77 99 BB DD FF"},  // not hex
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(DecodeKey(c.text), " "), c.key) << "\"" << c.text << "\"";
  }
  // What follows the sixteenth character does not count.
  EXPECT_EQ(Hex(DecodeKey("0123456789ABCDEF99"), " "), "01 23 45 67 89 AB CD EF");
}

}  // namespace
