// The reader's end of the link to the virtual card (link_frame.h), over a Unix socket in a
// private folder: korvan's own reader driver listens there and the card connects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvan_ifd {

// The card's socket in the folder the reader entry names.
inline constexpr char kSocketName[] = "card.sock";

using Bytes = std::vector<uint8_t>;

class CardLine {
 public:
  CardLine() = default;
  CardLine(const CardLine&) = delete;
  CardLine& operator=(const CardLine&) = delete;
  ~CardLine();

  // Listens at folder/card.sock. The folder must be this process's user's, and no one
  // else's to enter, and nothing may be at the socket's path yet: so only this user's own
  // programs can reach the reader, and no one can put a socket of theirs in its place.
  bool Listen(const std::string& folder, std::string& error);

  // Whether a card is in the reader: takes a card that has connected meanwhile, and
  // notices one that has gone. Never waits.
  bool Present();

  // Sends a message and, with a timeout, waits for the card's answer; nothing when the card
  // is gone, fails or is silent too long, and the card is then taken out.
  std::optional<Bytes> Exchange(const Bytes& message, int timeout_ms);
  // Sends a message that gets no answer (power off, power on, reset).
  bool Tell(const Bytes& message);

  // The card taken out, as if pulled.
  void Drop();

 private:
  bool ReadExact(uint8_t* out, size_t length, int timeout_ms);

  int listener_ = -1;
  int card_ = -1;
  std::string path_;
};

}  // namespace korvan_ifd
