#include "bench/transmit_clock.h"

#include <dlfcn.h>
#include <winscard.h>

#include <chrono>

namespace {
double transmitUs = 0;
}  // namespace

double TransmitMicroseconds() { return transmitUs; }
void ResetTransmitClock() { transmitUs = 0; }

extern "C" LONG SCardTransmit(SCARDHANDLE card, const SCARD_IO_REQUEST* sendPci, LPCBYTE send,
                              DWORD sendLength, SCARD_IO_REQUEST* recvPci, LPBYTE recv,
                              LPDWORD recvLength) {
  using Transmit = LONG (*)(SCARDHANDLE, const SCARD_IO_REQUEST*, LPCBYTE, DWORD, SCARD_IO_REQUEST*,
                            LPBYTE, LPDWORD);
  static const auto real = reinterpret_cast<Transmit>(dlsym(RTLD_NEXT, "SCardTransmit"));
  const auto start = std::chrono::steady_clock::now();
  const LONG rv = real(card, sendPci, send, sendLength, recvPci, recv, recvLength);
  transmitUs +=
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  return rv;
}
