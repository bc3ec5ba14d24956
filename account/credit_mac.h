// The credit command's MAC: a CBC-MAC with single DES and a zero initial value
// over two blocks (ISO/IEC 9797-1 MAC algorithm 1), cut to four bytes.
#pragma once

#include <array>
#include <cstdint>

#include "account/encodings.h"

// The credit command's instruction byte, which also opens its MAC block.
inline constexpr std::uint8_t kInsCredit = 0xE2;

using MacBlock = std::array<std::uint8_t, 16>;
using Reference =
    std::array<std::uint8_t, 6>;  // account transaction reference, most significant first
using Mac = std::array<std::uint8_t, 4>;

// E2, the amount bytes, four zero bytes, the reference plus one (one 48-bit
// number, the carry out of the top byte lost), two zero bytes.
MacBlock BuildMacBlock(const AmountBytes& amountBytes, const Reference& reference);

// Encrypts the first block, XORs the second into it, encrypts again; the MAC
// is the first four bytes. CipherKey points at the key only during the call;
// the chaining block is kept in the secret page and wiped before it returns.
Mac ComputeMac(MacBlock block, const KeyBytes& key);

// True when the first sixteen characters of the key text are all digits or
// upper-case letters A to F: anything else would give a key the card refuses.
bool IsKeyText(const char* text);
