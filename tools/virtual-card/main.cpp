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
#include "link_frame.h"
#include "options.h"
#include "reader_link.h"

namespace {

using vcard::Bytes;

constexpr char kName[] = "korvan-virtual-card";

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

vcard::VirtualCard MakeCard(const vcard::Options& options) {
  vcard::VirtualCard card(
      options.no_account ? std::nullopt : std::optional<vcard::Account>(options.account),
      options.credit_key);
  for (const auto& forced : options.forced) card.ForceStatus(forced.ins, forced.sw);
  return card;
}

// The card in the virtual reader, from its records opened to the reader's last message.
class Session {
 public:
  explicit Session(const vcard::Options& options) : options_(options), card_(MakeCard(options)) {}

  // The transcript opened and the first state written; false (said why) when either fails.
  bool OpenRecords() {
    if (!transcript_.Open(options_.transcript, options_.transcript_times)) {
      std::fprintf(stderr, "%s: cannot open the transcript %s\n", kName,
                   options_.transcript.c_str());
      return false;
    }
    if (!WriteState(options_.state, card_)) {
      std::fprintf(stderr, "%s: cannot write the state file %s\n", kName, options_.state.c_str());
      return false;
    }
    return true;
  }

  // Connected to the reader driver; otherwise the status to end with.
  std::optional<int> Connect() {
    std::string error;
    const bool unix_socket = !options_.socket.empty();
    if (unix_socket ? link_.Connect(options_.socket, error) : link_.Connect(options_.port, error)) {
      return std::nullopt;
    }
    if (vcard::StopRequested()) return 0;
    std::fprintf(stderr,
                 "%s: cannot attach to the virtual reader at %s: %s "
                 "(is pcscd with the virtual reader running?)\n",
                 kName, Where().c_str(), error.c_str());
    return 1;
  }

  // Answers the reader until it closes, the card is stopped or pulled; the exit status.
  int Serve() {
    Bytes message;
    for (;;) {
      const bool settling = insertion_ == Insertion::kSettling;
      const auto event = link_.Receive(message, settling ? kSettleMs : -1);
      if (settling) Announce();
      switch (event) {
        case vcard::ReaderLink::Event::kStopped: link_.Remove(); return 0;
        case vcard::ReaderLink::Event::kClosed:
          std::fprintf(stderr, "%s: the virtual reader closed the connection\n", kName);
          return 0;
        case vcard::ReaderLink::Event::kQuiet: continue;
        case vcard::ReaderLink::Event::kMessage: break;
      }
      // Controls (one byte) stay out of the transcript; an empty message is neither a
      // control nor a command and gets no answer.
      if (message.size() <= 1) {
        if (!message.empty()) Control(message[0]);
        continue;
      }
      if (insertion_ != Insertion::kAnnounced) Announce();  // a reader that skipped power-up
      if (auto end = Answer(message)) return *end;
    }
  }

 private:
  // Ready is announced once the reader has powered the card up and read its ATR, and a
  // moment (or the reader's next message) later: then pcscd reports the card present and
  // a connect works at once.
  enum class Insertion { kAwaitingPowerUp, kAwaitingAtr, kSettling, kAnnounced };

  // The reader's address as the messages give it.
  std::string Where() const {
    if (!options_.socket.empty()) return options_.socket;
    return "127.0.0.1:" + std::to_string(options_.port);
  }

  void Announce() {
    std::printf("virtual card attached to %s\n", Where().c_str());
    std::fflush(stdout);
    insertion_ = Insertion::kAnnounced;
  }

  void Control(uint8_t control) {
    switch (control) {
      case vcard::link::kGetAtr:
        link_.Send(vcard::VirtualCard::Atr());
        if (insertion_ == Insertion::kAwaitingAtr) insertion_ = Insertion::kSettling;
        break;
      case vcard::link::kPowerOn:
      case vcard::link::kReset:
        card_.Reset();
        if (insertion_ == Insertion::kAwaitingPowerUp) insertion_ = Insertion::kAwaitingAtr;
        break;
      case vcard::link::kPowerOff: card_.Reset(); break;
      default:  // unknown controls get no answer, like those above
        break;
    }
  }

  // One command answered; the exit status when the card is pulled or the reader is gone.
  std::optional<int> Answer(const Bytes& command) {
    transcript_.Line(">", Hex(command));
    if (options_.pull_after && answered_ == *options_.pull_after) {
      transcript_.Line("!", "pulled");
      link_.PullOut(2);
      return 0;
    }
    Bytes response = card_.Process(command);
    for (const vcard::PaddedAnswer& pad : options_.padded) {
      if (command.size() >= 2 && command[1] == pad.ins) {
        response.insert(response.begin(), pad.extra, 0xEE);
      }
    }
    // Transcript and state are written before the answer goes out, so that they are
    // complete whenever the tool has its answer.
    transcript_.Line("<", Hex(response));
    if (!WriteState(options_.state, card_)) {
      std::fprintf(stderr, "%s: cannot write the state file %s\n", kName, options_.state.c_str());
    }
    ++answered_;
    for (const vcard::SlowAnswer& slow : options_.slow) {
      if (command.size() >= 2 && command[1] == slow.ins) {
        std::this_thread::sleep_for(std::chrono::milliseconds(slow.ms));
      }
    }
    if (!link_.Send(response)) {
      std::fprintf(stderr, "%s: the virtual reader closed the connection\n", kName);
      return 0;
    }
    return std::nullopt;
  }

  const vcard::Options& options_;
  vcard::VirtualCard card_;
  Transcript transcript_;
  vcard::ReaderLink link_;
  Insertion insertion_ = Insertion::kAwaitingPowerUp;
  uint64_t answered_ = 0;
};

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
  Session session(*options);
  if (!session.OpenRecords()) return 1;
  vcard::CatchStopSignals();
  if (const auto end = session.Connect()) return *end;
  return session.Serve();
}
