// Another user and a shared group, for tests that give a file away to see it
// refused. Where the names are missing the usual ids stand in.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>

inline uid_t NobodysId() {
  const passwd* user = getpwnam("nobody");
  return user ? user->pw_uid : 65534;
}

// A group the file's owner is not alone in.
inline gid_t ASharedGroup() {
  const group* g = getgrnam("users");
  return g ? g->gr_gid : 100;
}
