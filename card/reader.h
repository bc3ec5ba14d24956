// The tool's one channel to the card: the PC/SC context, the exclusive
// connection to the reader, and the exchange of one command for one response.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif
#include <winscard.h>

#include <cstddef>

extern SCARDCONTEXT hSC;
extern SCARDHANDLE hCardHandle;
extern DWORD dwAP;         // active protocol of the connection; kept, not read
extern LONG lReturn;       // result of the latest PC/SC call
extern LPSTR pmszReaders;  // reader list, freed as soon as the reader is chosen
extern DWORD cch;

// Shared by every card command: the command laid out byte by byte, the
// response (data, then SW1 SW2) and, before a command, how much is expected.
constexpr int kBufferSize = 256;
constexpr BYTE kCla = 0x80;  // the class byte of every command the tool sends
extern BYTE SendBuf[kBufferSize];
extern BYTE RecvBuf[kBufferSize];
extern DWORD RecvLength;

// Room for the chosen reader's name and its NUL: pcsc-lite's own bound for a
// reader's name (MAX_READERNAME).
constexpr std::size_t kReaderNameSize = 128;

// The first name in the reader list (NUL-separated names, ended by an empty
// one; no byte read at or past `length`, a last name without its NUL ending
// there) that begins with "ACS ACR38U" or "ACS ACR 38U", the names the ACR38U
// is listed under by its drivers; a name that does not fit `capacity` with
// its NUL is passed over. Copies it to `chosen`; false, and `chosen` empty,
// when there is none.
bool ChooseReader(const char* list, DWORD length, char* chosen, std::size_t capacity);

// The reader Connect uses: KORVAN_READER if set, else the reader of the
// ACR38U family that the latest Connect chose ("" before one, or when none
// was listed).
const char* ReaderName();

void OpenReader();
// A failed exchange, or an answer without its two status bytes, ends the tool.
void SendCommand(DWORD sendLength, DWORD expectedLength);
void CloseReader();
