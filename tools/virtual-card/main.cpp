// korvan-virtual-card: the card that the tests and the demo put into the virtual reader.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "card_model.h"
#include "hex.h"
#include "options.h"
#include "reader_link.h"

namespace {

using vcard::Bytes;

constexpr char kName[] = "korvan-virtual-card";

// Controls: one-byte messages from the reader driver.
constexpr uint8_t kPowerOff = 0;
constexpr uint8_t kPowerOn = 1;
constexpr uint8_t kReset = 2;
constexpr uint8_t kGetAtr = 4;

constexpr int kSettleMs = 20;

// One line per event, flushed at once: the tests read the file while the card runs.
class Transcript {
 public:
  bool Open(const std::string& path, bool times) {
    times_ = times;
    if (path.empty()) return true;
    file_ = std::fopen(path.c_str(), "a");
    return file_ != nullptr;
  }
  ~Transcript() {
    if (file_) std::fclose(file_);
  }
  void Line(const char* prefix, const std::string& text) {
    if (!file_) return;
    if (times_) {
      // The clock every process on the machine shares, so that a benchmark can
      // tell when a command came against its own moments.
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      std::fprintf(file_, "%s %s %lld.%09ld\n", prefix, text.c_str(),
                   static_cast<long long>(now.tv_sec), now.tv_nsec);
    } else {
      std::fprintf(file_, "%s %s\n", prefix, text.c_str());
    }
    std::fflush(file_);
  }

 private:
  std::FILE* file_ = nullptr;
  bool times_ = false;
};

// Rewritten whole and renamed over, so that a reader never sees half a file.
bool WriteState(const std::string& path, const vcard::VirtualCard& card) {
  if (path.empty()) return true;
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << card.StateReport();
    out.close();
    if (!out) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const auto options = vcard::ParseOptions(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "%s: %s\n%s", kName, error.c_str(), vcard::Usage().c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(vcard::Usage().c_str(), stdout);
    return 0;
  }

  vcard::VirtualCard card(
      options->no_account ? std::nullopt : std::optional<vcard::Account>(options->account),
      options->credit_key);
  for (const auto& forced : options->forced) card.ForceStatus(forced.ins, forced.sw);

  Transcript transcript;
  if (!transcript.Open(options->transcript, options->transcript_times)) {
    std::fprintf(stderr, "%s: cannot open the transcript %s\n", kName, options->transcript.c_str());
    return 1;
  }
  if (!WriteState(options->state, card)) {
    std::fprintf(stderr, "%s: cannot write the state file %s\n", kName, options->state.c_str());
    return 1;
  }

  vcard::CatchStopSignals();
  vcard::ReaderLink link;
  if (!link.Connect(options->port, error)) {
    if (vcard::StopRequested()) return 0;
    std::fprintf(stderr,
                 "%s: cannot attach to the virtual reader at 127.0.0.1:%u: %s "
                 "(is pcscd with the virtual reader running? scripts/pcsc-rig start)\n",
                 kName, options->port, error.c_str());
    return 1;
  }
  // Ready is announced once the reader has powered the card up and read its ATR, and a
  // moment (or the reader's next message) later: then pcscd reports the card present and
  // a connect works at once.
  enum class Insertion { kAwaitingPowerUp, kAwaitingAtr, kSettling, kAnnounced };
  Insertion insertion = Insertion::kAwaitingPowerUp;
  auto announce = [&] {
    std::printf("virtual card attached to 127.0.0.1:%u\n", options->port);
    std::fflush(stdout);
    insertion = Insertion::kAnnounced;
  };

  uint64_t answered = 0;
  Bytes message;
  for (;;) {
    const bool settling = insertion == Insertion::kSettling;
    const auto event = link.Receive(message, settling ? kSettleMs : -1);
    if (settling) announce();
    switch (event) {
      case vcard::ReaderLink::Event::kStopped:
        link.Remove();
        return 0;
      case vcard::ReaderLink::Event::kClosed:
        std::fprintf(stderr, "%s: the virtual reader closed the connection\n", kName);
        return 0;
      case vcard::ReaderLink::Event::kQuiet:
        continue;
      case vcard::ReaderLink::Event::kMessage:
        break;
    }

    // Controls (one byte) stay out of the transcript; an empty message is neither a control
    // nor a command and gets no answer.
    if (message.size() <= 1) {
      if (message.empty()) continue;
      switch (message[0]) {
        case kGetAtr:
          link.Send(vcard::VirtualCard::Atr());
          if (insertion == Insertion::kAwaitingAtr) insertion = Insertion::kSettling;
          break;
        case kPowerOn:
        case kReset:
          card.Reset();
          if (insertion == Insertion::kAwaitingPowerUp) insertion = Insertion::kAwaitingAtr;
          break;
        case kPowerOff:
          card.Reset();
          break;
        default:  // unknown controls get no answer, like those above
          break;
      }
      continue;
    }

    if (insertion != Insertion::kAnnounced) announce();  // a reader that skipped power-up
    transcript.Line(">", Hex(message));
    if (options->pull_after && answered == *options->pull_after) {
      transcript.Line("!", "pulled");
      link.PullOut(2);
      return 0;
    }
    Bytes response = card.Process(message);
    for (const vcard::PaddedAnswer& pad : options->padded) {
      if (message.size() >= 2 && message[1] == pad.ins) {
        response.insert(response.begin(), pad.extra, 0xEE);
      }
    }
    // Transcript and state are written before the answer goes out, so that they are
    // complete whenever the tool has its answer.
    transcript.Line("<", Hex(response));
    if (!WriteState(options->state, card)) {
      std::fprintf(stderr, "%s: cannot write the state file %s\n", kName, options->state.c_str());
    }
    ++answered;
    for (const vcard::SlowAnswer& slow : options->slow) {
      if (message.size() >= 2 && message[1] == slow.ins) {
        std::this_thread::sleep_for(std::chrono::milliseconds(slow.ms));
      }
    }
    if (!link.Send(response)) {
      std::fprintf(stderr, "%s: the virtual reader closed the connection\n", kName);
      return 0;
    }
  }
}
