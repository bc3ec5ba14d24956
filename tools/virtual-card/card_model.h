// The card behind the virtual reader: its account and how it answers command APDUs.
// Pure: no sockets, no files, so the tests drive it directly.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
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

// Codes this card writes into byte 4 of the record for the last transaction.
inline constexpr uint8_t kLastTypeDebit = 0x01;
inline constexpr uint8_t kLastTypeCredit = 0x02;

// Consecutive wrong credit MACs after which the credit key is locked for good.
inline constexpr unsigned kWrongMacLimit = 3;

struct Account {
  uint32_t balance = 0;
  uint32_t max_balance = kMaxAmount;
  uint64_t reference = 0;  // account transaction reference
  uint8_t last_type = 0;   // type of the last transaction; 0 before any
  std::array<uint8_t, 4> credit_terminal_ref{};
  std::array<uint8_t, 4> debit_terminal_ref{};
};

using Key = std::array<uint8_t, 8>;

// Credit key when none is given: 01 23 45 67 89 AB CD EF, the key text
// "0123456789ABCDEF" that the integration and window tests write into credit.txt.
inline constexpr Key kDefaultCreditKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

class VirtualCard {
 public:
  // No account (std::nullopt): the card has no account set up, and every account
  // command is answered 6A 82.
  explicit VirtualCard(std::optional<Account> account = Account{},
                       const Key& credit_key = kDefaultCreditKey);

  // Every command with this INS is answered by `sw` (SW1 in the high byte) instead of
  // being processed: the fault tests use it to provoke the card's refusals.
  void ForceStatus(uint8_t ins, uint16_t sw);

  // One command APDU in, its response APDU (data, then SW1 SW2) out. Never empty.
  Bytes Process(const Bytes& apdu);

  // Power off, power on and reset lose what the card held in volatile memory; the
  // account, the wrong-MAC count and the key lock are kept like EEPROM.
  void Reset() { pending_.reset(); }

  static Bytes Atr();

  const std::optional<Account>& account() const { return account_; }
  unsigned wrong_macs() const { return wrong_macs_; }
  bool key_locked() const { return wrong_macs_ >= kWrongMacLimit; }
  std::array<uint8_t, kRecordLength> Record() const;  // only with an account

  // "name=value" lines for the --state file. Never contains the key.
  std::string StateReport() const;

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

  bool CreditMacIsRight(const Bytes& apdu) const;

  std::optional<Account> account_;
  Key credit_key_;           // verifies the MAC of credit commands
  unsigned wrong_macs_ = 0;  // in a row; at kWrongMacLimit the key is locked
  std::map<uint8_t, uint16_t> forced_;
  std::optional<Bytes> pending_;  // response data waiting for the fetch
};

}  // namespace vcard
