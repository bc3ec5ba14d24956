// DES key schedule and block transform, FIPS 46-3, one block at a time.
//
// The sixteen subkeys are derived again for every block by rotating the key
// state in place (LS while encrypting, RS while decrypting); the key state,
// the subkeys and the round values live in the secret page (locked against
// swap, left out of core dumps) and are wiped before a transform returns, so
// nothing derived from the key outlives the call. One transform at a time:
// they share the page's slots.
#include "des/des.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "des/secret/secret_page.h"
#include "des/secret/wipe.h"

const unsigned char* CipherKey = nullptr;

namespace {

// One 28-bit half lives in 4 bytes: 24 bits, then the high nibble of the
// fourth byte. Read it as the high 28 bits of a 32-bit word, low nibble 0.
unsigned LoadHalf(const unsigned char* half) {
  return static_cast<unsigned>(half[0]) << 24 | static_cast<unsigned>(half[1]) << 16 |
         static_cast<unsigned>(half[2]) << 8 | (half[3] & 0xF0u);
}

void StoreHalf(unsigned char* half, unsigned word) {
  half[0] = static_cast<unsigned char>(word >> 24);
  half[1] = static_cast<unsigned char>(word >> 16);
  half[2] = static_cast<unsigned char>(word >> 8);
  half[3] = static_cast<unsigned char>(word & 0xF0u);
}

// Rotates the 28 bits held in the top of word left by s (1 to 27).
unsigned RotateLeft28(unsigned word, unsigned s) {
  return ((word << s) | (word >> (28 - s))) & 0xFFFFFFF0u;
}

// A transform without a key would hand back a block that looks enciphered
// but is not; there is no sane result to return, so stop.
void RequireKey() {
  if (CipherKey == nullptr) {
    std::fputs("korvan des: Encrypt/Decrypt called with CipherKey not set\n", stderr);
    std::abort();
  }
}

// Steps of one round after the subkey is ready: L' = R, R' = L xor P(S(E(R) xor K)).
void Round(unsigned char* work, const unsigned char* subkey) {
  DesSlots& slots = Secrets().des;
  unsigned char(&savedL)[4] = slots.savedL;
  unsigned char(&savedR)[4] = slots.savedR;
  unsigned char(&sOut)[4] = slots.sOut;
  std::memcpy(savedR, work + 4, 4);
  std::memcpy(savedL, work, 4);
  // E(R) overwrites the block R came from; Permut needs separate storage.
  Permut(savedR, work, Etbl, 64);
  for (int i = 0; i < 8; ++i) work[i] ^= subkey[i];
  S(work, sOut);
  Permut(sOut, work + 4, Ptbl, 32);
  for (int i = 0; i < 4; ++i) work[4 + i] ^= savedL[i];
  std::memcpy(work, savedR, 4);
  Wipe(savedL, sizeof savedL);
  Wipe(savedR, sizeof savedR);
  Wipe(sOut, sizeof sOut);
}

// S-box i + 1 on the six-bit group in the high bits of x: the row is the
// first and last of the six bits, the column the four between.
unsigned Box(int i, unsigned x) {
  const unsigned row = ((x & 0x80u) >> 6) | ((x & 0x04u) >> 2);
  const unsigned column = (x >> 3) & 0x0Fu;
  return Stbl[i * 64 + row * 16 + column];
}

// R16 L16 is the preoutput block that IP^-1 takes.
void SwapHalves(unsigned char* work) {
  unsigned char(&l)[4] = Secrets().des.swapped;
  std::memcpy(l, work, 4);
  std::memcpy(work, work + 4, 4);
  std::memcpy(work + 4, l, 4);
  Wipe(l, sizeof l);
}

// What both transforms start and end with: IP of the block and PC-1 of the
// key, then the swap and IP^-1; the key state, the subkeys and the rounds'
// block are wiped however the transform leaves, so the slots are zero again
// for the next one.
struct Transform {
  DesSlots& slots = Secrets().des;
  unsigned char (&work)[8] = slots.work;
  unsigned char (&keyState)[8] = slots.keyState;
  unsigned char (&subkey)[8] = slots.subkey;

  explicit Transform(const unsigned char* block) {
    RequireKey();
    Permut(block, work, IPtbl, 64);
    Permut(CipherKey, keyState, PC1tbl, 64);
  }
  ~Transform() {
    Wipe(work, sizeof work);
    Wipe(keyState, sizeof keyState);
    Wipe(subkey, sizeof subkey);
  }
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  void Finish(unsigned char* block) {
    SwapHalves(work);
    Permut(work, block, IPItbl, 64);
  }
};

}  // namespace

void LS(unsigned char* keyState, int round) {
  const unsigned s = LStbl[round];
  StoreHalf(keyState, RotateLeft28(LoadHalf(keyState), s));
  StoreHalf(keyState + 4, RotateLeft28(LoadHalf(keyState + 4), s));
}

void RS(unsigned char* keyState, int round) {
  // Right by s is left by 28 - s on a 28-bit half.
  const unsigned s = 28u - LStbl[round];
  StoreHalf(keyState, RotateLeft28(LoadHalf(keyState), s));
  StoreHalf(keyState + 4, RotateLeft28(LoadHalf(keyState + 4), s));
}

void S(const unsigned char* input, unsigned char* output) {
  for (int i = 0; i < 8; i += 2) {
    output[i / 2] = static_cast<unsigned char>(Box(i, input[i]) << 4 | Box(i + 1, input[i + 1]));
  }
}

void Encrypt(unsigned char* block) {
  Transform state(block);
  for (int i = 0; i < 16; ++i) {
    LS(state.keyState, i);
    Permut(state.keyState, state.subkey, PC2tbl, 64);
    Round(state.work, state.subkey);
  }
  state.Finish(block);
}

void Decrypt(unsigned char* block) {
  Transform state(block);
  // The shifts sum to 28, so C16 D16 equal C0 D0; the loop keeps the
  // rotations explicit rather than relying on that.
  for (int i = 0; i < 16; ++i) LS(state.keyState, i);
  for (int i = 15; i >= 0; --i) {
    Permut(state.keyState, state.subkey, PC2tbl, 64);
    Round(state.work, state.subkey);
    RS(state.keyState, i);
  }
  state.Finish(block);
}
