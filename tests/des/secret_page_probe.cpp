// A program of its own for the test of a page that cannot be locked: the page
// is mapped at its first use, in whatever limits the test started it under.
// Enciphers SP 800-17's first variable-plaintext row and deciphers it back a
// few times, printing both results each time.
#include <cstdio>

#include "des/des.h"

int main() {
  const unsigned char key[8] = {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};
  CipherKey = key;
  for (int run = 0; run < 3; ++run) {
    unsigned char block[8] = {0x80, 0, 0, 0, 0, 0, 0, 0};
    Encrypt(block);
    for (unsigned char b : block) std::printf("%02X", b);
    Decrypt(block);
    std::printf(" ");
    for (unsigned char b : block) std::printf("%02X", b);
    std::printf("\n");
  }
  CipherKey = nullptr;
  return 0;
}
