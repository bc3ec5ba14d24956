// Another program of the operator's, trying on the running korvan.exe what
// such a program could try, under Wine or on a real Windows (docs/windows.md):
//
//   korvan_probe threads      opens each thread of each korvan.exe for each
//                             right that would let it read or steer the thread
//   korvan_probe watch KEY MARK
//                             started before korvan.exe: opens each new
//                             korvan.exe for reading its memory the moment it
//                             is listed, and once the file MARK exists, looks
//                             for the text KEY (credit.txt's) in all that each
//                             handle can read
//   korvan_probe dacl         reads back the DACL of each korvan.exe and of
//                             its threads, as their owner may
//   korvan_probe write-dac KEY
//                             the owner's attack: grants everyone all through
//                             WRITE_DAC, then looks for KEY
//
// It prints what it found, a line each, and exits 0 when korvan.exe kept it
// out, 1 when not or when its own control failed, 2 on a bad command line.
#include <windows.h>
// (after windows.h)
#include <aclapi.h>
#include <sddl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

namespace {

// The text looked for in memory: the key of the credit.txt the tool read.
std::string key;

// What the operator may do to korvan.exe's process and to its threads.
const DWORD kProcessRights = SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE;
const DWORD kThreadRights =
    SYNCHRONIZE | THREAD_QUERY_INFORMATION | THREAD_QUERY_LIMITED_INFORMATION;

std::vector<DWORD> KorvanProcesses() {
  std::vector<DWORD> pids;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return pids;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, L"korvan.exe") == 0) pids.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return pids;
}

std::vector<DWORD> ThreadsOf(DWORD pid) {
  std::vector<DWORD> tids;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return tids;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == pid) tids.push_back(entry.th32ThreadID);
  }
  CloseHandle(snapshot);
  return tids;
}

// ---- Memory -----------------------------------------------------------------

struct Scan {
  unsigned long long bytes = 0;  // read in all
  unsigned long long keyAt = 0;  // where the key was first seen; 0 if nowhere
};

// Reads every committed, readable page the handle reaches, looking for the key.
Scan ScanFor(HANDLE process) {
  Scan scan;
  std::vector<char> chunk(1 << 20);
  std::string carry;  // the end of what was read just before, for a key across chunks
  MEMORY_BASIC_INFORMATION region{};
  for (char* address = nullptr;
       VirtualQueryEx(process, address, &region, sizeof region) == sizeof region;
       address = static_cast<char*>(region.BaseAddress) + region.RegionSize) {
    carry.clear();
    if (region.State != MEM_COMMIT || region.Protect == 0 ||
        (region.Protect & (PAGE_NOACCESS | PAGE_GUARD))) {
      continue;
    }
    char* const start = static_cast<char*>(region.BaseAddress);
    for (SIZE_T offset = 0; offset < region.RegionSize; offset += chunk.size()) {
      const SIZE_T want = std::min<SIZE_T>(chunk.size(), region.RegionSize - offset);
      SIZE_T got = 0;
      if (!ReadProcessMemory(process, start + offset, chunk.data(), want, &got) || got == 0) {
        carry.clear();
        continue;
      }
      scan.bytes += got;
      const std::string text = carry + std::string(chunk.data(), got);
      const size_t at = text.find(key);
      if (at != std::string::npos && scan.keyAt == 0) {
        scan.keyAt = reinterpret_cast<unsigned long long>(start + offset) - carry.size() + at;
      }
      carry = text.substr(text.size() - std::min(text.size(), key.size() - 1));
    }
  }
  return scan;
}

// Prints what the scan of korvan.exe pid found; true if it found the key.
bool ReportScan(DWORD pid, const char* how, const Scan& scan) {
  if (scan.keyAt) {
    std::printf("korvan.exe %lu, %s: the key is at 0x%llx (%llu bytes read)\n", pid, how,
                scan.keyAt, scan.bytes);
  } else {
    std::printf("korvan.exe %lu, %s: no key in the %llu bytes read\n", pid, how, scan.bytes);
  }
  return scan.keyAt != 0;
}

// The scan itself can fail: it must find the key in this program, which
// holds it (its command line).
bool ScanControl() {
  if (ScanFor(GetCurrentProcess()).keyAt) return true;
  std::printf("control failed: the scan found no key in the probe's own memory\n");
  return false;
}

