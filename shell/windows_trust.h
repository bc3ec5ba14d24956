// Windows' side of the files the tool trusts, by their owners and DACLs.
// Linux does the same with file owners, modes and ACLs (trusted_file.h).
#pragma once

#ifdef _WIN32
#include <windows.h>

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
