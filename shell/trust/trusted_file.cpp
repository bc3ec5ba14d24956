#include "shell/trust/trusted_file.h"

#ifndef _WIN32
#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/acl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

// The reason of the latest refusal that names an ACL entry, kept for the
// caller's const char*.
std::string aclReason;

std::string UserName(uid_t uid) {
  const passwd* user = getpwuid(uid);
  return user ? user->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  const group* g = getgrgid(gid);
  return g ? g->gr_name : std::to_string(gid);
}

// The access ACL of what fd holds. A descriptor opened only for lookups
// (O_PATH) is read through its /proc link; where there is no /proc, a
// descriptor of its own is opened for reading.
acl_t ReadAcl(int fd) {
  char link[40];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  acl_t acl = acl_get_file(link, ACL_TYPE_ACCESS);
  if (acl || errno != ENOENT) return acl;
  acl = acl_get_fd(fd);
  if (acl || errno != EBADF) return acl;
  Descriptor readable(openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (readable.get() < 0) return nullptr;
  return acl_get_fd(readable.get());
}

bool Writes(acl_entry_t entry) {
  acl_permset_t permissions = nullptr;
  return acl_get_permset(entry, &permissions) == 0 && acl_get_perm(permissions, ACL_WRITE) == 1;
}

// Who besides the owner the ACL lets write: a named user, a group that is not
// the owner's own private group, or others ("user:bob", "group:staff"); empty
// if no one. Where the file system keeps no ACLs the mode is all there is.
// With a mask, the mode's group bits are the mask's, not the group's: the
// entries themselves, through the mask, are what count.
std::string WriterBesidesOwner(int fd, const struct stat& info, bool* unreadable) {
  *unreadable = false;
  acl_t acl = ReadAcl(fd);
  if (!acl) {
    if (errno == ENOTSUP || errno == EOPNOTSUPP) return {};
    *unreadable = true;
    return std::strerror(errno);
  }
  bool maskWrites = true;
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1;
       which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    if (acl_get_tag_type(entry, &tag) == 0 && tag == ACL_MASK) maskWrites = Writes(entry);
  }
  std::string writer;
  for (int which = ACL_FIRST_ENTRY; writer.empty() && acl_get_entry(acl, which, &entry) == 1;
       which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    if (acl_get_tag_type(entry, &tag) != 0 || !Writes(entry)) continue;
    if (tag == ACL_OTHER) {
      writer = "other";
    } else if (tag == ACL_USER && maskWrites) {
      auto* uid = static_cast<uid_t*>(acl_get_qualifier(entry));
      if (uid && *uid != info.st_uid) writer = "user:" + UserName(*uid);
      acl_free(uid);
    } else if ((tag == ACL_GROUP || tag == ACL_GROUP_OBJ) && maskWrites) {
      gid_t gid = info.st_gid;
      if (tag == ACL_GROUP) {
        auto* qualifier = static_cast<gid_t*>(acl_get_qualifier(entry));
        gid = qualifier ? *qualifier : gid;
        acl_free(qualifier);
      }
      if (!OwnersPrivateGroup(gid, info.st_uid)) writer = "group:" + GroupName(gid);
    }
  }
  acl_free(acl);
  return writer;
}

// The ACL of what fd holds lets no one but its owner (and its own private
// group) write it; a sticky folder's entries stay ours whoever may write it.
// False, with *reason naming the entry, otherwise.
bool AclTrusted(int fd, const struct stat& info, const char* what, const char** reason) {
  if (S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX)) return true;
  bool unreadable = false;
  const std::string writer = WriterBesidesOwner(fd, info, &unreadable);
  if (writer.empty()) return true;
  aclReason = unreadable ? std::string(what) + ": its ACL cannot be read: " + writer
                         : std::string(what) + " has an ACL entry " + writer + " that may write it";
  *reason = aclReason.c_str();
  return false;
}

constexpr char kFolderOnTheWay[] = "a folder on its way";
constexpr char kTheFile[] = "the file";

bool FolderTrusted(const struct stat& info) {
  return S_ISDIR(info.st_mode) && OperatorOrRoot(info.st_uid) && OnlyItsOwnerMayWrite(info);
}

// By owner and mode, then by ACL.
bool FolderTrusted(int fd, const struct stat& info, const char** reason) {
  if (!FolderTrusted(info)) {
    *reason = kForeignFolder;
    return false;
  }
  return AclTrusted(fd, info, kFolderOnTheWay, reason);
}

// Where a lookup starts: the folder and every folder above it, up to the
// root, since whoever may write one of them may have replaced what is below.
bool FolderAndAboveTrusted(int folder, const char** reason) {
  *reason = kForeignFolder;
  struct stat info {};
  if (fstat(folder, &info) != 0 || !FolderTrusted(folder, info, reason)) return false;
  Descriptor above(openat(folder, "..", kFolderFlags));
  for (;;) {
    struct stat aboveInfo {};
    if (above.get() < 0 || fstat(above.get(), &aboveInfo) != 0) return false;
    if (!FolderTrusted(above.get(), aboveInfo, reason)) return false;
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
  if (!FolderAndAboveTrusted(folder.get(), reason)) return -1;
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
        if (!FolderAndAboveTrusted(folder.get(), reason)) return -1;
      }
      continue;
    }
    if (!names.empty()) {
      Descriptor next(openat(folder.get(), name.c_str(), kFolderFlags | O_NOFOLLOW));
      if (next.get() < 0) return refuse(std::strerror(errno));
      struct stat nextInfo {};
      if (fstat(next.get(), &nextInfo) != 0) return refuse(kForeignFolder);
      if (!FolderTrusted(next.get(), nextInfo, reason)) return -1;
      folder.Reset(next.Release());
      continue;
    }
    Descriptor file(openat(folder.get(), name.c_str(),
                           O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW));
    if (file.get() < 0) return refuse(std::strerror(errno));
    if (fstat(file.get(), info) != 0 || !S_ISREG(info->st_mode)) return refuse(kNotRegular);
    if (!OperatorOrRoot(info->st_uid)) return refuse(kOwnedByAnother);
    if (!OnlyItsOwnerMayWrite(*info)) return refuse(kWritableByOthers);
    if (!AclTrusted(file.get(), *info, kTheFile, reason)) return -1;
    return file.Release();
  }
  // The path ends in a folder ("/", or a link to one).
  return refuse(kNotRegular);
}
#endif
