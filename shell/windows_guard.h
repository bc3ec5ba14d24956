// Windows' side of what the tool keeps to itself: the process's memory, and
// the files it trusts. Linux does the same with file owners and modes
// (trusted_file.h) and with prctl and rlimits (app.cpp).
#pragma once

#ifdef _WIN32
#include <windows.h>

// Other processes of the operator may no longer read or write this one's
// memory, inject a thread or duplicate its handles (the process's DACL grants
// the operator only to wait for it, to ask its name and to end it), and a
// crash ends the process at once, before Windows Error Reporting or a
// post-mortem debugger could copy its memory to a dump.
void KeepProcessPrivate();

// Opens path for reading, sharing it for reading only, so that no one can
// change or replace it while it is open; and only if it is a regular file
// that no one else can have put there or changed: the file and every folder
// above it are owned by the operator, Administrators, SYSTEM or
// TrustedInstaller, and no one else may write the file or replace an entry
// of a folder on its way (create a folder or file beside ours replaces
// nothing, and inherit-only entries speak only of what is made later).
// Returns the handle, or INVALID_HANDLE_VALUE with *reason saying why.
HANDLE OpenTrustedFile(const wchar_t* path, const char** reason);

// Whether the file's DACL lets anyone but its owner, the operator, SYSTEM
// and Administrators read it.
bool OthersMayRead(HANDLE file);

// The judgements behind both, on an owner and a DACL as read: why a file or
// a folder on its way is not trusted (null when it is), and whether the
// DACL lets others read.
enum class Held { File, Folder };
const char* RightsRefusal(PSID owner, PACL dacl, Held what);
bool RightsLetOthersRead(PSID owner, PACL dacl);
#endif
