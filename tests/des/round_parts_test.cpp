// The key-state rotations LS and RS and the substitution step S.
#include <gtest/gtest.h>

#include <array>

#include "des/des.h"
#include "des_test_util.h"

namespace korvan::des_test {
namespace {

// The low four bits of bytes 3 and 7 lie outside the halves.
Block Halves(Block state) {
  state[3] &= 0xF0;
  state[7] &= 0xF0;
  return state;
}

struct RotationCase {
  int round;
  Block before;  // low nibbles of bytes 3 and 7 deliberately not 0
  Block after;   // LS(before, round)
};

const RotationCase kRotationCases[] = {
    // Round 0 shifts by 1: C's bit 1 wraps to bit 28; D's bit 28 moves to 27.
    {0,
     {0x80, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x1F},
     {0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x20}},
    // Round 2 shifts by 2: C's bit 1 wraps to 27, D's bit 2 wraps to 28.
    {2,
     {0x80, 0x00, 0x00, 0x0A, 0x40, 0x00, 0x00, 0x05},
     {0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x10}},
    // Round 15 shifts by 1, across byte boundaries; the halves do not mix.
    {15,
     {0x00, 0x80, 0x01, 0x80, 0x00, 0x00, 0x00, 0x8F},
     {0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00}},
    // Round 8 shifts by 1: all ones stay all ones, pad bits cleared.
    {8,
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     {0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF, 0xF0}},
};

TEST(KeyRotation, LSRotatesBothHalvesAndRSUndoesIt) {
  for (const RotationCase& c : kRotationCases) {
    Block state = c.before;
    LS(state.data(), c.round);
    EXPECT_EQ(Hex(state), Hex(c.after)) << "LS round " << c.round << " of " << Hex(c.before);

    Block back = c.after;
    back[3] |= 0x0F;  // RS ignores the pad bits as well
    back[7] |= 0x0F;
    RS(back.data(), c.round);
    EXPECT_EQ(Hex(back), Hex(Halves(c.before))) << "RS round " << c.round << " of " << Hex(c.after);
  }
}

TEST(KeyRotation, FullScheduleReturnsBothHalvesToTheirStart) {
  BlockSource source(0x5EED0001ull);
  for (int i = 0; i < 50; ++i) {
    const Block start = source.Next();  // pad bits random too
    Block ls = start;
    for (int round = 0; round < 16; ++round) LS(ls.data(), round);
    EXPECT_EQ(Hex(ls), Hex(Halves(start))) << "LS over rounds 0..15 from " << Hex(start);

    Block rs = start;
    for (int round = 15; round >= 0; --round) RS(rs.data(), round);
    EXPECT_EQ(Hex(rs), Hex(Halves(start))) << "RS over rounds 15..0 from " << Hex(start);
  }
}

struct SubstitutionCase {
  Block input;  // six-bit groups in the high bits, low two bits 0
  std::array<unsigned char, 4> want;
};

// Each case picks one row and column in all eight boxes of FIPS 46-3.
const SubstitutionCase kSubstitutionCases[] = {
    {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0xEF, 0xA7, 0x2C, 0x4D}},  // row 0, col 0
    {{0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}, {0x03, 0xDD, 0xEA, 0xD1}},  // row 1, col 0
    {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, {0x40, 0xDA, 0x49, 0x17}},  // row 2, col 0
    {{0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40}, {0x39, 0x11, 0x80, 0x3A}},  // row 0, col 8
    {{0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08}, {0x41, 0x0D, 0xC1, 0xB2}},  // row 0, col 1
    {{0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC, 0xFC}, {0xD9, 0xCE, 0x3D, 0xCB}},  // row 3, col 15
    // Different groups per box: S1 row 0 col 1, S2 row 3 col 15, S3 row 2 col 0, S4 row 1 col 0,
    // S5 row 0 col 8, S6 row 3 col 15, S7 row 0 col 0, S8 row 1 col 0.
    {{0x08, 0xFC, 0x80, 0x04, 0x40, 0xFC, 0x00, 0x04}, {0x49, 0xDD, 0x8D, 0x41}},
};

TEST(Substitution, ReadsRowFromOuterBitsAndColumnFromMiddleBits) {
  for (const SubstitutionCase& c : kSubstitutionCases) {
    std::array<unsigned char, 4> out;
    out.fill(0x5A);
    S(c.input.data(), out.data());
    EXPECT_EQ(Hex(out), Hex(c.want)) << "input " << Hex(c.input);
  }
}

TEST(Substitution, IgnoresTheTwoLowBitsOfEachByte) {
  BlockSource source(0x5EED0002ull);
  for (const SubstitutionCase& c : kSubstitutionCases) {
    for (int i = 0; i < 8; ++i) {
      Block noisy = c.input;
      const Block noise = source.Next();
      for (int b = 0; b < 8; ++b)
        noisy[b] = static_cast<unsigned char>(noisy[b] | (noise[b] & 0x03));
      std::array<unsigned char, 4> out;
      S(noisy.data(), out.data());
      EXPECT_EQ(Hex(out), Hex(c.want)) << "input " << Hex(noisy);
    }
  }
}

}  // namespace
}  // namespace korvan::des_test
