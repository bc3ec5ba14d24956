// POSIX ACLs for the trust tests, set as setfacl would set them.
#pragma once

#include <sys/acl.h>

#include <filesystem>

// The access ACL of path made `text` ("u::rw,u:nobody:rw,g::r,m::rw,o::-").
inline bool SetAcl(const std::filesystem::path& path, const char* text) {
  acl_t acl = acl_from_text(text);
  if (!acl) return false;
  const bool set = acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl) == 0;
  acl_free(acl);
  return set;
}

// Whether the file system that holds folder keeps ACLs (a tmpfs may not):
// folder is left at mode 755.
inline bool AclsKept(const std::filesystem::path& folder) {
  return SetAcl(folder, "u::rwx,u:nobody:r-x,g::r-x,m::r-x,o::r-x") &&
         SetAcl(folder, "u::rwx,g::r-x,o::r-x");
}
