// fuzz_key_file: the fuzzer's bytes are credit.txt. Runs the tool's start-up
// read of the key file (ReadKeyText), then DecodeKey and IsKeyText on what it
// read, and checks them against what the file says:
// - credit holds the file's first word, cut to sixteen characters, and a
//   terminator within its 17 bytes; nothing beyond the word's terminator is
//   written;
// - DecodeKey and IsKeyText read the first sixteen characters and nothing
//   else (ASan watches an exact 16-byte copy); DecodeKey gives HexDigitValue
//   of each pair, and IsKeyText says whether all sixteen are upper-case hex
//   digits;
// - the read touches no card service.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "account/credit_mac.h"
#include "account/encodings.h"
#include "shell/app.h"
#include "shell/globals.h"
#include "tests/support/pcsc_double.h"
#include "tools/virtual-card/hex.h"

namespace {

int startDir = -1;    // where libFuzzer runs: its corpus and artifact paths are relative to it
int scratchDir = -1;  // where credit.txt is written and read
std::string scratchPath;

[[noreturn]] void Violated(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "fuzz_key_file: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  std::abort();
}

// The first `size` bytes of the key text, for the findings.
std::string CreditHex(std::size_t size = sizeof credit) {
  return Hex({reinterpret_cast<const std::uint8_t*>(credit), size}, " ");
}

void RemoveScratch() {
  if (scratchPath.empty()) return;
  unlinkat(scratchDir, "credit.txt", 0);
  rmdir(scratchPath.c_str());
}

void WriteKeyFile(const std::uint8_t* data, std::size_t size) {
  const int fd = openat(scratchDir, "credit.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) Violated("cannot write credit.txt in", scratchPath);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) Violated("cannot write credit.txt in", scratchPath);
    done += static_cast<std::size_t>(n);
  }
  close(fd);
}

// The tool's start-up read, in the scratch directory, with credit filled
// with `fill` beforehand (0 as at start).
void ReadWith(unsigned char fill) {
  std::memset(credit, fill, sizeof credit);
  if (fchdir(scratchDir) != 0) Violated("cannot enter", scratchPath);
  ReadKeyText();
  if (fchdir(startDir) != 0) Violated("cannot return to the start directory");
}

// The first word of the file as %16s reads it: leading white space (as
// isspace has it, the scan's own test) skipped, then up to sixteen bytes that
// are not white space, zero bytes among them.
std::string FirstWord(const std::uint8_t* data, std::size_t size) {
  std::size_t i = 0;
  while (i < size && std::isspace(data[i])) ++i;
  std::string word;
  while (i < size && word.size() < 16 && !std::isspace(data[i]))
    word += static_cast<char>(data[i++]);
  return word;
}

// What a key text is made of, written out.
constexpr std::string_view kKeyTextDigits = "0123456789ABCDEF";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The tool reads the key file under the locale the toolkit set from the
  // environment; read it under the same.
  std::setlocale(LC_ALL, "");
  startDir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string pattern = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  pattern += "/korvan-fuzz-key-XXXXXX";
  if (startDir < 0 || !mkdtemp(pattern.data())) Violated("cannot make a scratch directory");
  scratchPath = pattern;
  scratchDir = open(scratchPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scratchDir < 0) Violated("cannot open", scratchPath);
  std::atexit(RemoveScratch);
  // The double stands in for the card service, which the read must not use.
  pcsc_double::Reset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WriteKeyFile(data, size);
  const std::string word = FirstWord(data, size);
  const std::string input = Hex({data, size < 40 ? size : 40}, " ") + (size > 40 ? " ..." : "");

  // Nothing but the word and its terminator is written.
  constexpr unsigned char kUntouched = 0xA5;
  ReadWith(kUntouched);
  for (std::size_t i = 0; i < sizeof credit; ++i) {
    unsigned char want = kUntouched;
    if (i < word.size()) want = static_cast<unsigned char>(word[i]);
    if (i == word.size() && !word.empty()) want = 0;
    if (static_cast<unsigned char>(credit[i]) != want) {
      Violated("the read wrote what the first word does not say",
               "file " + input + ", credit " + CreditHex());
    }
  }

  // As at start: zero-filled, so the key text is the word and zeros.
  ReadWith(0);
  if (std::memcmp(credit, word.data(), word.size()) != 0) {
    Violated("credit is not the first word", "file " + input + ", credit " + CreditHex());
  }
  for (std::size_t i = word.size(); i < sizeof credit; ++i) {
    if (credit[i] != 0) Violated("credit is not zero after the word", CreditHex());
  }
  if (credit[kCreditCapacity - 1] != 0) Violated("credit has no terminator in its last byte");
  if (std::memchr(credit, 0, sizeof credit) == nullptr) Violated("credit has no terminator");

  // The decodings read exactly sixteen characters: an exact copy on the heap
  // makes ASan report any byte beyond them.
  const std::unique_ptr<char[]> exact(new char[16]);
  std::memcpy(exact.get(), credit, 16);
  const KeyBytes key = DecodeKey(credit);
  if (DecodeKey(exact.get()) != key) Violated("DecodeKey reads more than sixteen characters");
  const bool keyText = IsKeyText(credit);
  if (IsKeyText(exact.get()) != keyText) Violated("IsKeyText reads more than sixteen characters");

  const auto* t = reinterpret_cast<const unsigned char*>(credit);
  for (int k = 0; k < 8; ++k) {
    const auto want =
        static_cast<std::uint8_t>(16 * HexDigitValue(t[2 * k]) + HexDigitValue(t[2 * k + 1]));
    if (key[k] != want)
      Violated("DecodeKey is not HexDigitValue of each pair", "credit " + CreditHex(16));
  }
  bool allHex = word.size() == 16;
  for (char c : word) allHex = allHex && kKeyTextDigits.find(c) != std::string_view::npos;
  if (keyText != allHex)
    Violated("IsKeyText disagrees with the first word", "credit " + CreditHex(16));
  if (keyText) {
    // A key text is plain hexadecimal.
    const unsigned long long value = std::strtoull(credit, nullptr, 16);
    for (int k = 0; k < 8; ++k) {
      if (key[k] != static_cast<std::uint8_t>(value >> (8 * (7 - k)))) {
        Violated("DecodeKey of a key text is not its hexadecimal value", credit);
      }
    }
  }

  if (!pcsc_double::Calls().empty()) Violated("the start-up read used the card service");
  std::memset(credit, 0, sizeof credit);
  return 0;
}
