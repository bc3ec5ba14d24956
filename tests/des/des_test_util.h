// Small helpers shared by the DES tests: 8-byte values, hex in (out is
// tools/virtual-card/hex.h), a deterministic byte source, and a scoped CipherKey.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "des/des.h"
#include "tools/virtual-card/hex.h"

namespace korvan::des_test {

using Block = std::array<unsigned char, 8>;

// Sixteen hex digits to a block; nothing if the text is not exactly that.
inline std::optional<Block> ParseBlock(std::string_view text) {
  if (text.size() != 16) return std::nullopt;
  Block out{};
  for (std::size_t i = 0; i < 16; ++i) {
    const char c = text[i];
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    out[i / 2] = static_cast<unsigned char>(out[i / 2] << 4 | v);
  }
  return out;
}

// Blocks from a fixed seed; std::mt19937_64 is defined to the bit, so every
// platform sees the same sequence.
class BlockSource {
 public:
  explicit BlockSource(std::uint64_t seed) : engine_(seed) {}
  Block Next() {
    std::uint64_t v = engine_();
    Block out;
    for (auto& byte : out) {
      byte = static_cast<unsigned char>(v >> 56);
      v <<= 8;
    }
    return out;
  }

 private:
  std::mt19937_64 engine_;
};

// Points CipherKey at a key for the life of the scope, then puts back what
// was there, so no test leaves a dangling key behind for the next one.
class KeyScope {
 public:
  explicit KeyScope(const Block& key) : previous_(CipherKey) { CipherKey = key.data(); }
  ~KeyScope() { CipherKey = previous_; }
  KeyScope(const KeyScope&) = delete;
  KeyScope& operator=(const KeyScope&) = delete;

 private:
  const unsigned char* previous_;
};

inline Block Encrypted(const Block& key, Block block) {
  KeyScope scope(key);
  Encrypt(block.data());
  return block;
}

inline Block Decrypted(const Block& key, Block block) {
  KeyScope scope(key);
  Decrypt(block.data());
  return block;
}

// A key and then a block drawn from a source, and our Encrypt and Decrypt of
// the block under the key.
struct Sample {
  Block key, block, encrypted, decrypted;
};

inline Sample NextSample(BlockSource& source) {
  Sample s;
  s.key = source.Next();
  s.block = source.Next();
  s.encrypted = Encrypted(s.key, s.block);
  s.decrypted = Decrypted(s.key, s.block);
  return s;
}

}  // namespace korvan::des_test