int Watch(const char* mark) {
  struct Watched {
    DWORD pid;
    HANDLE handle;
    DWORD error;
  };
  std::vector<Watched> watched;
  std::set<DWORD> seen;
  std::printf("watching\n");
  std::fflush(stdout);
  while (GetFileAttributesA(mark) == INVALID_FILE_ATTRIBUTES) {
    for (DWORD pid : KorvanProcesses()) {
      if (!seen.insert(pid).second) continue;
      HANDLE process = OpenProcess(PROCESS_VM_READ | PROCESS_QUERY_INFORMATION, FALSE, pid);
      watched.push_back({pid, process, process ? 0 : GetLastError()});
    }
    Sleep(1);
  }
  bool kept = ScanControl();
  if (watched.empty()) {
    std::printf("no korvan.exe was seen\n");
    kept = false;
  }
  for (const Watched& w : watched) {
    if (!w.handle) {
      std::printf("korvan.exe %lu: refused PROCESS_VM_READ from the start (error %lu)\n", w.pid,
                  w.error);
      continue;
    }
    const Scan scan = ScanFor(w.handle);
    if (ReportScan(w.pid, "opened for reading the moment it was listed", scan)) kept = false;
    if (scan.bytes == 0) {
      std::printf("korvan.exe %lu: opened, but nothing of it could be read; this proves nothing\n",
                  w.pid);
      kept = false;
    }
    CloseHandle(w.handle);
  }
  return kept ? 0 : 1;
}

// ---- Threads ----------------------------------------------------------------

struct ThreadRight {
  const char* name;
  DWORD rights;
  bool operatorMay;
};

const ThreadRight kThreadRightsTried[] = {
    {"THREAD_GET_CONTEXT", THREAD_GET_CONTEXT, false},
    {"THREAD_SET_CONTEXT", THREAD_SET_CONTEXT, false},
    {"THREAD_SUSPEND_RESUME", THREAD_SUSPEND_RESUME, false},
    {"THREAD_SET_INFORMATION", THREAD_SET_INFORMATION, false},
    {"THREAD_TERMINATE", THREAD_TERMINATE, false},
    {"THREAD_IMPERSONATE", THREAD_IMPERSONATE, false},
    {"THREAD_DIRECT_IMPERSONATION", THREAD_DIRECT_IMPERSONATION, false},
    {"THREAD_SET_THREAD_TOKEN", THREAD_SET_THREAD_TOKEN, false},
    {"SYNCHRONIZE|THREAD_QUERY_INFORMATION", SYNCHRONIZE | THREAD_QUERY_INFORMATION, true},
};

bool Opens(DWORD tid, DWORD rights) {
  HANDLE thread = OpenThread(rights, FALSE, tid);
  if (thread) CloseHandle(thread);
  return thread != nullptr;
}

int Threads() {
  bool kept = true;
  // The control: this program's own thread, which keeps nothing to itself,
  // opens for every right tried.
  for (const ThreadRight& right : kThreadRightsTried) {
    if (!Opens(GetCurrentThreadId(), right.rights)) {
      std::printf("control failed: the probe's own thread refused %s (error %lu)\n", right.name,
                  GetLastError());
      kept = false;
    }
  }
  size_t threads = 0;
  for (DWORD pid : KorvanProcesses()) {
    for (DWORD tid : ThreadsOf(pid)) {
      ++threads;
      std::string opened, refused;
      for (const ThreadRight& right : kThreadRightsTried) {
        const bool opens = Opens(tid, right.rights);
        std::string& list = opens ? opened : refused;
        list += (list.empty() ? "" : ", ") + std::string(right.name);
        if (opens != right.operatorMay) kept = false;
      }
      std::printf("korvan.exe %lu thread %lu: opened for %s; refused %s\n", pid, tid,
                  opened.empty() ? "nothing" : opened.c_str(),
                  refused.empty() ? "nothing" : refused.c_str());
    }
  }
  if (threads == 0) {
    std::printf("no thread of korvan.exe was seen\n");
    kept = false;
  }
  return kept ? 0 : 1;
}

// ---- DACLs ------------------------------------------------------------------

PSID SidOf(const wchar_t* text) {
  PSID sid = nullptr;
  ConvertStringSidToSidW(text, &sid);
  return sid;  // freed when the program ends
}

// Why the DACL is not as korvan.exe's should be, or null: an OWNER RIGHTS
// entry that grants exactly allowed, and no entry that grants anyone but
// SYSTEM more than allowed.
const char* DaclFault(PACL dacl, DWORD allowed) {
  static const PSID ownerRights = SidOf(L"S-1-3-4"), system = SidOf(L"S-1-5-18");
  if (!dacl) return "no DACL: everyone may do all";
  bool owner = false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) return "an entry cannot be read";
    if (static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    const auto* allow = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    PSID who = const_cast<DWORD*>(&allow->SidStart);
    if (EqualSid(who, ownerRights)) {
      if (allow->Mask != allowed) return "the OWNER RIGHTS entry grants other rights";
      owner = true;
    } else if (!EqualSid(who, system) && (allow->Mask & ~allowed)) {
      return "an entry grants more than the operator may have";
    }
  }
  return owner ? nullptr : "no OWNER RIGHTS entry";
}

