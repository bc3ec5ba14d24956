// What the tests read of the secret page: the bytes left in it, and on
// Linux the kernel's flags of the mapping that holds an address.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "des/secret/secret_page.h"

#ifdef __linux__
#include <linux/capability.h>
#include <sys/resource.h>

#include <fstream>
#include <sstream>
#endif

namespace korvan::secret_page_test {

// The page's nonzero bytes outside [keepBegin, keepBegin + keepSize), as
// "offset=value" items; empty when nothing is left there.
inline std::string LeftInPage(std::size_t keepBegin = 0, std::size_t keepSize = 0) {
  const SecretPageBytes page = SecretPageView();
  std::string left;
  for (std::size_t i = 0; i < page.size; ++i) {
    if (i >= keepBegin && i < keepBegin + keepSize) continue;
    if (page.data[i] == 0) continue;
    char item[40];
    std::snprintf(item, sizeof item, " %zu=%02X", i, page.data[i]);
    left += item;
  }
  return left;
}

// The offset of a slot from the start of the page.
inline std::size_t OffsetInPage(const void* slot) {
  return static_cast<std::size_t>(static_cast<const unsigned char*>(slot) - SecretPageView().data);
}

inline bool InPage(const void* address, std::size_t size) {
  const SecretPageBytes page = SecretPageView();
  const auto* p = static_cast<const unsigned char*>(address);
  return p >= page.data && p + size <= page.data + page.size;
}

// A build with AddressSanitizer: its mlock does nothing (and says it did), so
// nothing is locked, and its allocator keeps freed blocks apart.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

#ifdef __linux__
// The mapping of /proc/self/smaps that holds `address`: its heading line and
// the words of its VmFlags line. Empty heading when no mapping holds it.
struct Mapping {
  std::string heading;  // start-end perms offset device inode [path]
  std::string vmFlags;  // " rd wr ... " with a space at either end
  bool HasFlag(const std::string& flag) const {
    return vmFlags.find(" " + flag + " ") != std::string::npos;
  }
};

inline Mapping MappingOf(const void* address) {
  const auto at = reinterpret_cast<unsigned long>(address);
  std::ifstream smaps("/proc/self/smaps");
  Mapping found;
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long start = 0, end = 0;
    char dash = 0;
    std::istringstream words(line);
    // A heading starts with "start-end" in hex; field lines with a name and ':'.
    if (line.find(':') > line.find(' ') && (words >> std::hex >> start >> dash >> end) &&
        dash == '-') {
      if (inside) break;
      inside = at >= start && at < end;
      if (inside) found.heading = line;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      found.vmFlags = line.substr(8) + " ";
    }
  }
  return found;
}

// Whether this process may lock a page: CAP_IPC_LOCK, or a lock limit of one
// page at least.
inline bool MayLockAPage() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("CapEff:", 0) == 0) {
      const unsigned long long caps = std::stoull(line.substr(7), nullptr, 16);
      if (caps & (1ull << CAP_IPC_LOCK)) return true;
    }
  }
  rlimit limit{};
  getrlimit(RLIMIT_MEMLOCK, &limit);
  return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= SecretPageView().size;
}
#endif

}  // namespace korvan::secret_page_test
