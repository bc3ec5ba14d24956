// The reader driver loaded as pcscd loads it, with a card played over its socket: the
// folder it trusts, the card's way through power-up and commands, and cards that answer
// what no card would.
extern "C" {
#include <ifdhandler.h>
}

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The driver's functions, found by name as pcscd finds them.
struct Driver {
  void* library = dlopen(KORVAN_IFD_DRIVER, RTLD_NOW | RTLD_LOCAL);
  template <typename F>
  F* Get(const char* name) {
    return reinterpret_cast<F*>(dlsym(library, name));
  }
  decltype(&IFDHCreateChannelByName) open =
      Get<decltype(IFDHCreateChannelByName)>("IFDHCreateChannelByName");
  decltype(&IFDHCloseChannel) close = Get<decltype(IFDHCloseChannel)>("IFDHCloseChannel");
  decltype(&IFDHICCPresence) presence = Get<decltype(IFDHICCPresence)>("IFDHICCPresence");
  decltype(&IFDHPowerICC) power = Get<decltype(IFDHPowerICC)>("IFDHPowerICC");
  decltype(&IFDHTransmitToICC) transmit = Get<decltype(IFDHTransmitToICC)>("IFDHTransmitToICC");
  decltype(&IFDHGetCapabilities) capabilities =
      Get<decltype(IFDHGetCapabilities)>("IFDHGetCapabilities");
};

Driver& TheDriver() {
  static Driver driver;
  return driver;
}

constexpr DWORD kLun = 0;
const Bytes kAtr = {0x3B, 0x02, 0x14, 0x50};

// What the card does with one message from the reader.
struct Reply {
  enum Kind { kAnswer, kSilent, kHangUp } kind = kSilent;
  Bytes bytes;
};
Reply Answer(Bytes bytes) { return {Reply::kAnswer, std::move(bytes)}; }

// A card connected to the driver's socket that answers by a script, on a thread of its own
// (the driver waits for its answers), and keeps what it was sent.
class Card {
 public:
  Card(const fs::path& socket_path, std::function<Reply(const Bytes&)> script)
      : script_(std::move(script)) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (connected_) thread_ = std::thread([this] { Serve(); });
  }
  ~Card() {
    HangUp();
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return connected_; }
  void HangUp() {
    std::lock_guard guard(lock_);
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
  }
  // Bytes the reader never asked for.
  void Blurt(const Bytes& bytes) { send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  std::vector<Bytes> Received() {
    std::lock_guard guard(lock_);
    return received_;
  }

 private:
  bool Read(uint8_t* out, size_t length) {
    size_t done = 0;
    while (done < length) {
      const ssize_t got = recv(fd_, out + done, length - done, 0);
      if (got <= 0) return false;
      done += static_cast<size_t>(got);
    }
    return true;
  }
  void Serve() {
    for (;;) {
      uint8_t header[2];
      if (!Read(header, 2)) return;
      Bytes message(static_cast<size_t>(header[0]) << 8 | header[1]);
      if (!Read(message.data(), message.size())) return;
      {
        std::lock_guard guard(lock_);
        received_.push_back(message);
      }
      const Reply reply = script_(message);
      if (reply.kind == Reply::kHangUp) return HangUp();
      if (reply.kind == Reply::kSilent) continue;
      Bytes frame{static_cast<uint8_t>(reply.bytes.size() >> 8),
                  static_cast<uint8_t>(reply.bytes.size())};
      frame.insert(frame.end(), reply.bytes.begin(), reply.bytes.end());
      send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL);
    }
  }

  std::function<Reply(const Bytes&)> script_;
  int fd_ = -1;
  bool connected_ = false;
  std::mutex lock_;
  std::vector<Bytes> received_;
  std::thread thread_;
};

// A card as the virtual card behaves: controls get no answer but the ATR, and every
// command gets 90 00 after its own first byte.
Reply GoodCard(const Bytes& message) {
  if (message == Bytes{0x04}) return Answer(kAtr);
  if (message.size() == 1) return {};
  return Answer({message[0], 0x90, 0x00});
}

