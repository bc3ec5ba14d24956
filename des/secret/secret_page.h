// The one page of memory that holds the credit key and everything derived
// from it: mapped apart from the heap and the stacks, locked so that it is
// never written to swap and, on Linux, left out of core dumps. Its users take
// fixed slots; the tool is single-threaded, so each slot has one user at a
// time, and every user but the key text's wipes its slot when done (Wipe).
#pragma once

#include <cstddef>

#include "des/secret/wipe.h"

// The key text and its terminator (the shell's credit).
constexpr std::size_t kKeyTextSlotSize = 17;
// The stdio buffer of the key file while start-up reads it.
constexpr std::size_t kKeyFileBufferSize = 512;

// What Transform and Round work in.
struct DesSlots {
  unsigned char work[8];      // the block between IP and IP^-1
  unsigned char keyState[8];  // C and D
  unsigned char subkey[8];
  unsigned char savedL[4];
  unsigned char savedR[4];
  unsigned char sOut[4];
  unsigned char swapped[4];  // L16 while the halves change places
};

struct SecretSlots {
  char keyText[kKeyTextSlotSize];
  char keyFileBuffer[kKeyFileBufferSize];
  unsigned char keyBytes[8];   // the decoded credit key
  unsigned char macBlock[16];  // the credit MAC's chaining block
  DesSlots des;
};

// Within the smallest page of every target.
static_assert(sizeof(SecretSlots) <= 4096, "the slots must fit in one page");

// The slots, in the page, zero until written. The page is mapped on first
// use. Without it there is nowhere for the key, so a failed mapping ends the
// process with a diagnostic; a page that cannot be locked (the operator's
// lock limit) is used all the same, with one warning on standard error.
SecretSlots& Secrets();

// The whole page, read-only, for the tests that check what is left in it.
struct SecretPageBytes {
  const unsigned char* data;
  std::size_t size;
};
SecretPageBytes SecretPageView();
