// DES_* is deprecated in OpenSSL 3 but still there; the card uses it so that its MAC
// check shares no code, and so no fault, with the tool's own DES.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "card_model.h"

#include <openssl/crypto.h>
#include <openssl/des.h>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <utility>

namespace vcard {
namespace {

// Status words (ISO/IEC 7816-4) and when this card answers them, in the order it checks:
//
//   67 00  APDU shorter than 5 bytes
//   (forced) any command whose INS has a --force-status gets that status, unprocessed
//   6E 00  CLA other than 80
//   6D 00  INS unknown to this card
//   6A 82  no account set up: every command this card knows (E4, C0, E6, E2)
//   69 83  credit: credit key locked; nothing else is checked or changed
//   67 00  length does not fit the command (P3, or bytes that follow)
//   6A 86  P1-P2 other than the command's
//
//   inquire E4:  61 19  the 25-byte account record waits for the fetch
//   fetch C0:    69 85  no record waiting (no inquiry just before it)
//                6C 19  asks for other than 25 bytes (the record keeps waiting)
//                90 00  the record delivered
//   credit E2:   63 00  MAC wrong: one more in a row; the third locks the key. A right
//                       MAC ends the run, even if the credit is then refused
//   debit E6,    6F 00  account transaction reference at its maximum
//   credit E2:   6B 00  debit: amount above the balance; credit: balance plus amount
//                       above the maximum balance
//                90 00  done: balance moved, reference + 1, type of the last transaction
//
// The MAC comes before the reference: a tool that wraps the next reference to zero
// still proves the key, and learns that the counter is spent. Every refusal leaves the
// account as it was.
constexpr uint16_t kSwOk = 0x9000;
constexpr uint16_t kSwMacWrong = 0x6300;
constexpr uint16_t kSwWrongLength = 0x6700;
constexpr uint16_t kSwKeyLocked = 0x6983;
constexpr uint16_t kSwConditionsNotSatisfied = 0x6985;
constexpr uint16_t kSwNoAccount = 0x6A82;
constexpr uint16_t kSwIncorrectP1P2 = 0x6A86;
constexpr uint16_t kSwAmountTooLarge = 0x6B00;
constexpr uint16_t kSwInsNotSupported = 0x6D00;
constexpr uint16_t kSwClaNotSupported = 0x6E00;
constexpr uint16_t kSwReferenceAtMax = 0x6F00;
constexpr uint16_t kSwBytesAvailable = 0x6100;  // | number of bytes ready
constexpr uint16_t kSwWrongLe = 0x6C00;         // | exact length to ask for

constexpr uint8_t kCla = 0x80;
constexpr uint8_t kInsInquire = 0xE4;
constexpr uint8_t kInsGetResponse = 0xC0;
constexpr uint8_t kInsDebit = 0xE6;
constexpr uint8_t kInsCredit = 0xE2;

constexpr size_t kHeader = 5;  // CLA INS P1 P2 P3
constexpr size_t kInquireData = 4;

// Debit and credit data: MAC (4 bytes), amount (3, big-endian), four bytes not looked at.
constexpr size_t kTransactionData = 11;
constexpr size_t kApduMac = 5;
constexpr size_t kApduAmount = 9;
constexpr size_t kMacLength = 4;

Bytes Status(uint16_t sw) { return {static_cast<uint8_t>(sw >> 8), static_cast<uint8_t>(sw)}; }

void PutBigEndian(uint8_t* out, uint64_t value, size_t width) {
  for (size_t i = width; i-- > 0; value >>= 8) out[i] = static_cast<uint8_t>(value);
}

uint32_t Amount(const Bytes& apdu) {
  return uint32_t{apdu[kApduAmount]} << 16 | uint32_t{apdu[kApduAmount + 1]} << 8 |
         apdu[kApduAmount + 2];
}

std::optional<uint16_t> TransactionLayoutFault(const Bytes& apdu) {
  if (apdu[4] != kTransactionData || apdu.size() != kHeader + kTransactionData) {
    return kSwWrongLength;
  }
  if (apdu[2] != 0x00 || apdu[3] != 0x00) return kSwIncorrectP1P2;
  return std::nullopt;
}

}  // namespace

// Dispatch by INS. Every command here works on the account.
const VirtualCard::Command VirtualCard::kCommands[] = {
    {kInsInquire, &VirtualCard::Inquire},
    {kInsGetResponse, &VirtualCard::GetResponse},
    {kInsDebit, &VirtualCard::Debit},
    {kInsCredit, &VirtualCard::Credit},
};

VirtualCard::VirtualCard(std::optional<Account> account, const Key& credit_key)
    : account_(account), credit_key_(credit_key) {}

void VirtualCard::ForceStatus(uint8_t ins, uint16_t sw) { forced_[ins] = sw; }

Bytes VirtualCard::Atr() {
  // Direct convention, no interface bytes (so T=0 only and no TCK), nine historical
  // bytes in a proprietary category spelling "KORVAN-VC".
  return {0x3B, 0x09, 'K', 'O', 'R', 'V', 'A', 'N', '-', 'V', 'C'};
}

Bytes VirtualCard::Process(const Bytes& apdu) {
  if (apdu.size() < kHeader) {
    pending_.reset();
    return Status(kSwWrongLength);
  }
  const uint8_t cla = apdu[0];
  const uint8_t ins = apdu[1];
  const auto forced = forced_.find(ins);
  // The record waits for the fetch; any other command discards it.
  if (cla != kCla || ins != kInsGetResponse || forced != forced_.end()) pending_.reset();

  if (forced != forced_.end()) return Status(forced->second);
  if (cla != kCla) return Status(kSwClaNotSupported);
  const auto command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                    [ins](const Command& c) { return c.ins == ins; });
  if (command == std::end(kCommands)) return Status(kSwInsNotSupported);
  if (!account_) return Status(kSwNoAccount);
  return (this->*(command->handler))(apdu);
}

