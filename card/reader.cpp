#include "card/reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "card/scard_names.h"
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

// Every name the ACR38U's drivers give it begins with one of these:
// "ACS ACR 38U-CCID" (libccid), "ACS ACR38U-CCID", "ACS ACR38U" and
// "ACS ACR38U-SAM" (the maker's driver), each followed by the slot: " 00 00"
// under pcsc-lite, " 0" under WinSCard.
constexpr const char* kFamilyPrefixes[] = {"ACS ACR38U", "ACS ACR 38U"};

// Our own copy of the chosen name: the list it came from is freed before the
// connect, and the card path allocates nothing itself.
char chosenReader[kReaderNameSize] = {};

bool BeginsWith(const char* name, std::size_t length, const char* prefix) {
  const std::size_t prefixLength = std::strlen(prefix);
  return length >= prefixLength && std::memcmp(name, prefix, prefixLength) == 0;
}

// The failed call as the box names it; standard error adds the service's
// reason for lReturn, as pcsc_scan gives it, and the code in hex, since
// under Wine the reason may be empty.
[[noreturn]] void Failed(const char* call, const char* why = nullptr) {
  if (why) ReportFatal(call, why);
#ifdef _WIN32
  char message[256] = "";
  DWORD end = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(lReturn), 0, message, sizeof message, nullptr);
  if (end >= sizeof message) end = 0;
  while (end > 0 &&
         (message[end - 1] == '\r' || message[end - 1] == '\n' || message[end - 1] == ' ')) {
    --end;
  }
  message[end] = '\0';
  const char* text = message;
#else
  const char* text = pcsc_stringify_error(lReturn);
  if (!text) text = "";
#endif
  char reason[320];
  std::snprintf(reason, sizeof reason, "%s%s(0x%08lX)", text, *text ? " " : "",
                static_cast<unsigned long>(lReturn) & 0xFFFFFFFFul);
  ReportFatal(call, reason);
}

// KORVAN_READER, or nullptr when it is unset or empty.
const char* NamedReader() {
  const char* name = std::getenv("KORVAN_READER");
  return name && *name ? name : nullptr;
}

}  // namespace

bool ChooseReader(const char* list, DWORD length, char* chosen, std::size_t capacity) {
  if (capacity > 0) chosen[0] = '\0';
  if (!list || capacity == 0) return false;
  std::size_t at = 0;
  while (at < length) {
    const char* name = list + at;
    const void* end = std::memchr(name, '\0', length - at);
    const std::size_t nameLength =
        end ? static_cast<std::size_t>(static_cast<const char*>(end) - name) : length - at;
    if (nameLength == 0) break;  // the empty name that ends the list
    bool family = false;
    for (const char* prefix : kFamilyPrefixes) {
      family = family || BeginsWith(name, nameLength, prefix);
    }
    if (family && nameLength < capacity) {
      std::memcpy(chosen, name, nameLength);
      chosen[nameLength] = '\0';
      return true;
    }
    at += nameLength + 1;
  }
  return false;
}

const char* ReaderName() {
  const char* named = NamedReader();
  return named ? named : chosenReader;
}

void OpenReader() {
  lReturn = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &hSC);
  if (lReturn != SCARD_S_SUCCESS) Failed("Failed SCardEstablishContext");

  cch = SCARD_AUTOALLOCATE;
  lReturn = KORVAN_SCARD_NARROW(SCardListReaders)(hSC, nullptr,
                                                  reinterpret_cast<LPSTR>(&pmszReaders), &cch);
  if (lReturn != SCARD_S_SUCCESS) Failed("Failed SCardListReaders");

  // KORVAN_READER names the reader exactly; without it, the first reader of
  // the ACR38U family listed, copied before the list is freed.
  const bool found =
      NamedReader() || ChooseReader(pmszReaders, cch, chosenReader, sizeof chosenReader);

  lReturn = SCardFreeMemory(hSC, pmszReaders);
  if (lReturn != SCARD_S_SUCCESS) Failed("Failed SCardFreeMemory");

  // No reader of the family listed: the connect it would need cannot be made.
  if (!found) {
    lReturn = SCARD_E_UNKNOWN_READER;
    Failed("Failed SCardConnect",
           "no reader of the ACS ACR38U family is listed (KORVAN_READER may name another)");
  }
  lReturn = KORVAN_SCARD_NARROW(SCardConnect)(hSC, ReaderName(), SCARD_SHARE_EXCLUSIVE,
                                              SCARD_PROTOCOL_T0, &hCardHandle, &dwAP);
  if (lReturn != SCARD_S_SUCCESS) Failed("Failed SCardConnect");
}

void SendCommand(DWORD sendLength, DWORD expectedLength) {
  RecvLength = expectedLength;
  lReturn =
      SCardTransmit(hCardHandle, SCARD_PCI_T0, SendBuf, sendLength, nullptr, RecvBuf, &RecvLength);
  if (lReturn != SCARD_S_SUCCESS) Failed("Failed SCardTransmit");
  // Every response ends with SW1 SW2; one without them leaves the buffer as
  // the previous command left it, and reading that as this command's answer
  // could show a refusal or a balance the card never gave.
  if (RecvLength < 2) Failed("Failed SCardTransmit", "the card's answer has no status bytes");
}

void CloseReader() {
  lReturn = SCardDisconnect(hCardHandle, SCARD_LEAVE_CARD);
  if (lReturn != SCARD_S_SUCCESS) Failed("Failed SCardDisconnect");
  lReturn = SCardReleaseContext(hSC);
  if (lReturn != SCARD_S_SUCCESS) Failed("Failed SCardReleaseContext");
}
