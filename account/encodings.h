// Amounts and the key text pass through hexadecimal digit characters: an
// amount becomes six digits, and every pair of digits one byte, high half first.
#pragma once

#include <array>
#include <cstdint>

using AmountBytes = std::array<std::uint8_t, 3>;  // unsigned 24-bit, most significant first
using KeyBytes = std::array<std::uint8_t, 8>;     // the single-DES credit key

// Writes the last `length` digits of `value` (not negative) in `base` (2 or
// more), zero-padded on the left, then a terminating zero byte: `buffer` holds
// at least length + 1 characters. Digits above 9 are upper-case letters.
void ConvertBase(int value, char* buffer, int base, int length);

// c - 0x37 above '9', else c - 0x30, modulo 256: '0'..'9' and 'A'..'F' give
// 0..15; every other code gets the same arithmetic and is not refused.
std::uint8_t HexDigitValue(unsigned char c);

// The amount bytes of `value`: only its low 24 bits reach the card.
AmountBytes EncodeAmount(int value);

// The key bytes of the first sixteen characters of `text`, as they stand.
KeyBytes DecodeKey(const char* text);
