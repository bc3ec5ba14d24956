// Opening a file from a folder that others may share (the key file, the panel
// file): without blocking, since a named pipe or a device in its place must
// not hold start-up, and only if it is a regular file or a link to one.
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// The open descriptor and its status, or -1 with *reason saying why.
inline int OpenRegularFile(const char* path, struct stat* info, const char** reason) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *reason = std::strerror(errno);
    return -1;
  }
  if (fstat(fd, info) != 0 || !S_ISREG(info->st_mode)) {
    close(fd);
    *reason = "not a regular file";
    return -1;
  }
  return fd;
}
#endif
