// Permut's bit numbering and its zero entries, and the tables' layouts as
// Permut sees them.
#include <gtest/gtest.h>

#include <array>

#include "des/des.h"
#include "des_test_util.h"

namespace korvan::des_test {
namespace {

// A block with only FIPS 46-3 bit p (1..64) set.
Block SingleBit(int p) {
  Block b{};
  b[(p - 1) / 8] = Bittbl[(p - 1) % 8];
  return b;
}

struct EdgeCase {
  int entry;     // input bit the table names
  int position;  // table index holding it, so output bit position + 1
  Block input;   // the input with only that bit set, written out by hand
};

// Bit 1 is the 0x80 bit of byte 0, bit 8 its 0x01 bit, bit 9 the 0x80 bit of
// byte 1, bit 64 the 0x01 bit of byte 7; the same numbering on the output side.
const EdgeCase kEdgeCases[] = {
    {1, 0, {0x80, 0, 0, 0, 0, 0, 0, 0}},    // first in, first out
    {8, 63, {0x01, 0, 0, 0, 0, 0, 0, 0}},   // last bit of byte 0, to the last output bit
    {9, 7, {0, 0x80, 0, 0, 0, 0, 0, 0}},    // first bit of byte 1, to the end of output byte 0
    {64, 56, {0, 0, 0, 0, 0, 0, 0, 0x01}},  // last bit, to the start of output byte 7
    {64, 0, {0, 0, 0, 0, 0, 0, 0, 0x01}},   // last in, first out
    {1, 63, {0x80, 0, 0, 0, 0, 0, 0, 0}},   // first in, last out
};

TEST(Permut, EntryCopiesTheInputBitItNamesToItsOwnOutputBit) {
  for (const EdgeCase& c : kEdgeCases) {
    SCOPED_TRACE(testing::Message() << "entry " << c.entry << " at table index " << c.position);
    std::array<unsigned char, 64> table{};
    table[c.position] = static_cast<unsigned char>(c.entry);

    Block out;
    out.fill(0x5A);  // every output byte must be written, whatever it held
    Permut(c.input.data(), out.data(), table.data(), 64);
    EXPECT_EQ(Hex(out), Hex(SingleBit(c.position + 1))) << "input " << Hex(c.input);

    // Every other input bit set and this one clear: nothing comes through.
    Block rest;
    for (int i = 0; i < 8; ++i) rest[i] = static_cast<unsigned char>(~c.input[i]);
    out.fill(0x5A);
    Permut(rest.data(), out.data(), table.data(), 64);
    EXPECT_EQ(Hex(out), "0000000000000000") << "input " << Hex(rest);
  }
}

struct ZeroEntryCase {
  const char* name;
  const unsigned char* table;
  const char* want;  // result of an all-ones input
};

const unsigned char kAllZeroTable[64] = {};

// With every input bit set, exactly the zero entries show up as 0 bits, even
// though the output held all ones before the call.
const ZeroEntryCase kZeroEntryCases[] = {
    {"PC1tbl", PC1tbl, "FFFFFFF0FFFFFFF0"},  // bits 29..32 and 61..64
    {"PC2tbl", PC2tbl, "FCFCFCFCFCFCFCFC"},  // two low bits of each byte
    {"Etbl", Etbl, "FCFCFCFCFCFCFCFC"},
    {"all-zero table", kAllZeroTable, "0000000000000000"},
};

TEST(Permut, ZeroEntriesYieldZeroBitsWhateverTheOutputHeld) {
  const Block ones = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (const ZeroEntryCase& c : kZeroEntryCases) {
    Block out = ones;
    Permut(ones.data(), out.data(), c.table, 64);
    EXPECT_EQ(Hex(out), c.want) << c.name;
  }
}

TEST(Permut, ThirtyTwoBitCountWritesFourBytesAndLeavesTheRest) {
  // Ptbl's first entry is 16: input bit 16 (0x01 of byte 1) becomes output bit 1.
  const unsigned char input[4] = {0x00, 0x01, 0x00, 0x00};
  std::array<unsigned char, 8> out;
  out.fill(0xA5);
  Permut(input, out.data(), Ptbl, 32);
  EXPECT_EQ(Hex(out), "80000000A5A5A5A5");
}

TEST(Permut, InverseInitialPermutationUndoesInitialPermutation) {
  // Single-bit blocks first: a wrong or repeated IPItbl entry shows by its bit.
  for (int p = 1; p <= 64; ++p) {
    const Block in = SingleBit(p);
    Block mid, back;
    Permut(in.data(), mid.data(), IPtbl, 64);
    Permut(mid.data(), back.data(), IPItbl, 64);
    EXPECT_EQ(Hex(back), Hex(in)) << "bit " << p;
  }
  BlockSource source(0x1D5EEDull);
  for (int i = 0; i < 100; ++i) {
    const Block in = source.Next();
    Block mid, back;
    Permut(in.data(), mid.data(), IPtbl, 64);
    Permut(mid.data(), back.data(), IPItbl, 64);
    EXPECT_EQ(Hex(back), Hex(in)) << "random block " << i;
  }
}

}  // namespace
}  // namespace korvan::des_test