class ReaderDriver : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(TheDriver().library, nullptr) << dlerror();
    std::string pattern = (fs::temp_directory_path() / "korvan-ifd-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    TheDriver().close(kLun);
    fs::remove_all(folder_);
  }
  RESPONSECODE Open() { return TheDriver().open(kLun, const_cast<char*>(folder_.c_str())); }
  fs::path SocketPath() const { return folder_ / "card.sock"; }

  // Waits until the driver has taken a card that connected (pcscd polls the same way).
  RESPONSECODE PresenceSoon() {
    RESPONSECODE presence = IFD_ICC_NOT_PRESENT;
    for (int i = 0; i < 100 && presence != IFD_ICC_PRESENT; ++i) {
      presence = TheDriver().presence(kLun);
      if (presence != IFD_ICC_PRESENT) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return presence;
  }
  RESPONSECODE PowerUp(Bytes& atr) {
    UCHAR buffer[MAX_ATR_SIZE];
    DWORD length = sizeof buffer;
    const RESPONSECODE result = TheDriver().power(kLun, IFD_POWER_UP, buffer, &length);
    atr.assign(buffer, buffer + length);
    return result;
  }
  RESPONSECODE Transmit(const Bytes& command, Bytes& answer, DWORD room = 258) {
    SCARD_IO_HEADER pci{1, 8}, received{};
    answer.assign(room, 0);
    DWORD length = room;
    const RESPONSECODE result =
        TheDriver().transmit(kLun, pci, const_cast<UCHAR*>(command.data()),
                             static_cast<DWORD>(command.size()), answer.data(), &length, &received);
    answer.resize(length);
    return result;
  }

  fs::path folder_;
};

