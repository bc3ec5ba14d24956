/*
 * Reads a whole panel file into memory through a single open handle, so the bytes handed back come
 * from the very file OpenTrustedFile accepted, even if the path is replaced meanwhile.
 */
#include "shell/panel_file.h"

#include <QFile>
#include <QString>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "shell/trusted_file.h"
#include "shell/windows_guard.h"

namespace {

// The tool's own panel is a few kilobytes.
constexpr qint64 kMaxPanelBytes = 256 * 1024;

}  // namespace

bool ReadTrustedPanelFile(const QString& path, QByteArray* bytes) {
  bytes->clear();
#ifdef _WIN32
  const char* reason = nullptr;
  HANDLE file = OpenTrustedFile(reinterpret_cast<const wchar_t*>(path.utf16()), &reason);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  for (;;) {
    char chunk[8192];
    DWORD n = 0;
    // Tested before the append: a total of 262,144 bytes still passes, one more refuses the file.
    if (!ReadFile(file, chunk, sizeof chunk, &n, nullptr) || bytes->size() + n > kMaxPanelBytes) {
      ok = false;
      break;
    }
    if (n == 0) break;
    bytes->append(chunk, static_cast<int>(n));
  }
  CloseHandle(file);
  if (!ok) bytes->clear();
  return ok;
#else
  const QByteArray name = QFile::encodeName(path);
  struct stat info {};
  const char* reason = nullptr;
  const int fd = OpenTrustedFile(name.constData(), &info, &reason);
  if (fd < 0) return false;
  // Refuses early by the reported size; the loop counts again because the file can grow after
  // that.
  bool ok = info.st_size <= kMaxPanelBytes;
  if (ok) {
    char chunk[8192];
    for (;;) {
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n < 0 || bytes->size() + n > kMaxPanelBytes) {
        ok = false;
        break;
      }
      if (n == 0) break;
      bytes->append(chunk, static_cast<int>(n));
    }
  }
  close(fd);
  // A read that fails midway leaves no partial panel behind, only false and empty bytes.
  if (!ok) bytes->clear();
  return ok;
#endif
}
