// Windows' side of what the tool keeps to itself: the process's memory.
// Linux does the same with prctl and rlimits (app.cpp); the files it trusts
// are windows_trust.h's.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <vector>

// Other processes of the operator may no longer read or write this one's
// memory, inject a thread or duplicate its handles (the process's DACL grants
// the operator only to wait for it, to ask its name and to end it, and an
// OWNER RIGHTS entry takes away the owner's implicit right to read and
// rewrite that DACL), nor open its threads to read or steer them (those
// there are now; those made later by the token's default DACL, and by their
// own first act where Wine gives them none);
// DLLs are loaded only from the program's folder and System32, and not from
// the network; and a crash ends the process at once, before Windows Error
// Reporting or a post-mortem debugger could copy its memory to a dump.
// What this Windows lacks or refuses is said once on standard error; none
// of it is fatal. A second call does nothing.
void KeepProcessPrivate();

// What korvan.exe gives the second process it starts as its first argument.
inline constexpr char kStartedPrivate[] = "--started-private";

// First thing in main, before Qt is made: a handle opened while the process
// was starting (Qt's DLLs load and run before main) keeps what it was
// granted, whatever DACL comes after. So the process that was started keeps
// itself private, holds nothing secret, and starts korvan.exe again with its
// own arguments after kStartedPrivate, a process and first thread that have
// their DACLs from creation and the same standard handles; it waits for it,
// sets status to its exit status and returns true: main returns status.
// In the second process (kStartedPrivate first), the argument is taken out
// of argv, the process kept private and false returned: the tool runs
// there. Started so by hand, it runs as the one process always did. If the
// second cannot be started, that is said on standard error and false is
// returned: the tool runs in this process.
bool RunAgainPrivately(int& argc, char** argv, int& status);

// A function of a system DLL already loaded (kernel32, ntdll) that an older
// Windows may lack, looked up by name: null where it is missing.
template <typename Function>
Function* SystemFunction(const wchar_t* module, const char* name) {
  const HMODULE loaded = GetModuleHandleW(module);
  const FARPROC found = loaded ? GetProcAddress(loaded, name) : nullptr;
  return reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(found));
}

// The operator: the user of this process's token, as SID bytes (empty if
// the token cannot be read).
const std::vector<unsigned char>& OperatorSid();
#endif
