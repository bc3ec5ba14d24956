// WinSCard maps SCardListReaders and SCardConnect to their wide variants when
// UNICODE is set; the tool's reader names are narrow, so it names the narrow
// ones itself. pcsc-lite has only the narrow functions, under the plain names.
#pragma once

#ifdef _WIN32
#define KORVAN_SCARD_NARROW(name) name##A
#else
#define KORVAN_SCARD_NARROW(name) name
#endif
