/*
 * Turns the command line into the Options that main builds the card and its link from, or into one
 * error text. ParseOptions splits an argument into name and value, finds its row in kRules and
 * lets that row's reader store the value in a shared Parsed. A reader answers with what it still
 * needs when it refuses a value, and the first refusal ends the parse. Checks that involve several
 * options wait for CheckWhole after the last argument, so the order of options on the command line
 * does not matter to them. Only then are port and slot added into the final port.
 */
#include "options.h"

#include <charconv>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

namespace vcard {

// main prints this to stdout for --help and to stderr after a parse error. The default port is
// taken from kDefaultPort, so the text follows the constant.
std::string Usage() {
  return "usage: korvan-virtual-card [options]\n"
         "  --port N              reader driver's TCP port on 127.0.0.1 (default " +
         std::to_string(kDefaultPort) +
         ")\n"
         "  --slot 0|1            reader slot: connect to port + slot (default 0)\n"
         "  --socket PATH         reader driver's Unix socket (korvan's own reader driver)\n"
         "                        instead of a TCP port\n"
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

// Takes the whole text or nothing: "12x", "-1" and " 5" are all refused, because from_chars skips
// no blanks, reads no sign for an unsigned type and must stop exactly at the end. "0x10" gives 16,
// while "010" is plain decimal 10. A bare "0x" keeps base 10 and fails at the x.
std::optional<uint64_t> ParseNumber(std::string_view text, uint64_t max) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  // A number too big for 64 bits comes back as an error in ec, so it is refused here and never
  // wraps to a small value that would pass the max test.
  if (text.empty() || ec != std::errc() || ptr != end || value > max) return std::nullopt;
  return value;
}

// Exactly `digits` hex digits, either case.
std::optional<uint64_t> ParseHex(std::string_view text, size_t digits) {
  // The exact length also keeps the value within 64 bits, as callers ask for 16 digits at most. A
  // "0x" prefix is refused, since from_chars stops at the x.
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
  // Four characters are the shortest valid form, as in "C0=5"; testing the size first keeps the
  // index 2 and the substr(3) below inside the text.
  if (!text || text->size() < 4 || (*text)[2] != '=') return std::nullopt;
  auto ins = ParseHex(text->substr(0, 2), 2);
  auto number = ParseNumber(text->substr(3), max);
  if (!ins || !number) return std::nullopt;
  return std::pair{static_cast<uint8_t>(*ins), *number};
}

// What the options have given so far; the port and the slot are added up,
// and the account checked as a whole, once all are read.
struct Parsed {
  Options options;
  // Kept in 64 bits so that 65535 plus slot 1 shows up as 65536 in CheckWhole instead of wrapping
  // to 0.
  uint64_t port = kDefaultPort;
  uint64_t slot = 0;
  bool port_given = false;  // --port or --slot
  // Only chooses the wording when the balance is above the maximum.
  bool max_given = false;
  bool account_given = false;
};

// The value after the option, or none when it was the last argument; a
// flag gets none. A reader returns what the option needs when it cannot take
// the value, nothing when it did.
using Value = std::optional<std::string_view>;
using Need = std::optional<std::string>;

// Both bounds are inclusive, and `out` is written only on success, so a refused value leaves the
// default in place.
Need Number(Value text, uint64_t min, uint64_t max, uint64_t& out) {
  if (!text) return "needs a value";
  auto number = ParseNumber(*text, max);
  if (!number || *number < min) return "not a number in range: " + std::string(*text);
  out = *number;
  return std::nullopt;
}

// Notes that an account option was used, even if its value equals the default, so that CheckWhole
// can refuse it beside --no-account. `store` runs only for a number within `max`, which is why the
// callers' casts to 32 bits lose nothing.
Need AccountNumber(Parsed& p, Value text, uint64_t max, auto store) {
  p.account_given = true;
  uint64_t number = 0;
  if (auto need = Number(text, 0, max, number)) return need;
  store(number);
  return std::nullopt;
}

Need KeyText(Parsed& p, Value text) {
  auto key = text ? ParseHex(*text, 16) : std::nullopt;
  if (!key) return "needs 16 hex digits";  // the value itself is never echoed
  Key bytes{};
  for (size_t b = 0; b < bytes.size(); ++b) {
    // The first two digits become byte 0: for "0123456789ABCDEF" the shift is 56 at b = 0, giving
    // 01, and 0 at b = 7, giving EF.
    bytes[b] = static_cast<uint8_t>(*key >> (8 * (bytes.size() - 1 - b)));
  }
  p.options.credit_key = bytes;
  return std::nullopt;
}

// An empty name must be refused, because main reads an empty path as "option not given": no
// transcript, no state file, or TCP instead of a socket.
Need FileName(Value text, std::string& out) {
  if (!text || text->empty()) return "needs a file name";
  out = std::string(*text);
  return std::nullopt;
}

// `read` is a plain function pointer, so the lambdas in the table can capture nothing and pass all
// they learn through Parsed. `takes_value` tells ParseOptions whether it may use up the next
// argument.
struct OptionRule {
  std::string_view name;
  bool takes_value;
  Need (*read)(Parsed&, Value);
};

// The short readers use the comma operator: the flag is stored first, then the right-hand side is
// returned.
constexpr OptionRule kRules[] = {
    {"--help", false, [](Parsed& p, Value) -> Need { return p.options.help = true, std::nullopt; }},
    {"-h", false, [](Parsed& p, Value) -> Need { return p.options.help = true, std::nullopt; }},
    {"--no-account", false,
     [](Parsed& p, Value) -> Need { return p.options.no_account = true, std::nullopt; }},
    {"--transcript-times", false,
     [](Parsed& p, Value) -> Need { return p.options.transcript_times = true, std::nullopt; }},
    {"--port", true,
     [](Parsed& p, Value v) { return p.port_given = true, Number(v, 1, 65535, p.port); }},
    {"--slot", true,
     [](Parsed& p, Value v) { return p.port_given = true, Number(v, 0, 1, p.slot); }},
    {"--socket", true,
     [](Parsed& p, Value v) -> Need {
       if (auto need = FileName(v, p.options.socket)) return need;
       // sockaddr_un holds 108 bytes, the terminating zero among them.
       if (p.options.socket.size() > kMaxSocketPath) {
         return "longer than a socket's path may be (" + std::to_string(kMaxSocketPath) + " bytes)";
       }
       return std::nullopt;
     }},
    {"--balance", true,
     [](Parsed& p, Value v) {
       return AccountNumber(p, v, kMaxAmount, [&](uint64_t n) {
         p.options.account.balance = static_cast<uint32_t>(n);
       });
     }},
    {"--max-balance", true,
     [](Parsed& p, Value v) {
       return AccountNumber(p, v, kMaxAmount, [&](uint64_t n) {
         p.options.account.max_balance = static_cast<uint32_t>(n);
         p.max_given = true;
       });
     }},
    {"--reference", true,
     [](Parsed& p, Value v) {
       return AccountNumber(p, v, kMaxReference,
                            [&](uint64_t n) { p.options.account.reference = n; });
     }},
    {"--pull-after", true,
     [](Parsed& p, Value v) -> Need {
       uint64_t n = 0;
       // 0 is a real setting, pulling the card on the very first command, and differs from leaving
       // the option out.
       if (auto need = Number(v, 0, UINT64_MAX, n)) return need;
       p.options.pull_after = n;
       return std::nullopt;
     }},
    {"--key", true, KeyText},
    {"--key-file", true,
     [](Parsed& p, Value v) -> Need {
       // A key file keeps the key off the command line, where other users see it.
       if (!v) return KeyText(p, v);
       std::ifstream file{std::string(*v)};
       std::string word;
       // Reading skips leading white space and ignores whatever follows the first word. A file
       // that cannot be opened and one with only blanks both end here.
       if (!(file >> word)) return "cannot read a key from that file";
       return KeyText(p, word);
     }},
    {"--force-status", true,
     [](Parsed& p, Value v) -> Need {
       if (!v) return "needs INS=SW1SW2";
       auto eq = v->find('=');
       // The position test comes first because substr(3) throws on a shorter text. "E4=" passes it
       // but leaves an empty status, which ParseHex refuses by length.
       auto ins = eq == 2 ? ParseHex(v->substr(0, 2), 2) : std::nullopt;
       auto sw = eq == 2 ? ParseHex(v->substr(3), 4) : std::nullopt;
       if (!ins || !sw) return "needs INS=SW1SW2, e.g. E4=6A82: " + std::string(*v);
       // When an INS is repeated, the last status wins, since ForceStatus overwrites its map
       // entry.
       p.options.forced.push_back({static_cast<uint8_t>(*ins), static_cast<uint16_t>(*sw)});
       return std::nullopt;
     }},
    {"--pad-answer", true,
     [](Parsed& p, Value v) -> Need {
       // A card that answers more than the tool asked for.
       auto pad = ParseInsNumber(v, 200);
       if (!pad || pad->second == 0) return "needs INS=N, e.g. C0=5";
       // Repeats for one INS add up, as main applies every matching entry: C0=5 and C0=3 put 8
       // bytes before the answer.
       p.options.padded.push_back({pad->first, static_cast<uint16_t>(pad->second)});
       return std::nullopt;
     }},
    {"--slow-answer", true,
     [](Parsed& p, Value v) -> Need {
       // A card (or a reader) that takes its time, as a real one may.
       auto slow = ParseInsNumber(v, 10000);
       if (!slow) return "needs INS=MS, e.g. E6=1500";
       p.options.slow.push_back({slow->first, static_cast<uint16_t>(slow->second)});
       return std::nullopt;
     }},
    {"--transcript", true, [](Parsed& p, Value v) { return FileName(v, p.options.transcript); }},
    {"--state", true, [](Parsed& p, Value v) { return FileName(v, p.options.state); }},
};

const OptionRule* FindRule(std::string_view name) {
  for (const OptionRule& rule : kRules) {
    if (rule.name == name) return &rule;
  }
  return nullptr;
}

// The options read together: the port with its slot, and the account.
std::optional<std::string> CheckWhole(const Parsed& p) {
  if (p.port + p.slot > 65535) return "--port plus --slot exceeds 65535";
  if (!p.options.socket.empty() && p.port_given) return "--socket takes no --port or --slot";
  if (p.options.no_account && p.account_given) {
    return "--no-account takes no --balance, --max-balance or --reference";
  }
  // Compared only now, so --balance 500 --max-balance 100 is refused in either order.
  if (p.options.account.balance > p.options.account.max_balance) {
    return p.max_given ? "--balance exceeds --max-balance" : "--balance exceeds the maximum";
  }
  return std::nullopt;
}

}  // namespace

