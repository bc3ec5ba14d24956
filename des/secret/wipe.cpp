#include "des/secret/wipe.h"

void Wipe(void* data, std::size_t size) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
#if defined(__GNUC__) || defined(__clang__)
  // The bytes count as read after the stores: none of them may be elided.
  __asm__ __volatile__("" : : "r"(data) : "memory");
#endif
}
