// Start-up: the one floor of shell/ that binds card/ and account/.
#include "shell/app.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "account/handlers.h"
#include "card/inquiry.h"
#include "card/reader.h"
#include "shell/globals.h"
#include "shell/panel/panel.h"
#include "shell/report.h"
#include "shell/trust/trusted_file.h"
#include "shell/trust/windows_guard.h"
#include "shell/trust/windows_trust.h"

namespace {

// The box says "Missing credit.txt", as operators and scripts know it; the
// line on standard error says why, and so does the box under its text, with
// the folder it looked in and, if there is no file, what it must hold.
[[noreturn]] void KeyFileUnreadable(const char* reason) {
  std::fprintf(stderr, "korvan: credit.txt: %s\n", reason);
  char folder[1024] = "";
  if (!getcwd(folder, sizeof folder)) std::strcpy(folder, "the working folder");
  char detail[1400];
  if (std::strcmp(reason, std::strerror(ENOENT)) == 0) {
    std::snprintf(detail, sizeof detail,
                  "No credit.txt in %s. It must hold the credit key: sixteen upper-case "
                  "hexadecimal digits.",
                  folder);
  } else {
    std::snprintf(detail, sizeof detail, "credit.txt in %s: %s", folder, reason);
  }
  SetPopupDetail(detail);
  ReportFatal("Missing credit.txt");
}

}  // namespace

void KeepMemoryPrivate() {
#ifdef _WIN32
  KeepProcessPrivate();
#else
  const rlimit noCoreFile{0, 0};
  setrlimit(RLIMIT_CORE, &noCoreFile);
#endif
#ifdef __linux__
  // Also keeps other processes of the same user from reading this one's
  // memory (ptrace, /proc/PID/mem).
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

void ReadKeyText() {
#ifdef _WIN32
  const char* reason = nullptr;
  HANDLE file = OpenTrustedFile(L"credit.txt", &reason);
  if (file == INVALID_HANDLE_VALUE) KeyFileUnreadable(reason);
  if (OthersMayRead(file)) {
    std::fputs(
        "korvan: warning: credit.txt can be read by others than its owner; "
        "icacls credit.txt /inheritance:r /grant:r %USERNAME%:F\n",
        stderr);
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY);
  if (fd < 0) {
    CloseHandle(file);
    KeyFileUnreadable(std::strerror(errno));
  }
  F = _fdopen(fd, "r");
  if (!F) {
    _close(fd);
    KeyFileUnreadable(std::strerror(errno));
  }
#else
  struct stat info {};
  const char* reason = nullptr;
  const int fd = OpenTrustedFile("credit.txt", &info, &reason);
  if (fd < 0) KeyFileUnreadable(reason);
  if (info.st_mode & (S_IRGRP | S_IROTH)) {
    std::fputs(
        "korvan: warning: credit.txt can be read by others than its owner; "
        "chmod 600 credit.txt\n",
        stderr);
  }
  F = fdopen(fd, "r");
  if (!F) {
    close(fd);
    KeyFileUnreadable(std::strerror(errno));
  }
#endif
  // The width keeps the read inside credit; an unreadable or empty file
  // leaves it zero-filled, and the tool starts all the same.
  static_assert(kCreditCapacity == 17, "the scan width below must be kCreditCapacity - 1");
  // The stream reads through a buffer in the secret page, not one of stdio's
  // on the heap, and the buffer is wiped once the file is closed.
  (void)std::setvbuf(F, keyFileBuffer, _IOFBF, sizeof keyFileBuffer);
  (void)std::fscanf(F, "%16s", credit);
  std::fclose(F);
  F = nullptr;
  Wipe(keyFileBuffer, sizeof keyFileBuffer);
}

int KorvanMain() {
  KeepMemoryPrivate();
  ReadKeyText();

  handle = LoadKorvanPanel();
  if (handle < 0) SetPopupDetail(PanelLoadReason());
  if (handle == UIEFileWasNotFound) ReportFatal("Missing korvan.uir");
  if (handle < 0) ReportFatal("Failed LoadPanel");
  DisplayPanel(handle);
  return RunUserInterface();
}

int LoadKorvanPanel() {
  SetPanelBindings({{"PowerOn", PowerOn, "&Connect"},
                    {"Debit", Debit, "&Debit"},
                    {"Credit", Credit, "C&redit"},
                    {"Uscita", Uscita, "E&xit"}},
                   {{kConnectControl, ControlKind::Any},
                    {kBalanceControl, ControlKind::Number},
                    {kAmountControl, ControlKind::Entry}},
                   "Uscita");
  return LoadPanel(0, "korvan.uir", 1);
}

int Uscita(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  CloseReader();
  QuitUserInterface(0);
  return 0;
}
