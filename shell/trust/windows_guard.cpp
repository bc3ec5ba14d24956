// What keeps korvan.exe's memory from the operator's other programs: the
// start in a second process made private at creation, the process's and
// threads' DACLs, where DLLs may come from, and the crash that ends at once.
#include "shell/trust/windows_guard.h"

#ifdef _WIN32
#include <aclapi.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What the operator, and the owner through OWNER RIGHTS, may do to the
// tool's process and to its threads: wait for them, ask their name and
// times, and end the process. Of a thread also what it is (THREAD_QUERY_
// INFORMATION, which reads no register and no memory): Wine's drivers run
// as the operator, and open the thread that calls them so; refused, its
// mountmgr crashes at the tool's first look at a volume.
constexpr DWORD kOperatorProcessRights =
    SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE;
constexpr DWORD kOperatorThreadRights =
    SYNCHRONIZE | THREAD_QUERY_INFORMATION | THREAD_QUERY_LIMITED_INFORMATION;
// The token's default DACL is that of all the process makes without one, of
// any kind, where the same bits mean other rights: only SYNCHRONIZE and a
// thread's THREAD_QUERY_LIMITED_INFORMATION (of a process that would be
// PROCESS_SUSPEND_RESUME: the tool starts none once it runs; of a token,
// nothing).
constexpr DWORD kOperatorMadeRights = SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION;

LONG WINAPI EndAtOnce(EXCEPTION_POINTERS* exception) {
  TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

// The operator: the user of this process's token.
const std::vector<unsigned char>& OperatorSid() {
  static const std::vector<unsigned char> sid = [] {
    std::vector<unsigned char> result;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return result;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
      PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
      const auto* bytes = static_cast<const unsigned char*>(user);
      result.assign(bytes, bytes + GetLengthSid(user));
    }
    CloseHandle(token);
    return result;
  }();
  return sid;
}

namespace {

// A DACL in which OWNER RIGHTS and the operator may do operatorRights, and
// SYSTEM systemRights; LocalFree frees it. The OWNER RIGHTS entry takes the
// owner's implicit READ_CONTROL and WRITE_DAC away. Null, with the reason in
// *status, if it cannot be made.
PACL PrivateDacl(DWORD operatorRights, DWORD systemRights, DWORD* status) {
  const std::vector<unsigned char>& me = OperatorSid();
  unsigned char owner[SECURITY_MAX_SID_SIZE], system[SECURITY_MAX_SID_SIZE];
  DWORD ownerSize = sizeof owner, systemSize = sizeof system;
  if (me.empty() || !CreateWellKnownSid(WinCreatorOwnerRightsSid, nullptr, owner, &ownerSize) ||
      !CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize)) {
    *status = ERROR_INVALID_SID;
    return nullptr;
  }
  const struct {
    const unsigned char* sid;
    DWORD rights;
  } who[] = {{owner, operatorRights}, {me.data(), operatorRights}, {system, systemRights}};
  EXPLICIT_ACCESSW entries[3] = {};
  for (int i = 0; i < 3; ++i) {
    entries[i].grfAccessPermissions = who[i].rights;
    entries[i].grfAccessMode = SET_ACCESS;
    entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entries[i].Trustee.ptstrName = reinterpret_cast<LPWSTR>(const_cast<unsigned char*>(who[i].sid));
  }
  PACL dacl = nullptr;
  *status = SetEntriesInAclW(3, entries, nullptr, &dacl);
  return *status == ERROR_SUCCESS ? dacl : nullptr;
}

// Frees a DACL of PrivateDacl's when it goes.
struct OwnedDacl {
  PACL dacl = nullptr;
  OwnedDacl() = default;
  OwnedDacl(const OwnedDacl&) = delete;
  OwnedDacl& operator=(const OwnedDacl&) = delete;
  ~OwnedDacl() {
    if (dacl) LocalFree(dacl);
  }
};

// Once set, what each thread made later gives itself as it starts.
std::atomic<PSECURITY_DESCRIPTOR> laterThreads{nullptr};

// Windows gives a thread made without a DACL of its own the token's default;
// Wine gives it none. So each thread also gives itself its DACL first thing,
// where the loader calls the program's TLS callbacks for it.
void NTAPI KeepNewThreadPrivate(PVOID, DWORD reason, PVOID) {
  if (reason != DLL_THREAD_ATTACH) return;
  if (PSECURITY_DESCRIPTOR descriptor = laterThreads.load()) {
    SetKernelObjectSecurity(GetCurrentThread(), DACL_SECURITY_INFORMATION, descriptor);
  }
}

