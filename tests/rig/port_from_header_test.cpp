// The build takes the rigs' port from pcsc-rig port, the scripts' one reading
// of options.h; this program is built with what it printed and checks it
// against the card's.
#include <cstdio>

#include "options.h"

int main() {
  constexpr long kRead = KORVAN_PORT_FROM_HEADER;
  if (kRead != vcard::kDefaultPort) {
    std::fprintf(stderr,
                 "FAIL: the build read port %ld from options.h; the virtual card's default is %u\n",
                 kRead, static_cast<unsigned>(vcard::kDefaultPort));
    return 1;
  }
  std::printf("PASS: the build read the virtual card's default port, %ld\n", kRead);
  return 0;
}