// `error` is set only when nothing is returned. --help does not cut the parse short, so a bad
// option after it still yields an error.
std::optional<Options> ParseOptions(int argc, const char* const* argv, std::string& error) {
  Parsed parsed;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Both "--name value" and "--name=value".
    std::string_view name = arg;
    Value value;
    // Splits at the first '=' only, so --force-status=E4=6A82 keeps E4=6A82 as its value.
    // "--state=" gives an empty value, not a missing one, and so does not take the next argument.
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    const OptionRule* rule = FindRule(name);
    // A flag given a value is no option of the card's.
    if (!rule || (!rule->takes_value && value)) {
      // Neither echoes a value: it might be a mistyped key.
      error = arg.starts_with("--") ? "unknown option: " + std::string(name)
                                    : "unexpected argument at position " + std::to_string(i);
      return std::nullopt;
    }
    // The next argument is taken whatever it looks like, even if it starts with dashes. With none
    // left the value stays missing, and the reader reports it.
    if (rule->takes_value && !value && i + 1 < argc) value = std::string_view(argv[++i]);
    if (auto need = rule->read(parsed, value)) {
      error = std::string(name) + ": " + *need;
      return std::nullopt;
    }
  }
  if (auto wrong = CheckWhole(parsed)) {
    error = *wrong;
    return std::nullopt;
  }
  // The cast relies on CheckWhole having held the sum to 65535: port 5000 with slot 1 gives 5001.
  parsed.options.port = static_cast<uint16_t>(parsed.port + parsed.slot);
  return parsed.options;
}

}  // namespace vcard