Bytes VirtualCard::Inquire(const Bytes& apdu) {
  if (apdu[4] != kInquireData || apdu.size() != kHeader + kInquireData) {
    return Status(kSwWrongLength);
  }
  if (apdu[2] != 0x01 || apdu[3] != 0x00) return Status(kSwIncorrectP1P2);
  const auto record = Record();
  pending_ = Bytes(record.begin(), record.end());
  return Status(kSwBytesAvailable | kRecordLength);
}

Bytes VirtualCard::GetResponse(const Bytes& apdu) {
  if (apdu.size() != kHeader) return Status(kSwWrongLength);
  if (apdu[2] != 0x00 || apdu[3] != 0x00) return Status(kSwIncorrectP1P2);
  if (!pending_) return Status(kSwConditionsNotSatisfied);
  // P3 0 asks for 256 bytes under T=0, so it is a wrong length like any other.
  if (apdu[4] != pending_->size()) {
    return Status(kSwWrongLe | static_cast<uint16_t>(pending_->size()));
  }
  Bytes response = std::move(*pending_);
  pending_.reset();
  const Bytes ok = Status(kSwOk);
  response.insert(response.end(), ok.begin(), ok.end());
  return response;
}

Bytes VirtualCard::Debit(const Bytes& apdu) {
  if (const auto fault = TransactionLayoutFault(apdu)) return Status(*fault);
  Account& account = *account_;
  if (account.reference == kMaxReference) return Status(kSwReferenceAtMax);
  const uint32_t amount = Amount(apdu);
  if (amount > account.balance) return Status(kSwAmountTooLarge);
  account.balance -= amount;
  ++account.reference;
  account.last_type = kLastTypeDebit;
  return Status(kSwOk);
}

Bytes VirtualCard::Credit(const Bytes& apdu) {
  if (key_locked()) return Status(kSwKeyLocked);
  if (const auto fault = TransactionLayoutFault(apdu)) return Status(*fault);
  if (!CreditMacIsRight(apdu)) {
    ++wrong_macs_;
    return Status(kSwMacWrong);
  }
  wrong_macs_ = 0;
  Account& account = *account_;
  if (account.reference == kMaxReference) return Status(kSwReferenceAtMax);
  const uint32_t amount = Amount(apdu);
  if (uint64_t{account.balance} + amount > account.max_balance) {
    return Status(kSwAmountTooLarge);
  }
  account.balance += amount;
  ++account.reference;
  account.last_type = kLastTypeCredit;
  return Status(kSwOk);
}

// The MAC the terminal must send: CBC-MAC, single DES, zero IV, over the block
//   E2 | amount (3) | 00 00 00 00 | next reference (6, wrapping to 0) | 00 00
// cut to its first four bytes.
bool VirtualCard::CreditMacIsRight(const Bytes& apdu) const {
  std::array<uint8_t, 16> block{};
  block[0] = kInsCredit;
  std::copy_n(&apdu[kApduAmount], 3, &block[1]);
  PutBigEndian(&block[8], (account_->reference + 1) & kMaxReference, 6);

  DES_cblock key;
  std::copy(credit_key_.begin(), credit_key_.end(), key);
  DES_key_schedule schedule;
  DES_set_key_unchecked(&key, &schedule);  // the parity bits are the key's own business
  DES_cblock first;
  DES_cblock chained;
  DES_cblock mac;
  std::copy_n(block.data(), 8, first);
  DES_ecb_encrypt(&first, &chained, &schedule, DES_ENCRYPT);
  for (size_t i = 0; i < 8; ++i) chained[i] ^= block[8 + i];
  DES_ecb_encrypt(&chained, &mac, &schedule, DES_ENCRYPT);
  OPENSSL_cleanse(key, sizeof key);
  OPENSSL_cleanse(&schedule, sizeof schedule);

  return CRYPTO_memcmp(mac, &apdu[kApduMac], kMacLength) == 0;
}

std::array<uint8_t, kRecordLength> VirtualCard::Record() const {
  std::array<uint8_t, kRecordLength> record{};
  const Account& account = *account_;
  // The MAC of the inquiry stays zero: the tool does not check it.
  record[kRecordLastType] = account.last_type;
  PutBigEndian(&record[kRecordBalance], account.balance, 3);
  PutBigEndian(&record[kRecordReference], account.reference, 6);
  PutBigEndian(&record[kRecordMaxBalance], account.max_balance, 3);
  std::copy(account.credit_terminal_ref.begin(), account.credit_terminal_ref.end(),
            &record[kRecordCreditTerminalRef]);
  std::copy(account.debit_terminal_ref.begin(), account.debit_terminal_ref.end(),
            &record[kRecordDebitTerminalRef]);
  return record;
}

std::string VirtualCard::StateReport() const {
  std::ostringstream out;
  if (account_) {
    out << "balance=" << account_->balance << "\n"
        << "reference=" << account_->reference << "\n"
        << "max_balance=" << account_->max_balance << "\n";
  } else {
    out << "account=none\n";
  }
  out << "wrong_macs=" << wrong_macs_ << "\n"
      << "key_locked=" << (key_locked() ? 1 : 0) << "\n";
  return out.str();
}

}  // namespace vcard
