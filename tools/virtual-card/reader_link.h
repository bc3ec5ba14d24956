// The card's end of the virtual reader driver's link: TCP for vsmartcard's driver, a Unix
// socket for korvan's own. Every message either way is a two-byte big-endian length and
// that many bytes.
#pragma once

#include <cstdint>
#include <string>

#include "card_model.h"

namespace vcard {

// SIGTERM and SIGINT end the wait in ReaderLink::Receive instead of the process.
void CatchStopSignals();
bool StopRequested();

class ReaderLink {
 public:
  enum class Event { kMessage, kClosed, kStopped, kQuiet };

  ReaderLink() = default;
  ReaderLink(const ReaderLink&) = delete;
  ReaderLink& operator=(const ReaderLink&) = delete;
  ~ReaderLink();

  // Connects to 127.0.0.1:port; retries for a few seconds while nothing listens there,
  // as the reader may still be starting.
  bool Connect(uint16_t port, std::string& error);
  // Connects to the Unix socket at path, retrying the same way while it is missing.
  bool Connect(const std::string& socket_path, std::string& error);

  // Waits for the next message from the reader; with a timeout, gives kQuiet when none
  // has begun within it.
  Event Receive(Bytes& message, int timeout_ms = -1);

  bool Send(const Bytes& message);

  // The card leaves the reader while the reader waits for an answer: the length of an
  // answer goes out, then the connection is reset, so that the reader reports a failed
  // exchange rather than a short answer.
  void PullOut(uint16_t announced_length);

  // The card leaves the reader between exchanges.
  void Remove();

 private:
  bool Dial(int family, const void* address, size_t length, std::string& error);
  bool ReadExact(uint8_t* out, size_t length, int timeout_ms, Event& event);
  void Abort();

  int fd_ = -1;
  bool tcp_ = false;
};

}  // namespace vcard
