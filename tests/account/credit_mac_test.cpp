// The credit's MAC block: the amount, zeros and the card's next reference.
#include "account/credit_mac.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/virtual-card/hex.h"

namespace {

// The N bytes that `hex` spells, two digits a byte: the table's inputs then
// read as its expected blocks do.
template <std::size_t N>
std::array<std::uint8_t, N> Bytes(std::string_view hex) {
  EXPECT_EQ(hex.size(), 2 * N) << hex;
  std::array<std::uint8_t, N> bytes{};
  for (std::size_t i = 0; i < N && 2 * i + 2 <= hex.size(); ++i) {
    bytes[i] =
        static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(2 * i, 2)), nullptr, 16));
  }
  return bytes;
}

TEST(MacBlock, AmountZerosAndTheNextReference) {
  struct Case {
    const char *amount, *reference, *block;  // in hex
  };
  const Case cases[] = {
      {"0003E8", "000000000000", "E2 00 03 E8 00 00 00 00 00 00 00 00 00 01 00 00"},
      {"FFFFFF", "0000000000FF", "E2 FF FF FF 00 00 00 00 00 00 00 00 01 00 00 00"},
      {"123456", "12FFFFFFFFFF", "E2 12 34 56 00 00 00 00 13 00 00 00 00 00 00 00"},
      {"000001", "FFFFFFFFFFFF", "E2 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"000000", "010203040506", "E2 00 00 00 00 00 00 00 01 02 03 04 05 07 00 00"},
  };
  for (const Case& c : cases) {
    const AmountBytes amount = Bytes<3>(c.amount);
    const Reference reference = Bytes<6>(c.reference);
    EXPECT_EQ(Hex(BuildMacBlock(amount, reference), " "), c.block)
        << c.amount << " " << c.reference;
  }
}

}  // namespace