// Threads made from now on get their DACL: they give it themselves, and a
// DACL becomes the default of the process's token. (Not in the process that
// starts the second: the second's token, a copy of its, would be made with
// it, and the second refused its own TOKEN_QUERY.) Returns the first error.
DWORD KeepLaterThreadsPrivate() {
  DWORD status = ERROR_SUCCESS;
  // Kept for as long as the process lives.
  static SECURITY_DESCRIPTOR descriptor;
  static PACL threadDacl = PrivateDacl(kOperatorThreadRights, THREAD_ALL_ACCESS, &status);
  if (threadDacl && InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
      SetSecurityDescriptorDacl(&descriptor, TRUE, threadDacl, FALSE)) {
    laterThreads.store(&descriptor);
  } else if (status == ERROR_SUCCESS) {
    status = GetLastError();
  }

  DWORD made = ERROR_SUCCESS;
  OwnedDacl byDefault;
  byDefault.dacl = PrivateDacl(kOperatorMadeRights, GENERIC_ALL, &made);
  HANDLE token = nullptr;
  if (byDefault.dacl && OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_DEFAULT, &token)) {
    TOKEN_DEFAULT_DACL value{byDefault.dacl};
    if (!SetTokenInformation(token, TokenDefaultDacl, &value, sizeof value)) made = GetLastError();
    CloseHandle(token);
  } else if (made == ERROR_SUCCESS) {
    made = GetLastError();
  }
  return status != ERROR_SUCCESS ? status : made;
}

// The threads there are already: each is given the DACL, once.
DWORD KeepThreadsPrivate() {
  DWORD status = ERROR_SUCCESS;
  OwnedDacl made;
  made.dacl = PrivateDacl(kOperatorThreadRights, THREAD_ALL_ACCESS, &status);
  if (!made.dacl) return status;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return GetLastError();
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != GetCurrentProcessId()) continue;
    HANDLE thread = OpenThread(WRITE_DAC, FALSE, entry.th32ThreadID);
    if (!thread) {
      // Refused: the thread has a DACL of ours already, which takes WRITE_DAC
      // from its owner; or it has ended since the snapshot.
      const DWORD error = GetLastError();
      if (error != ERROR_ACCESS_DENIED && error != ERROR_INVALID_PARAMETER) status = error;
      continue;
    }
    const DWORD set = SetSecurityInfo(
        thread, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
        nullptr, nullptr, made.dacl, nullptr);
    if (set != ERROR_SUCCESS) status = set;
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
  return status;
}

DWORD KeepMemoryOfProcessPrivate() {
  DWORD status = ERROR_SUCCESS;
  OwnedDacl made;
  made.dacl = PrivateDacl(kOperatorProcessRights, PROCESS_ALL_ACCESS, &status);
  if (!made.dacl) return status;
  return SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT,
                         DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                         nullptr, made.dacl, nullptr);
}

