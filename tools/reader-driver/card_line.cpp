#include "card_line.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "link_frame.h"

namespace korvan_ifd {

CardLine::~CardLine() {
  Drop();
  if (listener_ >= 0) {
    close(listener_);
    unlink(path_.c_str());
  }
}

bool CardLine::Listen(const std::string& folder, std::string& error) {
  const std::string path = folder + "/" + kSocketName;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (folder.empty() || path.size() >= sizeof address.sun_path) {
    error = "the card's socket needs a folder, of a shorter name than " + folder;
    return false;
  }
  // lstat: a link in the folder's place is no folder of the user's.
  struct stat about {};
  if (lstat(folder.c_str(), &about) != 0 || !S_ISDIR(about.st_mode)) {
    error = "the reader's DEVICENAME is no folder: " + folder;
    return false;
  }
  if (about.st_uid != geteuid() || (about.st_mode & 077) != 0) {
    error = "the folder of the card's socket must be yours alone (mode 700): " + folder;
    return false;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener_ < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  // The socket file is made for its owner alone (Linux takes an unbound socket's mode).
  fchmod(listener_, 0600);
  // bind never replaces what is there: a file at the path is refused, not removed.
  if (bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 1) != 0) {
    error = "cannot listen at " + path + ": " + std::strerror(errno);
    close(listener_);
    listener_ = -1;
    return false;
  }
  path_ = path;
  return true;
}

bool CardLine::Present() {
  if (card_ < 0 && listener_ >= 0) {
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      // Only a program of this user's may be the card.
      ucred peer{};
      socklen_t length = sizeof peer;
      if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == geteuid()) {
        card_ = fd;
      } else {
        close(fd);
      }
    }
  }
  if (card_ < 0) return false;
  // Between exchanges the card says nothing: readable means it has gone (or broke the
  // protocol), and either way it is taken out.
  pollfd wait{card_, POLLIN, 0};
  if (poll(&wait, 1, 0) > 0) Drop();
  return card_ >= 0;
}

bool CardLine::Tell(const Bytes& message) {
  if (card_ < 0) return false;
  if (vcard::link::SendMessage(card_, message)) return true;
  Drop();
  return false;
}

std::optional<Bytes> CardLine::Exchange(const Bytes& message, int timeout_ms) {
  if (!Tell(message)) return std::nullopt;
  uint8_t header[2];
  if (!ReadExact(header, sizeof header, timeout_ms)) return std::nullopt;
  Bytes answer(vcard::link::MessageLength(header));
  if (!ReadExact(answer.data(), answer.size(), timeout_ms)) return std::nullopt;
  return answer;
}

bool CardLine::ReadExact(uint8_t* out, size_t length, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  size_t done = 0;
  while (done < length) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd wait{card_, POLLIN, 0};
    const int ready = left.count() > 0 ? poll(&wait, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    const ssize_t got = ready > 0 ? recv(card_, out + done, length - done, 0) : 0;
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {  // silent too long, gone, or failed
      Drop();
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

void CardLine::Drop() {
  if (card_ >= 0) close(card_);
  card_ = -1;
}

}  // namespace korvan_ifd
