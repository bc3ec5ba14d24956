// OpenSSL's single DES, used only as an independent oracle in the tests.
#pragma once

// The DES_* functions are deprecated in OpenSSL 3.0 but still built into
// libcrypto without the legacy provider, which EVP's DES-ECB would need.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <cstring>

#include "des_test_util.h"

namespace korvan::des_test {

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

}  // namespace korvan::des_test
