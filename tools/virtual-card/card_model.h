// The card behind the virtual reader: its account and how it answers command APDUs.
// Pure: no sockets, no files, so the tests drive it directly.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace vcard {

using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kMaxAmount = 0xFFFFFF;              // 24-bit balance field
inline constexpr uint64_t kMaxReference = 0xFFFFFFFFFFFFULL;  // 48-bit counter
inline constexpr size_t kRecordLength = 25;

// Offsets of the fields of the account record returned by the fetch.
inline constexpr size_t kRecordMac = 0;                 // 4 bytes
inline constexpr size_t kRecordLastType = 4;            // 1 byte
inline constexpr size_t kRecordBalance = 5;             // 3 bytes
inline constexpr size_t kRecordReference = 8;           // 6 bytes
inline constexpr size_t kRecordMaxBalance = 14;         // 3 bytes
inline constexpr size_t kRecordCreditTerminalRef = 17;  // 4 bytes
inline constexpr size_t kRecordDebitTerminalRef = 21;   // 4 bytes

struct Account {
  uint32_t balance = 0;
  uint32_t max_balance = kMaxAmount;
  uint64_t reference = 0;  // account transaction reference
  uint8_t last_type = 0;   // type of the last transaction; 0 before any
  std::array<uint8_t, 4> credit_terminal_ref{};
  std::array<uint8_t, 4> debit_terminal_ref{};
};

using Key = std::array<uint8_t, 8>;

class VirtualCard {
 public:
  explicit VirtualCard(Account account = {}, std::optional<Key> credit_key = std::nullopt);

  // Every command with this INS is answered by `sw` (SW1 in the high byte) instead of
  // being processed: the fault tests use it to provoke the card's refusals.
  void ForceStatus(uint8_t ins, uint16_t sw);

  // One command APDU in, its response APDU (data, then SW1 SW2) out. Never empty.
  Bytes Process(const Bytes& apdu);

  // Power off, power on and reset lose what the card held in volatile memory.
  void Reset() { pending_.reset(); }

  static Bytes Atr();

  const Account& account() const { return account_; }
  std::array<uint8_t, kRecordLength> Record() const;

 private:
  using Handler = Bytes (VirtualCard::*)(const Bytes& apdu);
  struct Command {
    uint8_t ins;
    Handler handler;
  };
  static const Command kCommands[];

  Bytes Inquire(const Bytes& apdu);
  Bytes GetResponse(const Bytes& apdu);
  Bytes Debit(const Bytes& apdu);
  Bytes Credit(const Bytes& apdu);

  Account account_;
  std::optional<Key> credit_key_;  // for verifying the MAC of credit commands
  std::map<uint8_t, uint16_t> forced_;
  std::optional<Bytes> pending_;  // response data waiting for the fetch
};

}  // namespace vcard
