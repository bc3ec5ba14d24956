/*
 * Gives the running process a DACL of two entries, the operator's and SYSTEM's, and ends it on an
 * unhandled exception. KeepProcessPrivate builds the operator's entry from OperatorSid, which the
 * file trust checks also use. If a step towards the DACL fails, a warning goes to stderr and the
 * process runs on.
 */
#include "shell/windows_guard.h"

#ifdef _WIN32
#include <aclapi.h>

#include <cstdio>
#include <vector>

namespace {

LONG WINAPI EndAtOnce(EXCEPTION_POINTERS* exception) {
  // The exception's code becomes the exit code, such as 0xC0000005 for an access violation.
  TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

// The operator: the user of this process's token.
const std::vector<unsigned char>& OperatorSid() {
  // Worked out on the first call only, so an empty result from a failure is kept too.
  static const std::vector<unsigned char> sid = [] {
    std::vector<unsigned char> result;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return result;
    DWORD size = 0;
    // With no buffer this call fails but sets size to the bytes needed.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
      PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
      const auto* bytes = static_cast<const unsigned char*>(user);
      // Copied because user points into buffer, which is gone after the return.
      result.assign(bytes, bytes + GetLengthSid(user));
    }
    CloseHandle(token);
    return result;
  }();
  return sid;
}

void KeepProcessPrivate() {
  // No dialog, no report and no debugger: a crash ends the process here.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(EndAtOnce);

  const std::vector<unsigned char>& me = OperatorSid();
  unsigned char system[SECURITY_MAX_SID_SIZE];
  DWORD systemSize = sizeof system;
  PACL dacl = nullptr;
  // Starts as an error so that a SID that cannot be had skips SetSecurityInfo and reaches the
  // warning.
  DWORD status = ERROR_INVALID_SID;
  if (!me.empty() && CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize)) {
    EXPLICIT_ACCESSW entries[2] = {};
    entries[0].grfAccessPermissions =
        SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE;
    entries[0].Trustee.ptstrName = reinterpret_cast<LPWSTR>(const_cast<unsigned char*>(me.data()));
    entries[1].grfAccessPermissions = PROCESS_ALL_ACCESS;
    entries[1].Trustee.ptstrName = reinterpret_cast<LPWSTR>(system);
    for (EXPLICIT_ACCESSW& entry : entries) {
      entry.grfAccessMode = SET_ACCESS;
      entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    }
    // With no old ACL to merge, the new one holds these two entries alone.
    status = SetEntriesInAclW(2, entries, nullptr, &dacl);
  }
  if (status == ERROR_SUCCESS) {
    // PROTECTED keeps inheritable entries from being added to the DACL.
    status = SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT,
                             DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                             nullptr, nullptr, dacl, nullptr);
  }
  if (dacl) LocalFree(dacl);
  if (status != ERROR_SUCCESS) {
    std::fprintf(stderr,
                 "korvan: warning: other programs of yours may read the tool's memory (error "
                 "%lu)\n",
                 status);
  }
}
#endif
