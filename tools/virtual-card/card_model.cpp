#include "card_model.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace vcard {
namespace {

// Status words (ISO/IEC 7816-4) and when this card answers them:
//
//   61 19  inquiry done: the 25-byte account record waits for the fetch
//   90 00  fetch delivered the record
//   67 00  APDU shorter than 5 bytes, or its length does not fit the command
//   6C 19  fetch asking for other than 25 bytes while the record waits (it keeps waiting)
//   69 85  fetch with no record waiting (no inquiry just before it)
//   6A 86  P1-P2 other than the command's
//   6D 00  INS unknown to this card (for now also debit E6 and credit E2)
//   6E 00  CLA other than 80
constexpr uint16_t kSwOk = 0x9000;
constexpr uint16_t kSwWrongLength = 0x6700;
constexpr uint16_t kSwConditionsNotSatisfied = 0x6985;
constexpr uint16_t kSwIncorrectP1P2 = 0x6A86;
constexpr uint16_t kSwInsNotSupported = 0x6D00;
constexpr uint16_t kSwClaNotSupported = 0x6E00;
constexpr uint16_t kSwBytesAvailable = 0x6100;  // | number of bytes ready
constexpr uint16_t kSwWrongLe = 0x6C00;         // | exact length to ask for

constexpr uint8_t kCla = 0x80;
constexpr uint8_t kInsInquire = 0xE4;
constexpr uint8_t kInsGetResponse = 0xC0;
constexpr uint8_t kInsDebit = 0xE6;
constexpr uint8_t kInsCredit = 0xE2;

constexpr size_t kHeader = 5;  // CLA INS P1 P2 P3
constexpr size_t kInquireData = 4;

Bytes Status(uint16_t sw) { return {static_cast<uint8_t>(sw >> 8), static_cast<uint8_t>(sw)}; }

void PutBigEndian(uint8_t* out, uint64_t value, size_t width) {
  for (size_t i = width; i-- > 0; value >>= 8) out[i] = static_cast<uint8_t>(value);
}

}  // namespace

// Dispatch by INS. Debit and credit have their slots; their handlers come with those commands.
const VirtualCard::Command VirtualCard::kCommands[] = {
    {kInsInquire, &VirtualCard::Inquire},
    {kInsGetResponse, &VirtualCard::GetResponse},
    {kInsDebit, &VirtualCard::Debit},
    {kInsCredit, &VirtualCard::Credit},
};

VirtualCard::VirtualCard(Account account, std::optional<Key> credit_key)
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

Bytes VirtualCard::Debit(const Bytes&) { return Status(kSwInsNotSupported); }

Bytes VirtualCard::Credit(const Bytes&) { return Status(kSwInsNotSupported); }

std::array<uint8_t, kRecordLength> VirtualCard::Record() const {
  std::array<uint8_t, kRecordLength> record{};
  // The MAC of the inquiry stays zero: the tool does not check it.
  record[kRecordLastType] = account_.last_type;
  PutBigEndian(&record[kRecordBalance], account_.balance, 3);
  PutBigEndian(&record[kRecordReference], account_.reference, 6);
  PutBigEndian(&record[kRecordMaxBalance], account_.max_balance, 3);
  std::copy(account_.credit_terminal_ref.begin(), account_.credit_terminal_ref.end(),
            &record[kRecordCreditTerminalRef]);
  std::copy(account_.debit_terminal_ref.begin(), account_.debit_terminal_ref.end(),
            &record[kRecordDebitTerminalRef]);
  return record;
}

}  // namespace vcard
