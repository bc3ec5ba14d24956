// The command line's account and key options.
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vcard {
namespace {

std::optional<Options> Parse(std::vector<const char*> args, std::string& error) {
  args.insert(args.begin(), "korvan-virtual-card");
  return ParseOptions(static_cast<int>(args.size()), args.data(), error);
}

struct Accepted {
  std::vector<const char*> args;
  Key key;
  bool no_account;
};

TEST(VirtualCardOptions, KeyAndAccount) {
  const Accepted cases[] = {
      // The default is the key text the integration and window tests put in credit.txt.
      {{}, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, false},
      {{"--key", "00112233445566FF"}, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xFF}, false},
      {{"--key=fedcba9876543210", "--no-account"},
       {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10},
       true},
  };
  for (const Accepted& c : cases) {
    std::string error;
    const auto options = Parse(c.args, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->credit_key, c.key) << (c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(options->no_account, c.no_account);
  }
}

TEST(VirtualCardOptions, SlowAnswers) {
  std::string error;
  auto options = Parse({"--slow-answer", "E6=1500", "--slow-answer=c0=0"}, error);
  ASSERT_TRUE(options) << error;
  ASSERT_EQ(options->slow.size(), 2u);
  EXPECT_EQ(options->slow[0].ins, 0xE6);
  EXPECT_EQ(options->slow[0].ms, 1500);
  EXPECT_EQ(options->slow[1].ins, 0xC0);
  EXPECT_EQ(options->slow[1].ms, 0);
  for (const char* bad : {"E6", "E6=", "E6=10001", "E=5", "XY=5"}) {
    EXPECT_FALSE(Parse({"--slow-answer", bad}, error)) << bad;
  }
}

// Times in the transcript only when asked for: the tests read plain lines.
TEST(VirtualCardOptions, TranscriptTimesOnlyWhenAsked) {
  std::string error;
  const auto plain = Parse({"--transcript", "t.txt"}, error);
  ASSERT_TRUE(plain) << error;
  EXPECT_FALSE(plain->transcript_times);
  const auto timed = Parse({"--transcript", "t.txt", "--transcript-times"}, error);
  ASSERT_TRUE(timed) << error;
  EXPECT_TRUE(timed->transcript_times);
  EXPECT_EQ(timed->transcript, "t.txt");
  EXPECT_FALSE(Parse({"--transcript-times=1"}, error));  // a flag takes no value
}

// A bad key is refused without being echoed: the error never holds the digits given.
TEST(VirtualCardOptions, BadKeyOrAccountIsRefusedWithoutEchoingTheKey) {
  const std::vector<const char*> cases[] = {
      {"--key", "0123456789ABCD"},
      {"--key", "0123456789ABCDEF0"},
      {"--key=0123456789ABCDEG"},
      {"--key", "0x23456789ABCDEF"},
      {"--key"},
      {"--kye=0123456789ABCDEF"},
      {"--key", "012345678", "9ABCDEF"},
      {"--no-account", "--balance", "5"},
  };
  for (const auto& args : cases) {
    std::string error;
    EXPECT_FALSE(Parse(args, error)) << args[0];
    EXPECT_FALSE(error.empty());
    for (const char* digits : {"0123456", "9ABCDEF"}) {
      EXPECT_EQ(error.find(digits), std::string::npos) << error;
    }
  }
}

// A Unix socket in place of the port: alone, and with a path a socket's address can hold.
TEST(VirtualCardOptions, SocketInPlaceOfThePort) {
  std::string error;
  const auto options = Parse({"--socket", "/tmp/korvan-training.x/card.sock"}, error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->socket, "/tmp/korvan-training.x/card.sock");
  EXPECT_TRUE(Parse({}, error)->socket.empty());

  const std::string longest(kMaxSocketPath, 'a');
  EXPECT_TRUE(Parse({"--socket", longest.c_str()}, error)) << error;
  const std::string too_long = longest + "a";
  const std::vector<const char*> refused[] = {
      {"--socket", too_long.c_str()},
      {"--socket", "s", "--port", "4000"},
      {"--slot", "1", "--socket", "s"},
      {"--socket="},
      {"--socket"},
  };
  for (const auto& args : refused) {
    EXPECT_FALSE(Parse(args, error)) << args.back();
  }
}

}  // namespace
}  // namespace vcard
