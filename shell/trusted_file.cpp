#include "shell/trusted_file.h"

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Folders are held open only to look names up in them: one the operator may
// search but not list (mode 711) is as good as any.
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
// As many links as the kernel follows in one lookup.
constexpr int kMaxLinks = 40;

using trust_reason::kForeignFolder;
using trust_reason::kNotRegular;
using trust_reason::kOwnedByAnother;
using trust_reason::kWritableByOthers;
const char* const kForeignLink = "a link on its way is another user's";

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Reset(-1); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool OperatorOrRoot(uid_t uid) { return uid == 0 || uid == geteuid(); }

// A group that only the owner is in: the owner's own private group, as many
// systems give every user.
bool OwnersPrivateGroup(gid_t gid, uid_t owner) {
  const passwd* user = getpwuid(owner);
  if (!user || user->pw_gid != gid) return false;
  const std::string name = user->pw_name;
  const group* g = getgrgid(gid);
  if (!g || name != g->gr_name) return false;
  for (char** member = g->gr_mem; *member; ++member) {
    if (name != *member) return false;
  }
  return true;
}

bool OnlyItsOwnerMayWrite(const struct stat& info) {
  // In a sticky folder others may add entries but not replace ours.
  if (S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX)) return true;
  if (info.st_mode & S_IWOTH) return false;
  return !(info.st_mode & S_IWGRP) || OwnersPrivateGroup(info.st_gid, info.st_uid);
}

bool FolderTrusted(const struct stat& info) {
  return S_ISDIR(info.st_mode) && OperatorOrRoot(info.st_uid) && OnlyItsOwnerMayWrite(info);
}

// Where a lookup starts: the folder and every folder above it, up to the
// root, since whoever may write one of them may have replaced what is below.
bool FolderAndAboveTrusted(int folder) {
  struct stat info {};
  if (fstat(folder, &info) != 0 || !FolderTrusted(info)) return false;
  Descriptor above(openat(folder, "..", kFolderFlags));
  for (;;) {
    struct stat aboveInfo {};
    if (above.get() < 0 || fstat(above.get(), &aboveInfo) != 0 || !FolderTrusted(aboveInfo)) {
      return false;
    }
    if (aboveInfo.st_dev == info.st_dev && aboveInfo.st_ino == info.st_ino) return true;
    info = aboveInfo;
    above.Reset(openat(above.get(), "..", kFolderFlags));
  }
}

// The names of path put on the stack of those still to look up, its first
// name on top.
void PushNames(const char* path, std::vector<std::string>* names) {
  std::vector<std::string> own;
  for (const char* name = path; *name;) {
    const char* end = std::strchr(name, '/');
    if (!end) end = name + std::strlen(name);
    if (end > name) own.emplace_back(name, end);
    name = *end ? end + 1 : end;
  }
  names->insert(names->end(), own.rbegin(), own.rend());
}

}  // namespace

// The path is followed name by name, each looked up in a folder already held
// open and found trusted: nothing is looked up twice, so nothing can be
// swapped between a check and a use.
int OpenTrustedFile(const char* path, struct stat* info, const char** reason) {
  const auto refuse = [reason](const char* why) {
    *reason = why;
    return -1;
  };
  if (!*path) return refuse(std::strerror(ENOENT));
  std::vector<std::string> names;
  PushNames(path, &names);
  Descriptor folder(open(*path == '/' ? "/" : ".", kFolderFlags));
  if (folder.get() < 0) return refuse(std::strerror(errno));
  if (!FolderAndAboveTrusted(folder.get())) return refuse(kForeignFolder);
  int links = 0;
  while (!names.empty()) {
    const std::string name = std::move(names.back());
    names.pop_back();
    struct stat entry {};
    if (fstatat(folder.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      return refuse(std::strerror(errno));
    }
    if (S_ISLNK(entry.st_mode)) {
      if (!OperatorOrRoot(entry.st_uid)) return refuse(kForeignLink);
      if (++links > kMaxLinks) return refuse(std::strerror(ELOOP));
      char target[PATH_MAX];
      const ssize_t length = readlinkat(folder.get(), name.c_str(), target, sizeof target);
      if (length < 0) return refuse(std::strerror(errno));
      if (length == 0) return refuse(std::strerror(ENOENT));
      if (length == sizeof target) return refuse(std::strerror(ENAMETOOLONG));
      target[length] = '\0';
      PushNames(target, &names);
      if (*target == '/') {
        folder.Reset(open("/", kFolderFlags));
        if (folder.get() < 0) return refuse(std::strerror(errno));
        if (!FolderAndAboveTrusted(folder.get())) return refuse(kForeignFolder);
      }
      continue;
    }
    if (!names.empty()) {
      Descriptor next(openat(folder.get(), name.c_str(), kFolderFlags | O_NOFOLLOW));
      if (next.get() < 0) return refuse(std::strerror(errno));
      struct stat nextInfo {};
      if (fstat(next.get(), &nextInfo) != 0 || !FolderTrusted(nextInfo)) {
        return refuse(kForeignFolder);
      }
      folder.Reset(next.Release());
      continue;
    }
    Descriptor file(openat(folder.get(), name.c_str(),
                           O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW));
    if (file.get() < 0) return refuse(std::strerror(errno));
    if (fstat(file.get(), info) != 0 || !S_ISREG(info->st_mode)) return refuse(kNotRegular);
    if (!OperatorOrRoot(info->st_uid)) return refuse(kOwnedByAnother);
    if (!OnlyItsOwnerMayWrite(*info)) return refuse(kWritableByOthers);
    return file.Release();
  }
  // The path ends in a folder ("/", or a link to one).
  return refuse(kNotRegular);
}
#endif
