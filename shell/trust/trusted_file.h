// Opening a file that a folder others may share could hold (the key file, the
// panel file): a well-formed key that someone else planted would go unnoticed
// until the card refused it, and three refusals lock the card's credit key.
// So a file is opened only if no one but the operator or root can have put it
// where it is, or changed it, as ssh asks of its own files. Windows judges
// owners and DACLs instead (windows_trust.h).
#pragma once

// Why a file is refused, as standard error says it, on every system.
namespace trust_reason {
inline constexpr char kNotRegular[] = "not a regular file";
inline constexpr char kOwnedByAnother[] = "owned by another user";
inline constexpr char kWritableByOthers[] = "others than its owner may write it";
inline constexpr char kForeignFolder[] =
    "a folder on its way is another user's or others may write it";
}  // namespace trust_reason

#ifndef _WIN32
#include <sys/stat.h>

// Opens path for reading, without blocking (a named pipe or a device in its
// place must not hold start-up), following links itself, and only if
// - it is a regular file, owned by the operator or root, that no one else may
//   write (group write only for the owner's own private group), by its mode
//   and by every entry of its ACL;
// - every folder in which a name on its way is looked up, the working folder
//   and every folder above each of them included, is owned by the operator or
//   root and no one else may write it, by mode or ACL: a sticky folder such as
//   /tmp excepted, since others cannot replace what is ours in it;
// - every link on its way is the operator's or root's (in a sticky folder
//   anyone may make one).
// Returns the descriptor, with *info its status, or -1 with *reason saying why.
int OpenTrustedFile(const char* path, struct stat* info, const char** reason);
#endif
