// Reading the panel file once, bounded, from a place no one else can have
// changed: by descriptor on Linux, by handle on Windows; what it may hold is
// the builder's to judge.
#include "shell/panel/panel_file.h"

#include <QFile>
#include <QString>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "shell/panel/panel_builder.h"
#include "shell/trust/trusted_file.h"
#include "shell/trust/windows_trust.h"

namespace {

// The whole file through read(chunk, size), which gives the bytes it read, 0
// at the end or less on failure; nothing, and false, past the bound.
template <typename Read>
bool ReadBounded(Read read, QByteArray* bytes) {
  char chunk[8192];
  for (;;) {
    const long long n = read(chunk, sizeof chunk);
    if (n < 0 || bytes->size() + n > kMaxPanelBytes) {
      bytes->clear();
      return false;
    }
    if (n == 0) return true;
    bytes->append(chunk, static_cast<int>(n));
  }
}

}  // namespace

bool ReadTrustedPanelFile(const QString& path, QByteArray* bytes, QString* why) {
  bytes->clear();
  const char* reason = nullptr;
  const auto refuse = [&](const char* what) {
    if (why) *why = QString::fromUtf8(what);
    return false;
  };
#ifdef _WIN32
  HANDLE file = OpenTrustedFile(reinterpret_cast<const wchar_t*>(path.utf16()), &reason);
  if (file == INVALID_HANDLE_VALUE) return refuse(reason);
  const bool ok = ReadBounded(
      [file](char* chunk, DWORD size) -> long long {
        DWORD n = 0;
        return ReadFile(file, chunk, size, &n, nullptr) ? n : -1;
      },
      bytes);
  CloseHandle(file);
#else
  const QByteArray name = QFile::encodeName(path);
  struct stat info {};
  const int fd = OpenTrustedFile(name.constData(), &info, &reason);
  if (fd < 0) return refuse(reason);
  const bool ok = info.st_size <= kMaxPanelBytes &&
                  ReadBounded([fd](char* chunk,
                                   std::size_t size) -> long long { return read(fd, chunk, size); },
                              bytes);
  close(fd);
#endif
  return ok || refuse("unreadable, or larger than any panel");
}
