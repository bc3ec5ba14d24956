// Encrypt and Decrypt against OpenSSL, and the properties the credit MAC
// relies on: parity bits ignored, key untouched, block replaced in place, and
// no result at all without a key.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "des/des.h"
#include "des_test_util.h"
// The Windows build has no OpenSSL: there the known answers are the proof.
#ifndef KORVAN_NO_OPENSSL
#include "tests/support/openssl_des.h"
#endif

namespace korvan::des_test {
namespace {

#ifndef KORVAN_NO_OPENSSL
using openssl_oracle::OpenSslDes;

TEST(DesTransform, MatchesOpenSslOnRandomKeysAndBlocksBothWays) {
  BlockSource source(0xC0FFEE5EEDull);
  for (int i = 0; i < 20000; ++i) {
    const auto [key, block, enciphered, deciphered] = NextSample(source);
    const Block wantEnc = OpenSslDes(key, block, DES_ENCRYPT);
    const Block wantDec = OpenSslDes(key, block, DES_DECRYPT);
    const Block back = Decrypted(key, enciphered);
    // Strings only on a mismatch: 20000 samples are otherwise mostly formatting.
    if (enciphered != wantEnc || deciphered != wantDec || back != block) {
      SCOPED_TRACE(testing::Message()
                   << "sample " << i << " key " << Hex(key) << " block " << Hex(block));
      EXPECT_EQ(Hex(enciphered), Hex(wantEnc)) << "Encrypt";
      EXPECT_EQ(Hex(deciphered), Hex(wantDec)) << "Decrypt";
      EXPECT_EQ(Hex(back), Hex(block)) << "Decrypt after Encrypt";
      return;  // one sample in full says more than thousands of lines
    }
  }
}
#endif

TEST(DesTransform, ParityBitsOfTheKeyChangeNothing) {
  // One mask per key byte, then all eight parity bits at once.
  const Block kFlips[] = {
      {0x01, 0, 0, 0, 0, 0, 0, 0},
      {0, 0x01, 0, 0, 0, 0, 0, 0},
      {0, 0, 0x01, 0, 0, 0, 0, 0},
      {0, 0, 0, 0x01, 0, 0, 0, 0},
      {0, 0, 0, 0, 0x01, 0, 0, 0},
      {0, 0, 0, 0, 0, 0x01, 0, 0},
      {0, 0, 0, 0, 0, 0, 0x01, 0},
      {0, 0, 0, 0, 0, 0, 0, 0x01},
      {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},
  };
  BlockSource source(0x9A81u);
  for (int i = 0; i < 32; ++i) {
    const auto [key, block, wantEnc, wantDec] = NextSample(source);
    for (const Block& flip : kFlips) {
      Block flipped = key;
      for (int b = 0; b < 8; ++b) flipped[b] ^= flip[b];
      SCOPED_TRACE(testing::Message() << "key " << Hex(key) << " with parity flipped to "
                                      << Hex(flipped) << ", block " << Hex(block));
      EXPECT_EQ(Hex(Encrypted(flipped, block)), Hex(wantEnc)) << "Encrypt";
      EXPECT_EQ(Hex(Decrypted(flipped, block)), Hex(wantDec)) << "Decrypt";
    }
  }
}

struct Transform {
  const char* name;
  void (*run)(unsigned char*);
};

const Transform kTransforms[] = {{"Encrypt", Encrypt}, {"Decrypt", Decrypt}};

TEST(DesTransform, LeavesTheKeyBytesAsTheyWere) {
  BlockSource source(0x4B45u);
  for (const Transform& t : kTransforms) {
    for (int i = 0; i < 16; ++i) {
      const Block original = source.Next();
      Block key = original;
      Block block = source.Next();
      KeyScope scope(key);
      t.run(block.data());
      EXPECT_EQ(Hex(key), Hex(original)) << t.name;
      EXPECT_EQ(CipherKey, key.data()) << t.name;
    }
  }
}

// SP 800-17 variable-plaintext row 1: key 0101010101010101, 8000000000000000
// enciphers to 95F8A5E5DD31D900.
TEST(DesTransform, ResultReplacesTheBlockInPlaceAndNothingBeside) {
  const Block key = {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};
  std::array<unsigned char, 24> buffer;
  buffer.fill(0xA5);
  unsigned char* block = buffer.data() + 8;
  const unsigned char plaintext[8] = {0x80, 0, 0, 0, 0, 0, 0, 0};
  std::copy(plaintext, plaintext + 8, block);

  KeyScope scope(key);
  Encrypt(block);
  EXPECT_EQ(Hex(buffer), "A5A5A5A5A5A5A5A595F8A5E5DD31D900A5A5A5A5A5A5A5A5");
  Decrypt(block);
  EXPECT_EQ(Hex(buffer), "A5A5A5A5A5A5A5A58000000000000000A5A5A5A5A5A5A5A5");
}

TEST(DesTransformDeathTest, StopsWithADiagnosticWhenCipherKeyIsNotSet) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Transform& t : kTransforms) {
    unsigned char block[8] = {};
    CipherKey = nullptr;
    EXPECT_DEATH(t.run(block), "CipherKey not set") << t.name;
  }
}

}  // namespace
}  // namespace korvan::des_test