// DLLs only from the program's folder and System32: not from the working
// folder or the PATH, nor from the network, nor files of low integrity; no
// AppInit DLLs, global hooks or other extension points; and a handle used
// wrongly ends the process. (Not win32k off, Microsoft-signed images only,
// dynamic code off or system fonts only: Qt's GUI needs them.)
void LoadOnlyTrustedImages(bool quiet) {
  using SetDefaultDllDirectoriesFunction = BOOL WINAPI(DWORD);
  using SetProcessMitigationPolicyFunction = BOOL WINAPI(PROCESS_MITIGATION_POLICY, PVOID, SIZE_T);
  const auto setDirectories =
      SystemFunction<SetDefaultDllDirectoriesFunction>(L"kernel32.dll", "SetDefaultDllDirectories");
  if (!setDirectories) {
    if (!quiet) {
      std::fputs(
          "korvan: warning: this Windows has no SetDefaultDllDirectories; DLLs may be loaded "
          "from the working folder and the PATH\n",
          stderr);
    }
  } else if (!setDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32) &&
             !quiet) {
    std::fprintf(stderr,
                 "korvan: warning: DLLs may be loaded from the working folder and the PATH "
                 "(SetDefaultDllDirectories: error %lu)\n",
                 GetLastError());
  }

  const auto setPolicy = SystemFunction<SetProcessMitigationPolicyFunction>(
      L"kernel32.dll", "SetProcessMitigationPolicy");
  if (!setPolicy) {
    if (!quiet) {
      std::fputs(
          "korvan: warning: this Windows has no SetProcessMitigationPolicy; images may be loaded "
          "from the network, extension points are on and handles are not checked\n",
          stderr);
    }
    return;
  }
  PROCESS_MITIGATION_IMAGE_LOAD_POLICY images{};
  images.NoRemoteImages = 1;
  images.NoLowMandatoryLabelImages = 1;
  images.PreferSystem32Images = 1;
  PROCESS_MITIGATION_EXTENSION_POINT_DISABLE_POLICY extensionPoints{};
  extensionPoints.DisableExtensionPoints = 1;
  PROCESS_MITIGATION_STRICT_HANDLE_CHECK_POLICY handles{};
  handles.RaiseExceptionOnInvalidHandleReference = 1;
  handles.HandleExceptionsPermanentlyEnabled = 1;
  const struct {
    PROCESS_MITIGATION_POLICY policy;
    void* value;
    SIZE_T size;
    const char* refused;  // the warning, with the error
  } policies[] = {
      {ProcessImageLoadPolicy, &images, sizeof images,
       "korvan: warning: images may be loaded from the network or of low integrity "
       "(SetProcessMitigationPolicy: error %lu)\n"},
      {ProcessExtensionPointDisablePolicy, &extensionPoints, sizeof extensionPoints,
       "korvan: warning: AppInit DLLs and global hooks may still be loaded "
       "(SetProcessMitigationPolicy: error %lu)\n"},
      {ProcessStrictHandleCheckPolicy, &handles, sizeof handles,
       "korvan: warning: handles used wrongly are not checked "
       "(SetProcessMitigationPolicy: error %lu)\n"},
  };
  for (const auto& p : policies) {
    if (!setPolicy(p.policy, p.value, p.size) && !quiet) {
      std::fprintf(stderr, p.refused, GetLastError());
    }
  }
}

// All of KeepProcessPrivate but the token's default DACL when laterThreads
// is false.
void KeepPrivate(bool quiet, bool laterThreads) {
  // No dialog, no report and no debugger: a crash ends the process here.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(EndAtOnce);

  // What could not be kept private is said, unless quiet.
  const auto warn = [quiet](DWORD status, const char* what) {
    if (status != ERROR_SUCCESS && !quiet) {
      std::fprintf(stderr, "korvan: warning: other programs of yours may %s (error %lu)\n", what,
                   status);
    }
  };
  // The default first, before other threads are made; then those there are.
  warn(laterThreads ? KeepLaterThreadsPrivate() : ERROR_SUCCESS, "open the threads the tool makes");
  warn(KeepThreadsPrivate(), "open the tool's threads");
  warn(KeepMemoryOfProcessPrivate(), "read the tool's memory");
  LoadOnlyTrustedImages(quiet);
}

// The command line of the second: the program, kStartedPrivate, then what
// followed the program's name on this one's, as it stands.
std::wstring SecondCommandLine(const std::wstring& program) {
  const wchar_t* line = GetCommandLineW();
  // The program's name ends at the first blank outside quotes, as the C
  // runtime reads argv[0].
  bool quoted = false;
  for (; *line && (quoted || (*line != L' ' && *line != L'\t')); ++line) {
    if (*line == L'"') quoted = !quoted;
  }
  std::wstring command = L"\"" + program + L"\" ";
  for (const char* c = kStartedPrivate; *c; ++c) command += static_cast<wchar_t>(*c);
  return command + line;
}

// An inheritable copy of a standard handle, for the second; null if there is
// none.
HANDLE InheritableStandardHandle(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  HANDLE copy = nullptr;
  if (handle && handle != INVALID_HANDLE_VALUE &&
      !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    copy = nullptr;
  }
  return copy;
}

