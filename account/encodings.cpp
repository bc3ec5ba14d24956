/*
 * Numbers become digit characters in ConvertBase, and PairValue joins characters two by two into
 * bytes, for EncodeAmount and DecodeKey alike; no step rejects bad input.
 */
#include "account/encodings.h"

void ConvertBase(int value, char* buffer, int base, int length) {
  buffer[length] = '\0';
  int v = value;
  // Filling from the right drops the high digits that do not fit: 0x1000001 with length 6 leaves
  // 000001.
  for (int p = length - 1; p >= 0; --p) {
    if (v == 0) {
      buffer[p] = '0';
      continue;
    }
    int code = 0x30 + v % base;
    if (code > 0x39) code += 7;  // remainders from ten on give A, B, C, ...
    buffer[p] = static_cast<char>(code);
    v /= base;
  }
}

std::uint8_t HexDigitValue(unsigned char c) {
  return static_cast<std::uint8_t>(c > 0x39 ? c - 0x37 : c - 0x30);
}

namespace {
std::uint8_t PairValue(unsigned char high, unsigned char low) {
  return static_cast<std::uint8_t>(16 * HexDigitValue(high) + HexDigitValue(low));
}
}  // namespace

AmountBytes EncodeAmount(int value) {
  char digits[7];
  // For 1000 the digits are 0003E8, and the bytes 00 03 E8.
  ConvertBase(value, digits, 16, 6);
  const auto* d = reinterpret_cast<const unsigned char*>(digits);
  return {PairValue(d[0], d[1]), PairValue(d[2], d[3]), PairValue(d[4], d[5])};
}

KeyBytes DecodeKey(const char* text) {
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  KeyBytes key{};
  for (int k = 0; k < 8; ++k) key[k] = PairValue(t[2 * k], t[2 * k + 1]);
  return key;
}
