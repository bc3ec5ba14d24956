// OpenSSL's single DES, used only as an independent oracle in the tests: the
// DES tests check the tool's DES against it, the credit tests the MAC.
#pragma once

// The DES_* functions are deprecated in OpenSSL 3.0 but still built into
// libcrypto without the legacy provider, which EVP's DES-ECB would need.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <array>
#include <cstring>

namespace openssl_oracle {

using Block = std::array<unsigned char, 8>;

// direction: DES_ENCRYPT or DES_DECRYPT. The unchecked key setup takes every
// key, weak or of bad parity, as our Encrypt does.
inline Block OpenSslDes(const Block& key, const Block& in, int direction) {
  DES_cblock k;
  std::memcpy(k, key.data(), 8);
  DES_key_schedule schedule;
  DES_set_key_unchecked(&k, &schedule);
  DES_cblock src, dst;
  std::memcpy(src, in.data(), 8);
  DES_ecb_encrypt(&src, &dst, &schedule, direction);
  Block out;
  std::memcpy(out.data(), dst, 8);
  return out;
}

}  // namespace openssl_oracle
