// The command line of korvan-virtual-card.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "card_model.h"

namespace vcard {

// The reader driver's first slot in every rig: the tests', the demo's and the
// benchmarks'. Each rig has a network of its own, so one port serves them all;
// the scripts, the build and the benchmarks take it from this line through
// `scripts/pcsc-rig port`.
inline constexpr uint16_t kDefaultPort = 35963;

// The longest path a Unix socket's address holds.
inline constexpr size_t kMaxSocketPath = 107;

struct ForcedStatus {
  uint8_t ins;
  uint16_t sw;
};

struct PaddedAnswer {
  uint8_t ins;
  uint16_t extra;  // bytes put before the status
};

struct SlowAnswer {
  uint8_t ins;
  uint16_t ms;  // how long the answer takes
};

struct Options {
  uint16_t port = kDefaultPort;  // with the slot already added
  std::string socket;            // the reader's Unix socket instead of the port; empty: none
  Account account;
  bool no_account = false;  // the card has no account set up
  Key credit_key = kDefaultCreditKey;
  std::vector<ForcedStatus> forced;
  std::optional<uint64_t> pull_after;  // command APDUs answered before the card is pulled
  std::vector<PaddedAnswer> padded;
  std::vector<SlowAnswer> slow;
  std::string transcript;         // empty: none
  bool transcript_times = false;  // each transcript line ends with its CLOCK_MONOTONIC time
  std::string state;              // empty: none
  bool help = false;
};

// Parses argv[1..argc-1]. On bad input returns nothing and puts the reason in `error`.
std::optional<Options> ParseOptions(int argc, const char* const* argv, std::string& error);

std::string Usage();

}  // namespace vcard
