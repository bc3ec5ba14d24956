// The link between the virtual card and its reader driver, as both ends speak it (the card
// and korvan's own driver): every message either way is a two-byte big-endian length and
// that many bytes, and a one-byte message from the reader is a control.
#pragma once

#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vcard::link {

inline constexpr uint8_t kPowerOff = 0;
inline constexpr uint8_t kPowerOn = 1;
inline constexpr uint8_t kReset = 2;
inline constexpr uint8_t kGetAtr = 4;

// The length a message's two-byte header gives.
inline size_t MessageLength(const uint8_t header[2]) {
  return static_cast<size_t>(header[0]) << 8 | header[1];
}

// Sends one message whole with its header; false when it cannot be framed (an empty
// message hangs the reader) or the other end is gone.
inline bool SendMessage(int fd, const std::vector<uint8_t>& message) {
  if (message.empty() || message.size() > 0xFFFF) return false;
  std::vector<uint8_t> frame{static_cast<uint8_t>(message.size() >> 8),
                             static_cast<uint8_t>(message.size())};
  frame.insert(frame.end(), message.begin(), message.end());
  size_t done = 0;
  while (done < frame.size()) {
    const ssize_t sent = send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    done += static_cast<size_t>(sent);
  }
  return true;
}

}  // namespace vcard::link
