#include "card/reader.h"

#include <cstdlib>

#include "shell/report.h"

SCARDCONTEXT hSC = 0;
SCARDHANDLE hCardHandle = 0;
DWORD dwAP = 0;
LONG lReturn = 0;
LPSTR pmszReaders = nullptr;
DWORD cch = 0;
BYTE SendBuf[kBufferSize] = {};
BYTE RecvBuf[kBufferSize] = {};
DWORD RecvLength = 0;

namespace {
#ifdef _WIN32
constexpr const char* kDefaultReader = "ACS ACR38U 0";
#else
// pcsc-lite names every reader "NAME XX YY".
constexpr const char* kDefaultReader = "ACS ACR38U 00 00";
#endif
}  // namespace

const char* ReaderName() {
  const char* name = std::getenv("KORVAN_READER");
  return name && *name ? name : kDefaultReader;
}

void OpenReader() {
  lReturn = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &hSC);
  if (lReturn != SCARD_S_SUCCESS) ReportFatal("Failed SCardEstablishContext");

  // Listing only proves a reader is attached; the names are not read.
  cch = SCARD_AUTOALLOCATE;
  lReturn = SCardListReaders(hSC, nullptr, reinterpret_cast<LPSTR>(&pmszReaders), &cch);
  if (lReturn != SCARD_S_SUCCESS) ReportFatal("Failed SCardListReaders");

  lReturn = SCardFreeMemory(hSC, pmszReaders);
  if (lReturn != SCARD_S_SUCCESS) ReportFatal("Failed SCardFreeMemory");

  lReturn = SCardConnect(hSC, ReaderName(), SCARD_SHARE_EXCLUSIVE, SCARD_PROTOCOL_T0,
                         &hCardHandle, &dwAP);
  if (lReturn != SCARD_S_SUCCESS) ReportFatal("Failed SCardConnect");
}

void SendCommand(DWORD sendLength, DWORD expectedLength) {
  RecvLength = expectedLength;
  lReturn = SCardTransmit(hCardHandle, SCARD_PCI_T0, SendBuf, sendLength, nullptr, RecvBuf,
                          &RecvLength);
  if (lReturn != SCARD_S_SUCCESS) ReportFatal("Failed SCardTransmit");
  // Every response ends with SW1 SW2; one without them leaves the buffer as
  // the previous command left it, and reading that as this command's answer
  // could show a refusal or a balance the card never gave.
  if (RecvLength < 2) ReportFatal("Failed SCardTransmit");
}

void CloseReader() {
  lReturn = SCardDisconnect(hCardHandle, SCARD_LEAVE_CARD);
  if (lReturn != SCARD_S_SUCCESS) ReportFatal("Failed SCardDisconnect");
  lReturn = SCardReleaseContext(hSC);
  if (lReturn != SCARD_S_SUCCESS) ReportFatal("Failed SCardReleaseContext");
}
