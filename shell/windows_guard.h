// Windows' side of what the tool keeps to itself: the process's memory.
// Linux does the same with prctl and rlimits (app.cpp); the files it trusts
// are windows_trust.h's.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <vector>

// Other processes of the operator may no longer read or write this one's
// memory, inject a thread or duplicate its handles (the process's DACL grants
// the operator only to wait for it, to ask its name and to end it), and a
// crash ends the process at once, before Windows Error Reporting or a
// post-mortem debugger could copy its memory to a dump.
void KeepProcessPrivate();

// The operator: the user of this process's token, as SID bytes (empty if
// the token cannot be read).
const std::vector<unsigned char>& OperatorSid();
#endif
