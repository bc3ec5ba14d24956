#include "des/secret/secret_page.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

struct Page {
  void* base;
  std::size_t size;
};

[[noreturn]] void CannotMap(const char* why) {
  std::fprintf(stderr, "korvan: cannot map a page for the key: %s\n", why);
  std::abort();
}

// Swap is the one way out that locking closes; the tool still works without
// it, so the operator is told and it goes on.
void CannotLock(const char* why) {
  std::fprintf(stderr,
               "korvan: warning: the key's memory cannot be locked (%s); it may be written to "
               "swap\n",
               why);
}

#ifdef _WIN32
Page MapPage() {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const std::size_t size = system.dwPageSize;
  if (size < sizeof(SecretSlots)) CannotMap("page too small");
  void* base = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (base == nullptr) CannotMap("VirtualAlloc failed");
  if (!VirtualLock(base, size)) {
    char why[48];
    std::snprintf(why, sizeof why, "VirtualLock error %lu", GetLastError());
    CannotLock(why);
  }
  // Left out of any report Windows Error Reporting makes, should a fault get
  // past the tool's own ending (Windows 10 and later; elsewhere there is no
  // such call, and the ending alone stands).
  using Exclude = HRESULT(WINAPI*)(const void*, DWORD);
  if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
    if (const auto exclude = reinterpret_cast<Exclude>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "WerRegisterExcludedMemoryBlock")))) {
      (void)exclude(base, static_cast<DWORD>(size));
    }
  }
  return {base, size};
}
#else
Page MapPage() {
  const long pageSize = sysconf(_SC_PAGESIZE);
  const std::size_t size = pageSize > 0 ? static_cast<std::size_t>(pageSize) : 4096;
  if (size < sizeof(SecretSlots)) CannotMap("page too small");
  void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) CannotMap(std::strerror(errno));
  // One page, not mlockall: an operator who is not root may lock only a few
  // MiB, far less than the toolkit maps.
  if (mlock(base, size) != 0) CannotLock(std::strerror(errno));
#ifdef MADV_DONTDUMP
  // The process is non-dumpable already; this also holds if that is undone.
  (void)madvise(base, size, MADV_DONTDUMP);
#endif
  return {base, size};
}
#endif

const Page& ThePage() {
  static const Page page = [] {
    const Page mapped = MapPage();
    ::new (mapped.base) SecretSlots{};
    return mapped;
  }();
  return page;
}

}  // namespace

SecretSlots& Secrets() { return *static_cast<SecretSlots*>(ThePage().base); }

SecretPageBytes SecretPageView() {
  const Page& page = ThePage();
  return {static_cast<const unsigned char*>(page.base), page.size};
}
