#include "account/credit_mac.h"

#include <cstring>

#include "des/des.h"
#include "des/secret/secret_page.h"
#include "des/secret/wipe.h"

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
  // The block as given is the amount and the reference; once enciphered it
  // depends on the key, so the chaining happens in the secret page.
  unsigned char(&chain)[16] = Secrets().macBlock;
  static_assert(sizeof chain == sizeof block);
  std::memcpy(chain, block.data(), sizeof chain);
  CipherKey = key.data();
  Encrypt(chain);
  for (int i = 0; i < 8; ++i) chain[i] ^= chain[8 + i];
  Encrypt(chain);
  CipherKey = nullptr;
  const Mac mac = {chain[0], chain[1], chain[2], chain[3]};
  Wipe(chain, sizeof chain);
  return mac;
}

bool IsKeyText(const char* text) {
  for (int i = 0; i < 16; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}
