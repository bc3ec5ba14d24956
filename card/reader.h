// The tool's one channel to the card: the PC/SC context, the exclusive
// connection to the reader, and the exchange of one command for one response.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif
#include <winscard.h>

extern SCARDCONTEXT hSC;
extern SCARDHANDLE hCardHandle;
extern DWORD dwAP;          // active protocol of the connection; kept, not read
extern LONG lReturn;        // result of the latest PC/SC call
extern LPSTR pmszReaders;   // reader list, freed as soon as it is listed
extern DWORD cch;

// Shared by every card command: the command laid out byte by byte, the
// response (data, then SW1 SW2) and, before a command, how much is expected.
constexpr int kBufferSize = 256;
constexpr BYTE kCla = 0x80;  // the class byte of every command the tool sends
extern BYTE SendBuf[kBufferSize];
extern BYTE RecvBuf[kBufferSize];
extern DWORD RecvLength;

// The reader connected to: KORVAN_READER if set, else the name under which
// this platform's PC/SC service lists the ACR38U's first reader.
const char* ReaderName();

void OpenReader();
// A failed exchange, or an answer without its two status bytes, ends the tool.
void SendCommand(DWORD sendLength, DWORD expectedLength);
void CloseReader();