// Starts the second process, private from its creation; returns a handle
// that may only wait for it and read its exit status, or null with the
// reason in *error.
HANDLE StartSecond(DWORD* error) {
  std::wstring program(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    if (n == 0) {
      *error = GetLastError();
      return nullptr;
    }
    if (n < program.size()) {
      program.resize(n);
      break;
    }
    program.resize(program.size() * 2);
  }
  std::wstring command = SecondCommandLine(program);

  OwnedDacl processDacl, threadDacl;
  processDacl.dacl = PrivateDacl(kOperatorProcessRights, PROCESS_ALL_ACCESS, error);
  if (!processDacl.dacl) return nullptr;
  threadDacl.dacl = PrivateDacl(kOperatorThreadRights, THREAD_ALL_ACCESS, error);
  if (!threadDacl.dacl) return nullptr;
  SECURITY_DESCRIPTOR processDescriptor, threadDescriptor;
  if (!InitializeSecurityDescriptor(&processDescriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&processDescriptor, TRUE, processDacl.dacl, FALSE) ||
      !InitializeSecurityDescriptor(&threadDescriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&threadDescriptor, TRUE, threadDacl.dacl, FALSE)) {
    *error = GetLastError();
    return nullptr;
  }
  SECURITY_ATTRIBUTES processAttributes{sizeof processAttributes, &processDescriptor, FALSE};
  SECURITY_ATTRIBUTES threadAttributes{sizeof threadAttributes, &threadDescriptor, FALSE};

  // Shown as this one was asked to show, and named as its shortcut; its
  // standard handles are this one's, so that its standard error reaches
  // whoever reads this one's.
  STARTUPINFOW mine{};
  mine.cb = sizeof mine;
  GetStartupInfoW(&mine);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags =
      STARTF_USESTDHANDLES |
      (mine.dwFlags & (STARTF_USESHOWWINDOW | STARTF_TITLEISLINKNAME | STARTF_TITLEISAPPID));
  startup.wShowWindow = mine.wShowWindow;
  startup.lpTitle = mine.lpTitle;
  startup.hStdInput = InheritableStandardHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = InheritableStandardHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = InheritableStandardHandle(STD_ERROR_HANDLE);

  PROCESS_INFORMATION second{};
  const BOOL started =
      CreateProcessW(program.c_str(), command.data(), &processAttributes, &threadAttributes, TRUE,
                     0, nullptr, nullptr, &startup, &second);
  *error = started ? ERROR_SUCCESS : GetLastError();
  for (HANDLE copy : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (copy) CloseHandle(copy);
  }
  if (!started) return nullptr;
  CloseHandle(second.hThread);
  // The handle CreateProcess gives may do all to the second: this process
  // keeps one that may only wait.
  HANDLE waitable = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), second.hProcess, GetCurrentProcess(), &waitable,
                      SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0)) {
    CloseHandle(second.hProcess);
    return waitable;
  }
  return second.hProcess;
}

}  // namespace

// The loader calls the callbacks in the sections .CRT$XLB to .CRT$XLY of
// the program's TLS directory (mingw-w64's tlssup) for each thread made.
extern "C" {
__attribute__((section(".CRT$XLK"), used)) const PIMAGE_TLS_CALLBACK korvanKeepNewThreadPrivate =
    KeepNewThreadPrivate;
}

void KeepProcessPrivate() {
  static bool kept = false;
  if (kept) return;
  kept = true;
  KeepPrivate(false, true);
}

bool RunAgainPrivately(int& argc, char** argv, int& status) {
  if (argc > 1 && std::strcmp(argv[1], kStartedPrivate) == 0) {
    // argv[argc] is null, and comes along.
    for (int i = 1; i < argc; ++i) argv[i] = argv[i + 1];
    --argc;
    KeepProcessPrivate();
    return false;
  }
  // What this Windows lacks the second says; this one keeps quiet.
  KeepPrivate(true, false);
  DWORD error = ERROR_SUCCESS;
  const HANDLE second = StartSecond(&error);
  if (!second) {
    std::fprintf(stderr,
                 "korvan: warning: the tool runs in the process you started, which other "
                 "programs of yours may have opened before it was kept private (error %lu)\n",
                 error);
    return false;
  }
  DWORD code = 1;
  if (WaitForSingleObject(second, INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(second, &code)) {
    std::fprintf(stderr, "korvan: the tool's exit status cannot be read (error %lu)\n",
                 GetLastError());
    code = 1;
  }
  CloseHandle(second);
  status = static_cast<int>(code);
  return true;
}
#endif
