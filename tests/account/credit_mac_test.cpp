// The credit's MAC block: the amount, zeros and the card's next reference.
#include "account/credit_mac.h"

#include <gtest/gtest.h>

#include "tools/virtual-card/hex.h"

namespace {

TEST(MacBlock, AmountZerosAndTheNextReference) {
  struct Case {
    AmountBytes amount;
    Reference reference;
    const char* block;
  };
  const Case cases[] = {
      {{0x00, 0x03, 0xE8}, {0, 0, 0, 0, 0, 0}, "E2 00 03 E8 00 00 00 00 00 00 00 00 00 01 00 00"},
      {{0xFF, 0xFF, 0xFF},
       {0, 0, 0, 0, 0, 0xFF},
       "E2 FF FF FF 00 00 00 00 00 00 00 00 01 00 00 00"},
      {{0x12, 0x34, 0x56},
       {0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       "E2 12 34 56 00 00 00 00 13 00 00 00 00 00 00 00"},
      {{0x00, 0x00, 0x01},
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       "E2 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00"},
      {{0x00, 0x00, 0x00},
       {0x01, 0x02, 0x03, 0x04, 0x05, 0x06},
       "E2 00 00 00 00 00 00 00 01 02 03 04 05 07 00 00"},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(BuildMacBlock(c.amount, c.reference), " "), c.block);
}

}  // namespace