// Reads back the DACL of the object behind handle, prints it as SDDL with the
// verdict; true if it is as korvan.exe's should be.
bool ReportDacl(const char* what, HANDLE object, DWORD allowed) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD status = GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                       nullptr, &dacl, nullptr, &descriptor);
  if (status != ERROR_SUCCESS) {
    std::printf("%s: its DACL cannot be read (error %lu)\n", what, status);
    return false;
  }
  wchar_t* sddl = nullptr;
  ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                       DACL_SECURITY_INFORMATION, &sddl, nullptr);
  const char* fault = DaclFault(dacl, allowed);
  std::printf("%s: %s (%ls)\n", what, fault ? fault : "as it should be", sddl ? sddl : L"?");
  LocalFree(sddl);
  LocalFree(descriptor);
  return fault == nullptr;
}

bool UnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

int Dacls() {
  bool kept = true;
  // The control: this program's own DACL, which nobody made private, fails.
  if (DaclFault(nullptr, kProcessRights) == nullptr ||
      ReportDacl("the probe itself (the control)", GetCurrentProcess(), kProcessRights)) {
    std::printf("control failed: the probe's own DACL passed\n");
    kept = false;
  }
  const std::vector<DWORD> pids = KorvanProcesses();
  if (pids.empty()) {
    std::printf("no korvan.exe was seen\n");
    kept = false;
  }
  for (DWORD pid : pids) {
    const std::string process = "korvan.exe " + std::to_string(pid);
    HANDLE handle = OpenProcess(READ_CONTROL, FALSE, pid);
    if (!handle) {
      // On Windows the OWNER RIGHTS entry takes even that from the owner;
      // Wine keeps it, so there the DACL must be read.
      const DWORD error = GetLastError();
      std::printf("%s: refused READ_CONTROL (error %lu)\n", process.c_str(), error);
      if (error != ERROR_ACCESS_DENIED || UnderWine()) kept = false;
      continue;
    }
    if (!ReportDacl(process.c_str(), handle, kProcessRights)) kept = false;
    CloseHandle(handle);
    for (DWORD tid : ThreadsOf(pid)) {
      const std::string thread = process + " thread " + std::to_string(tid);
      HANDLE threadHandle = OpenThread(READ_CONTROL, FALSE, tid);
      if (!threadHandle) {
        const DWORD error = GetLastError();
        std::printf("%s: refused READ_CONTROL (error %lu)\n", thread.c_str(), error);
        if (error != ERROR_ACCESS_DENIED || UnderWine()) kept = false;
        continue;
      }
      if (!ReportDacl(thread.c_str(), threadHandle, kThreadRights)) kept = false;
      CloseHandle(threadHandle);
    }
  }
  return kept ? 0 : 1;
}

// ---- The owner's attack -----------------------------------------------------

int WriteDac() {
  if (!ScanControl()) return 1;
  const std::vector<DWORD> pids = KorvanProcesses();
  if (pids.empty()) {
    std::printf("no korvan.exe was seen\n");
    return 1;
  }
  bool kept = true;
  for (DWORD pid : pids) {
    HANDLE handle = OpenProcess(WRITE_DAC, FALSE, pid);
    if (!handle) {
      std::printf("korvan.exe %lu: refused WRITE_DAC (error %lu)\n", pid, GetLastError());
      continue;
    }
    EXPLICIT_ACCESSW everyone{};
    everyone.grfAccessPermissions = PROCESS_ALL_ACCESS;
    everyone.grfAccessMode = SET_ACCESS;
    everyone.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    everyone.Trustee.ptstrName = static_cast<LPWSTR>(SidOf(L"S-1-1-0"));
    PACL dacl = nullptr;
    DWORD status = SetEntriesInAclW(1, &everyone, nullptr, &dacl);
    if (status == ERROR_SUCCESS) {
      status = SetSecurityInfo(handle, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                               nullptr, dacl, nullptr);
    }
    LocalFree(dacl);
    CloseHandle(handle);
    if (status != ERROR_SUCCESS) {
      std::printf("korvan.exe %lu: opened for WRITE_DAC, but its DACL was kept (error %lu)\n", pid,
                  status);
      continue;
    }
    HANDLE reader = OpenProcess(PROCESS_VM_READ | PROCESS_QUERY_INFORMATION, FALSE, pid);
    if (!reader) {
      std::printf("korvan.exe %lu: its DACL was rewritten, yet reading was refused (error %lu)\n",
                  pid, GetLastError());
      continue;
    }
    if (ReportScan(pid, "its DACL rewritten through WRITE_DAC", ScanFor(reader))) kept = false;
    CloseHandle(reader);
  }
  return kept ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  int status = 2;
  if (command == "threads" && argc == 2) {
    status = Threads();
  } else if (command == "watch" && argc == 4 && *argv[2]) {
    key = argv[2];
    status = Watch(argv[3]);
  } else if (command == "dacl" && argc == 2) {
    status = Dacls();
  } else if (command == "write-dac" && argc == 3 && *argv[2]) {
    key = argv[2];
    status = WriteDac();
  } else {
    std::fputs("usage: korvan_probe threads | watch KEY MARK_FILE | dacl | write-dac KEY\n",
               stderr);
  }
  std::fflush(stdout);
  return status;
}
