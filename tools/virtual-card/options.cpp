#include "options.h"

#include <charconv>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

namespace vcard {

std::string Usage() {
  return "usage: korvan-virtual-card [options]\n"
         "  --port N              reader driver's TCP port on 127.0.0.1 (default " +
         std::to_string(kDefaultPort) +
         ")\n"
         "  --slot 0|1            reader slot: connect to port + slot (default 0)\n"
         "  --balance N           balance, 0..16777215 (default 0)\n"
         "  --max-balance N       maximum balance, 0..16777215 (default 16777215)\n"
         "  --reference N         account transaction reference, 48 bits (default 0)\n"
         "  --no-account          no account set up: the account commands get 6A 82\n"
         "  --key HEX16           credit key, 16 hex digits (default: the demo key of\n"
         "                        kDefaultCreditKey in card_model.h)\n"
         "  --key-file FILE       credit key from the first word of FILE (credit.txt)\n"
         "  --force-status INS=SW answer every command with INS (2 hex digits) by the\n"
         "                        status SW1SW2 (4 hex digits); repeatable\n"
         "  --pad-answer INS=N    answer every command with INS (2 hex digits) with N\n"
         "                        (decimal, 1..200) extra bytes before its status\n"
         "  --slow-answer INS=MS  answer every command with INS (2 hex digits) only MS\n"
         "                        milliseconds (decimal, 0..10000) after it came\n"
         "  --pull-after N        answer N command APDUs, then pull the card on the next\n"
         "  --transcript FILE     append every command APDU and its response to FILE\n"
         "  --transcript-times    end every transcript line with the CLOCK_MONOTONIC time\n"
         "                        it was written at, in seconds\n"
         "  --state FILE          keep FILE rewritten with balance, reference, max_balance,\n"
         "                        wrong_macs, key_locked\n"
         "  --help                show this text\n"
         "Numbers are decimal or 0x hex.\n";
}

namespace {

std::optional<uint64_t> ParseNumber(std::string_view text, uint64_t max) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || ec != std::errc() || ptr != end || value > max) return std::nullopt;
  return value;
}

// Exactly `digits` hex digits, either case.
std::optional<uint64_t> ParseHex(std::string_view text, size_t digits) {
  if (text.size() != digits) return std::nullopt;
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, 16);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// INS=N: a command's instruction byte (2 hex digits) and a decimal number.
std::optional<std::pair<uint8_t, uint64_t>> ParseInsNumber(std::optional<std::string_view> text,
                                                           uint64_t max) {
  if (!text || text->size() < 4 || (*text)[2] != '=') return std::nullopt;
  auto ins = ParseHex(text->substr(0, 2), 2);
  auto number = ParseNumber(text->substr(3), max);
  if (!ins || !number) return std::nullopt;
  return std::pair{static_cast<uint8_t>(*ins), *number};
}

}  // namespace

std::optional<Options> ParseOptions(int argc, const char* const* argv, std::string& error) {
  Options options;
  uint64_t port = kDefaultPort;
  uint64_t slot = 0;
  bool max_given = false;
  bool account_given = false;

  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    if (arg == "--no-account") {
      options.no_account = true;
      continue;
    }
    if (arg == "--transcript-times") {
      options.transcript_times = true;
      continue;
    }
    // Both "--name value" and "--name=value".
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    auto take_value = [&]() -> std::optional<std::string_view> {
      if (value) return value;
      if (i + 1 < argc) return std::string_view(argv[++i]);
      return std::nullopt;
    };
    auto fail = [&](std::string_view what) {
      error = std::string(name) + ": " + std::string(what);
      return std::nullopt;
    };

    if (name == "--balance" || name == "--max-balance" || name == "--reference") {
      account_given = true;
    }
    if (name == "--port" || name == "--slot" || name == "--balance" || name == "--max-balance" ||
        name == "--reference" || name == "--pull-after") {
      auto text = take_value();
      if (!text) return fail("needs a value");
      uint64_t max = UINT64_MAX;
      if (name == "--port") max = 65535;
      if (name == "--slot") max = 1;
      if (name == "--balance" || name == "--max-balance") max = kMaxAmount;
      if (name == "--reference") max = kMaxReference;
      auto number = ParseNumber(*text, max);
      if (!number || (name == "--port" && *number == 0)) {
        return fail("not a number in range: " + std::string(*text));
      }
      if (name == "--port") port = *number;
      if (name == "--slot") slot = *number;
      if (name == "--balance") options.account.balance = static_cast<uint32_t>(*number);
      if (name == "--max-balance") {
        options.account.max_balance = static_cast<uint32_t>(*number);
        max_given = true;
      }
      if (name == "--reference") options.account.reference = *number;
      if (name == "--pull-after") options.pull_after = *number;
    } else if (name == "--key" || name == "--key-file") {
      auto text = take_value();
      // A key file keeps the key off the command line, where other users see it.
      std::string word;
      if (text && name == "--key-file") {
        std::ifstream file{std::string(*text)};
        if (!(file >> word)) return fail("cannot read a key from that file");
        text = word;
      }
      auto key = text ? ParseHex(*text, 16) : std::nullopt;
      if (!key) return fail("needs 16 hex digits");  // the value itself is never echoed
      Key bytes{};
      for (size_t b = 0; b < bytes.size(); ++b) {
        bytes[b] = static_cast<uint8_t>(*key >> (8 * (bytes.size() - 1 - b)));
      }
      options.credit_key = bytes;
    } else if (name == "--force-status") {
      auto text = take_value();
      if (!text) return fail("needs INS=SW1SW2");
      auto eq = text->find('=');
      auto ins = eq == 2 ? ParseHex(text->substr(0, 2), 2) : std::nullopt;
      auto sw = eq == 2 ? ParseHex(text->substr(3), 4) : std::nullopt;
      if (!ins || !sw) return fail("needs INS=SW1SW2, e.g. E4=6A82: " + std::string(*text));
      options.forced.push_back({static_cast<uint8_t>(*ins), static_cast<uint16_t>(*sw)});
    } else if (name == "--pad-answer") {
      // A card that answers more than the tool asked for.
      auto pad = ParseInsNumber(take_value(), 200);
      if (!pad || pad->second == 0) return fail("needs INS=N, e.g. C0=5");
      options.padded.push_back({pad->first, static_cast<uint16_t>(pad->second)});
    } else if (name == "--slow-answer") {
      // A card (or a reader) that takes its time, as a real one may.
      auto slow = ParseInsNumber(take_value(), 10000);
      if (!slow) return fail("needs INS=MS, e.g. E6=1500");
      options.slow.push_back({slow->first, static_cast<uint16_t>(slow->second)});
    } else if (name == "--transcript" || name == "--state") {
      auto text = take_value();
      if (!text || text->empty()) return fail("needs a file name");
      (name == "--transcript" ? options.transcript : options.state) = std::string(*text);
    } else {
      // Neither echoes a value: it might be a mistyped key.
      error = arg.starts_with("--") ? "unknown option: " + std::string(name)
                                    : "unexpected argument at position " + std::to_string(i);
      return std::nullopt;
    }
  }

  if (port + slot > 65535) {
    error = "--port plus --slot exceeds 65535";
    return std::nullopt;
  }
  options.port = static_cast<uint16_t>(port + slot);
  if (options.no_account && account_given) {
    error = "--no-account takes no --balance, --max-balance or --reference";
    return std::nullopt;
  }
  if (options.account.balance > options.account.max_balance) {
    error = max_given ? "--balance exceeds --max-balance" : "--balance exceeds the maximum";
    return std::nullopt;
  }
  return options;
}

}  // namespace vcard
