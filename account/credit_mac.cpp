#include "account/credit_mac.h"

#include "des/des.h"

namespace {
constexpr std::uint8_t kInsCredit = 0xE2;
}  // namespace

MacBlock BuildMacBlock(const AmountBytes& amountBytes, const Reference& reference) {
  MacBlock block{};
  block[0] = kInsCredit;
  block[1] = amountBytes[0];
  block[2] = amountBytes[1];
  block[3] = amountBytes[2];
  for (int i = 0; i < 6; ++i) block[8 + i] = reference[i];
  // The card expects its next reference.
  int i = 13;
  ++block[i];
  while (block[i] == 0 && i > 8) ++block[--i];
  return block;
}

Mac ComputeMac(MacBlock block, const KeyBytes& key) {
  CipherKey = key.data();
  Encrypt(block.data());
  for (int i = 0; i < 8; ++i) block[i] ^= block[8 + i];
  Encrypt(block.data());
  CipherKey = nullptr;
  return {block[0], block[1], block[2], block[3]};
}

bool IsKeyText(const char* text) {
  for (int i = 0; i < 16; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}