// Only a folder of the user's own that no one else may enter holds the socket, and nothing
// at the socket's path is replaced: so no one else can reach the reader or pose as it.
TEST_F(ReaderDriver, ListensOnlyInAPrivateFolderAndReplacesNothing) {
  ASSERT_EQ(Open(), IFD_SUCCESS);
  struct stat about {};
  ASSERT_EQ(lstat(SocketPath().c_str(), &about), 0);
  EXPECT_TRUE(S_ISSOCK(about.st_mode));
  EXPECT_EQ(about.st_mode & 0777, 0600u);
  TheDriver().close(kLun);
  EXPECT_FALSE(fs::exists(fs::symlink_status(SocketPath()))) << "the socket outlived the channel";

  const fs::path real = folder_ / "real";
  fs::create_directory(real);
  fs::permissions(real, fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directory_symlink(real, folder_ / "link");
  struct Case {
    const char* what;
    std::function<void()> arrange;
    fs::path device;
  };
  const Case refused[] = {
      {"a folder others may enter", [&] { chmod(folder_.c_str(), 0711); }, folder_},
      {"a folder the group may read", [&] { chmod(folder_.c_str(), 0740); }, folder_},
      {"a link to a private folder", [] {}, folder_ / "link"},
      {"a file, not a folder", [&] { std::ofstream(folder_ / "file") << "x"; }, folder_ / "file"},
      {"no such folder", [] {}, folder_ / "missing"},
      {"a file at the socket's path", [&] { std::ofstream(real / "card.sock") << "someone's"; },
       real},
  };
  for (const Case& c : refused) {
    chmod(folder_.c_str(), 0700);
    c.arrange();
    EXPECT_EQ(TheDriver().open(kLun, const_cast<char*>(c.device.c_str())), IFD_COMMUNICATION_ERROR)
        << c.what;
    TheDriver().close(kLun);
  }
  chmod(folder_.c_str(), 0700);
  std::ifstream left(real / "card.sock");
  std::string text;
  left >> text;
  EXPECT_EQ(text, "someone's") << "the file at the socket's path was replaced";
}

TEST_F(ReaderDriver, CarriesTheCardFromPowerUpThroughCommandsUntilItLeaves) {
  ASSERT_EQ(Open(), IFD_SUCCESS);
  EXPECT_EQ(TheDriver().presence(kLun), IFD_ICC_NOT_PRESENT);
  {
    Card card(SocketPath(), GoodCard);
    ASSERT_TRUE(card.connected());
    ASSERT_EQ(PresenceSoon(), IFD_ICC_PRESENT);
    Bytes atr;
    ASSERT_EQ(PowerUp(atr), IFD_SUCCESS);
    EXPECT_EQ(atr, kAtr);
    UCHAR value[MAX_ATR_SIZE];
    DWORD length = sizeof value;
    ASSERT_EQ(TheDriver().capabilities(kLun, TAG_IFD_ATR, &length, value), IFD_SUCCESS);
    EXPECT_EQ(Bytes(value, value + length), kAtr);

    Bytes answer;
    ASSERT_EQ(Transmit({0x80, 0xE4, 0x01, 0x00, 0x04}, answer), IFD_SUCCESS);
    EXPECT_EQ(answer, (Bytes{0x80, 0x90, 0x00}));
    // Power on, then the ATR asked for, then the command as it was given.
    const std::vector<Bytes> expected = {{0x01}, {0x04}, {0x80, 0xE4, 0x01, 0x00, 0x04}};
    EXPECT_EQ(card.Received(), expected);
  }
  // The card gone: absent, and its commands refused, until another card comes.
  EXPECT_EQ(TheDriver().presence(kLun), IFD_ICC_NOT_PRESENT);
  Bytes answer;
  EXPECT_NE(Transmit({0x00, 0xB0, 0x00, 0x00, 0x00}, answer), IFD_SUCCESS);
  Card next(SocketPath(), GoodCard);
  EXPECT_EQ(PresenceSoon(), IFD_ICC_PRESENT);
}

// A card that answers what no card would is taken out, so the reader never stays out of
// step with it; an answer larger than the caller's buffer is refused whole.
TEST_F(ReaderDriver, TakesOutACardThatAnswersWhatNoCardWould) {
  struct Case {
    const char* what;
    std::function<Reply(const Bytes&)> script;
  };
  const Case at_power_up[] = {
      {"an ATR longer than ATRs may be",
       [](const Bytes& m) {
         return m == Bytes{0x04} ? Answer(Bytes(MAX_ATR_SIZE + 1, 0x3B)) : Reply{};
       }},
      {"an empty ATR", [](const Bytes& m) { return m == Bytes{0x04} ? Answer({}) : Reply{}; }},
      {"a hang-up instead of the ATR",
       [](const Bytes& m) {
         return m == Bytes{0x04} ? Reply{Reply::kHangUp, {}} : Reply{};
       }},
  };
  ASSERT_EQ(Open(), IFD_SUCCESS);
  for (const Case& c : at_power_up) {
    Card card(SocketPath(), c.script);
    ASSERT_EQ(PresenceSoon(), IFD_ICC_PRESENT) << c.what;
    Bytes atr;
    EXPECT_EQ(PowerUp(atr), IFD_ERROR_POWER_ACTION) << c.what;
    EXPECT_TRUE(atr.empty()) << c.what;
    EXPECT_EQ(TheDriver().presence(kLun), IFD_ICC_NOT_PRESENT) << c.what;
  }

  Card chatty(SocketPath(), [](const Bytes& m) {
    return m.size() == 1 ? GoodCard(m) : Answer(Bytes(300, 0x61));
  });
  ASSERT_EQ(PresenceSoon(), IFD_ICC_PRESENT);
  Bytes atr, answer;
  ASSERT_EQ(PowerUp(atr), IFD_SUCCESS);
  EXPECT_EQ(Transmit({0x80, 0xC0, 0x00, 0x00, 0x19}, answer, 258), IFD_ERROR_INSUFFICIENT_BUFFER);
  EXPECT_TRUE(answer.empty());
  // Bytes the reader did not ask for: the card is out of step, and taken out.
  chatty.Blurt({0x00, 0x02, 0x90, 0x00});
  RESPONSECODE presence = IFD_ICC_PRESENT;
  for (int i = 0; i < 100 && presence == IFD_ICC_PRESENT; ++i) {
    presence = TheDriver().presence(kLun);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(presence, IFD_ICC_NOT_PRESENT);
}

}  // namespace
