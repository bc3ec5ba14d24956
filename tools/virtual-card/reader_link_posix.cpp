// All platform code of the virtual card: POSIX sockets and signals.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "link_frame.h"
#include "reader_link.h"

namespace vcard {
namespace {

volatile sig_atomic_t g_stop = 0;
sigset_t g_wait_mask;  // the mask during waits: the stop signals let through

void OnStopSignal(int) { g_stop = 1; }

constexpr auto kConnectPatience = std::chrono::seconds(5);
constexpr auto kConnectRetry = std::chrono::milliseconds(100);

}  // namespace

void CatchStopSignals() {
  // The stop signals stay blocked except inside ppoll, so that one arriving between
  // two messages cannot be missed.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigprocmask(SIG_BLOCK, &stop, &g_wait_mask);
  sigdelset(&g_wait_mask, SIGTERM);
  sigdelset(&g_wait_mask, SIGINT);

  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

bool StopRequested() { return g_stop != 0; }

ReaderLink::~ReaderLink() {
  if (fd_ >= 0) close(fd_);
}

bool ReaderLink::Connect(uint16_t port, std::string& error) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!Dial(AF_INET, &address, sizeof address, error)) return false;
  // With TCP_QUICKACK before each receive: without them every exchange waits on delayed
  // acknowledgements (about 40 ms).
  tcp_ = true;
  const int on = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return true;
}

bool ReaderLink::Connect(const std::string& socket_path, std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path.empty() || socket_path.size() >= sizeof address.sun_path) {
    error = "the socket's path is empty or too long";
    return false;
  }
  std::memcpy(address.sun_path, socket_path.data(), socket_path.size());
  return Dial(AF_UNIX, &address, sizeof address, error);
}

bool ReaderLink::Dial(int family, const void* address, size_t length, std::string& error) {
  const auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
  for (;;) {
    fd_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
      error = std::string("socket: ") + std::strerror(errno);
      return false;
    }
    if (connect(fd_, static_cast<const sockaddr*>(address), static_cast<socklen_t>(length)) == 0) {
      return true;
    }
    const int failure = errno;
    close(fd_);
    fd_ = -1;
    // Nothing listens yet: the port refuses, a Unix socket is not there yet or refuses.
    const bool not_yet =
        failure == ECONNREFUSED || failure == EINTR || (family == AF_UNIX && failure == ENOENT);
    if (g_stop || std::chrono::steady_clock::now() >= deadline || !not_yet) {
      error = std::string(std::strerror(failure));
      return false;
    }
    // Sleeps with the stop signals let through, so that they end the retries too.
    timespec pause{0, std::chrono::nanoseconds(kConnectRetry).count()};
    ppoll(nullptr, 0, &pause, &g_wait_mask);
  }
}

bool ReaderLink::ReadExact(uint8_t* out, size_t length, int timeout_ms, Event& event) {
  size_t done = 0;
  while (done < length) {
    pollfd wait{fd_, POLLIN, 0};
    timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    const int ready = ppoll(&wait, 1, timeout_ms < 0 ? nullptr : &timeout, &g_wait_mask);
    if (g_stop) {
      event = Event::kStopped;
      return false;
    }
    if (ready == 0) {
      event = Event::kQuiet;
      return false;
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      event = Event::kClosed;
      return false;
    }
    if (tcp_) {
      const int on = 1;
      setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);  // is reset by the kernel
    }
    const ssize_t got = recv(fd_, out + done, length - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      event = Event::kClosed;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

ReaderLink::Event ReaderLink::Receive(Bytes& message, int timeout_ms) {
  Event event = Event::kMessage;
  uint8_t header[2];
  // The timeout covers the first byte only: once a message has begun it is read whole.
  if (!ReadExact(header, 1, timeout_ms, event) || !ReadExact(header + 1, 1, -1, event)) {
    return event;
  }
  message.resize(link::MessageLength(header));
  if (!message.empty() && !ReadExact(message.data(), message.size(), -1, event)) return event;
  return Event::kMessage;
}

bool ReaderLink::Send(const Bytes& message) { return link::SendMessage(fd_, message); }

void ReaderLink::PullOut(uint16_t announced_length) {
  const uint8_t header[2] = {static_cast<uint8_t>(announced_length >> 8),
                             static_cast<uint8_t>(announced_length)};
  send(fd_, header, sizeof header, MSG_NOSIGNAL);
  Abort();
}

void ReaderLink::Remove() { Abort(); }

void ReaderLink::Abort() {
  if (fd_ < 0) return;
  // Linger 0: close resets the connection at once instead of ending it in order.
  linger reset{1, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(fd_);
  fd_ = -1;
}

}  // namespace vcard
