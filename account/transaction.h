// What a debit and a credit share: the one layout of their command, the
// card's refusals read from a table of each, and the end that shows what the
// card holds.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "account/credit_mac.h"
#include "account/encodings.h"

// A refusal the card may answer with: SW1, and SW2 where it must match too
// (kAnySw2 where it need not), and what the operator is told.
inline constexpr int kAnySw2 = -1;
struct CardRefusal {
  std::uint8_t sw1;
  int sw2;
  const char* message;
};

// Sends the 16-byte transaction command, byte by byte in SendBuf: CLA, ins,
// P1 = P2 = 0, eleven data bytes (the MAC, the amount, four zero bytes).
// Reports the first refusal of the table the answer matches (any other
// status, 90 00 among them, shows nothing), then, whatever the card
// answered, shows what it holds now and clears the amount entry.
void RunTransaction(std::uint8_t ins, const Mac& mac, const AmountBytes& amount,
                    std::initializer_list<CardRefusal> refusals);
