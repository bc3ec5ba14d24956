// The virtual card's answers, command by command, without the reader link.
#include "card_model.h"

// DES_* is deprecated in OpenSSL 3 but still there: the test's MAC comes from it.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/des.h>

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vcard {
namespace {

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Bytes kInquire = {0x80, 0xE4, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00};
const Bytes kFetch = {0x80, 0xC0, 0x00, 0x00, 0x19};
const Bytes kOk = {0x90, 0x00};

// The record of a fresh card: everything zero but the maximum balance.
// clang-format off
const Bytes kFreshRecord = {
    0, 0, 0, 0,           // MAC
    0,                    // type of the last transaction
    0, 0, 0,              // balance
    0, 0, 0, 0, 0, 0,     // account transaction reference
    0xFF, 0xFF, 0xFF,     // maximum balance
    0, 0, 0, 0,           // terminal transaction reference, credit
    0, 0, 0, 0};          // terminal transaction reference, debit
// clang-format on

struct RecordCase {
  const char* name;
  Account account;
  Bytes record;  // the 25 bytes the fetch must return, written out
};

void PrintTo(const RecordCase& c, std::ostream* out) { *out << c.name; }

class InquiryRecord : public testing::TestWithParam<RecordCase> {};

TEST_P(InquiryRecord, InquireThenFetchReturnsTheAccountRecord) {
  const RecordCase& c = GetParam();
  VirtualCard card(c.account);
  EXPECT_EQ(Hex(card.Process(kInquire)), "6119");
  EXPECT_EQ(Hex(card.Process(kFetch)), Hex(Concat(c.record, kOk)));
}

Account Full() {
  Account a;
  a.balance = 0xFFFFFF;
  a.reference = 0xFFFFFFFFFFFF;
  return a;
}

Account Mixed() {
  Account a;
  a.balance = 1000;       // 00 03 E8
  a.max_balance = 50000;  // 00 C3 50
  a.reference = 0x12FFFFFFFFFF;
  a.last_type = 0x02;
  a.credit_terminal_ref = {0xC1, 0xC2, 0xC3, 0xC4};
  a.debit_terminal_ref = {0xD1, 0xD2, 0xD3, 0xD4};
  return a;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Accounts, InquiryRecord,
    testing::Values(
        RecordCase{"Fresh", Account{}, kFreshRecord},
        RecordCase{"AllOnes", Full(), {
            0, 0, 0, 0,                          // MAC
            0,                                   // type of the last transaction
            0xFF, 0xFF, 0xFF,                    // balance
            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // account transaction reference
            0xFF, 0xFF, 0xFF,                    // maximum balance
            0, 0, 0, 0,                          // terminal transaction reference, credit
            0, 0, 0, 0}},                        // terminal transaction reference, debit
        RecordCase{"EveryField", Mixed(), {
            0, 0, 0, 0,
            0x02,
            0x00, 0x03, 0xE8,
            0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
            0x00, 0xC3, 0x50,
            0xC1, 0xC2, 0xC3, 0xC4,
            0xD1, 0xD2, 0xD3, 0xD4}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// A run of commands sent to one fresh card, each with the answer it must get.
struct Step {
  Bytes apdu;
  Bytes want;
  bool reset_first = false;  // power cycle the card before this command
};

struct Forced {
  uint8_t ins;
  uint16_t sw;
};

struct ExchangeCase {
  const char* name;
  std::vector<Forced> forced;
  std::vector<Step> steps;
  bool no_account = false;
};

const Bytes kFetched = Concat(kFreshRecord, kOk);
const Bytes kDebit = {0x80, 0xE6, 0x00, 0x00, 0x0B, 0, 0, 0, 0, 0x00, 0x03, 0xE8, 0, 0, 0, 0};
const Bytes kCredit = {0x80, 0xE2, 0x00, 0x00, 0x0B, 1, 2, 3, 4, 0x00, 0x03, 0xE8, 0, 0, 0, 0};

const ExchangeCase kExchanges[] = {
    {"ShorterThanAHeaderIsWrongLength",
     {},
     {{{}, {0x67, 0x00}}, {{0x80}, {0x67, 0x00}}, {{0x80, 0xE4, 0x01, 0x00}, {0x67, 0x00}}}},
    {"WrongClassIsRefused",
     {},
     {{{0x00, 0xE4, 0x01, 0x00, 0x04, 0, 0, 0, 0}, {0x6E, 0x00}},
      {{0x00, 0xC0, 0x00, 0x00, 0x19}, {0x6E, 0x00}}}},
    {"UnknownInstructionIsRefused", {}, {{{0x80, 0xB0, 0x00, 0x00, 0x00}, {0x6D, 0x00}}}},
    {"DebitAndCreditCheckTheirLayout",
     {},
     {{{0x80, 0xE6, 0x00, 0x00, 0x0A, 0, 0, 0, 0, 0x00, 0x03, 0xE8, 0, 0, 0}, {0x67, 0x00}},
      {{0x80, 0xE6, 0x00, 0x00, 0x0B, 0, 0, 0, 0, 0x00, 0x03, 0xE8, 0, 0, 0}, {0x67, 0x00}},
      {Concat(kDebit, {0}), {0x67, 0x00}},
      {{0x80, 0xE6, 0x01, 0x00, 0x0B, 0, 0, 0, 0, 0x00, 0x03, 0xE8, 0, 0, 0, 0}, {0x6A, 0x86}},
      {{0x80, 0xE2, 0x00, 0x00, 0x0B, 1, 2, 3, 4}, {0x67, 0x00}},
      {{0x80, 0xE2, 0x00, 0x01, 0x0B, 1, 2, 3, 4, 0x00, 0x03, 0xE8, 0, 0, 0, 0}, {0x6A, 0x86}}}},
    {"WithoutAnAccountEveryAccountCommandIsRefused",
     {},
     {{kInquire, {0x6A, 0x82}},
      {kFetch, {0x6A, 0x82}},
      {kDebit, {0x6A, 0x82}},
      {kCredit, {0x6A, 0x82}},
      {{0x80, 0xE4, 0x01, 0x00, 0x04}, {0x6A, 0x82}},
      {{0x80, 0xB0, 0x00, 0x00, 0x00}, {0x6D, 0x00}}},
     /*no_account=*/true},
    {"InquiryLengthMustBeFourDataBytes",
     {},
     {{{0x80, 0xE4, 0x01, 0x00, 0x03, 0, 0, 0}, {0x67, 0x00}},
      {{0x80, 0xE4, 0x01, 0x00, 0x04, 0, 0, 0}, {0x67, 0x00}},
      {{0x80, 0xE4, 0x01, 0x00, 0x04, 0, 0, 0, 0, 0}, {0x67, 0x00}},
      {{0x80, 0xE4, 0x01, 0x00, 0x04}, {0x67, 0x00}}}},
    {"InquiryWithOtherParametersIsRefused",
     {},
     {{{0x80, 0xE4, 0x00, 0x00, 0x04, 0, 0, 0, 0}, {0x6A, 0x86}},
      {{0x80, 0xE4, 0x01, 0x01, 0x04, 0, 0, 0, 0}, {0x6A, 0x86}}}},
    {"FetchNeedsAnInquiryJustBefore",
     {},
     {{kFetch, {0x69, 0x85}},
      {kInquire, {0x61, 0x19}},
      {kFetch, kFetched},
      {kFetch, {0x69, 0x85}},
      {kInquire, {0x61, 0x19}},
      {{0x80, 0xB0, 0x00, 0x00, 0x00}, {0x6D, 0x00}},
      {kFetch, {0x69, 0x85}},
      {kInquire, {0x61, 0x19}},
      {{0x80}, {0x67, 0x00}},
      {kFetch, {0x69, 0x85}},
      {kInquire, {0x61, 0x19}},
      {kFetch, {0x69, 0x85}, /*reset_first=*/true}}},
    {"FetchOfAnotherLengthTellsTheLengthAndKeepsTheRecord",
     {},
     {{kInquire, {0x61, 0x19}},
      {{0x80, 0xC0, 0x00, 0x00, 0x10}, {0x6C, 0x19}},
      {{0x80, 0xC0, 0x00, 0x00, 0x00}, {0x6C, 0x19}},
      {{0x80, 0xC0, 0x00, 0x00, 0x19, 0x00}, {0x67, 0x00}},
      {{0x80, 0xC0, 0x01, 0x00, 0x19}, {0x6A, 0x86}},
      {kFetch, kFetched}}},
    {"ForcedStatusReplacesTheCommand",
     {{0xE4, 0x6A82}, {0xE6, 0x6B00}, {0xE2, 0x6983}},
     {{kInquire, {0x6A, 0x82}},
      {kFetch, {0x69, 0x85}},
      {kDebit, {0x6B, 0x00}},
      {kCredit, {0x69, 0x83}},
      {{0x00, 0xE6, 0x00, 0x00, 0x00}, {0x6B, 0x00}}}},
    {"ForcedFetchStatusDiscardsTheRecord",
     {{0xC0, 0x6F00}},
     {{kInquire, {0x61, 0x19}}, {kFetch, {0x6F, 0x00}}}},
    {"LaterForcedStatusForTheSameInstructionWins",
     {{0xE4, 0x6A82}, {0xE4, 0x6F00}},
     {{kInquire, {0x6F, 0x00}}}},
};

TEST(VirtualCardExchange, EveryCommandGetsItsAnswer) {
  for (const ExchangeCase& c : kExchanges) {
    VirtualCard card(c.no_account ? std::nullopt : std::optional<Account>(Account{}));
    for (const Forced& f : c.forced) card.ForceStatus(f.ins, f.sw);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      if (step.reset_first) card.Reset();
      EXPECT_EQ(Hex(card.Process(step.apdu)), Hex(step.want))
          << c.name << ", step " << i << ": > " << Hex(step.apdu);
    }
  }
}

// Debit and credit, driven as the tool drives them: an inquiry for the record, then the
// command. After each command the record must show exactly the command's effect: on
// 90 00 the balance moved by the amount, the reference one up and the type of the last
// transaction set; on any refusal nothing at all.

enum class Mac {
  kRight,          // the MAC of the block as the tool builds it
  kFlippedBit,     // that MAC with one bit flipped
  kOtherAmount,    // over the amount plus one
  kSameReference,  // over the current reference instead of the next
  kOtherKey,       // under a key one bit off the card's
};

struct Tx {
  uint8_t ins;  // E6 or E2
  uint32_t amount;
  uint16_t want;
  Mac mac = Mac::kRight;  // credit only; a debit's MAC field is zero
};

struct TxCase {
  const char* name;
  Account account;
  std::vector<Tx> txs;
  const char* wrong_macs_and_lock;  // the end of the state report afterwards
};

constexpr uint8_t kE6 = 0xE6;
constexpr uint8_t kE2 = 0xE2;
const Key kKey = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};

uint64_t BigEndian(const uint8_t* in, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value = value << 8 | in[i];
  return value;
}

void PutBigEndian(uint8_t* out, uint64_t value, size_t width) {
  for (size_t i = width; i-- > 0; value >>= 8) out[i] = static_cast<uint8_t>(value);
}

// The tool's MAC, written apart from the card: the reference is incremented byte by byte
// with its carry, and OpenSSL's own CBC mode does the chaining; the MAC is the first four
// bytes of the second cipher block.
std::array<uint8_t, 4> CreditMac(const Key& key, uint32_t amount, const uint8_t* reference,
                                 bool next) {
  unsigned char block[16] = {0xE2};
  PutBigEndian(&block[1], amount, 3);
  std::copy_n(reference, 6, &block[8]);
  // One up, with the carry from byte to byte; a carry out of the top byte is lost.
  for (size_t i = 13; next; --i) {
    if (++block[i] != 0 || i == 8) break;
  }
  DES_cblock des_key;
  std::copy(key.begin(), key.end(), des_key);
  DES_key_schedule schedule;
  DES_set_key_unchecked(&des_key, &schedule);
  DES_cblock iv = {};
  unsigned char out[16];
  DES_ncbc_encrypt(block, out, sizeof block, &schedule, &iv, DES_ENCRYPT);
  return {out[8], out[9], out[10], out[11]};
}

TEST(CreditMacOfTheTest, MatchesAVectorMadeOnceWithTheOpensslCommand) {
  // Made with: echo -n E20003E8000000000000000000010000 | xxd -r -p | openssl enc
  // -des-cbc -K 0123456789ABCDEF -iv 0000000000000000 -nopad -provider legacy
  // -provider default | xxd -p      (the second block begins d553f7b2)
  const uint8_t reference[6] = {0, 0, 0, 0, 0, 0};
  const Key key = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  const auto mac = CreditMac(key, 1000, reference, /*next=*/true);
  EXPECT_EQ(Hex(Bytes(mac.begin(), mac.end())), "D553F7B2");
}

Bytes ReadRecord(VirtualCard& card) {
  EXPECT_EQ(Hex(card.Process(kInquire)), "6119");
  Bytes fetched = card.Process(kFetch);
  EXPECT_EQ(fetched.size(), kRecordLength + 2);
  fetched.resize(kRecordLength);
  return fetched;
}

Bytes Command(const Tx& tx, const Bytes& record) {
  Bytes apdu = {0x80, tx.ins, 0x00, 0x00, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  PutBigEndian(&apdu[9], tx.amount, 3);
  if (tx.ins == kE2) {
    Key key = kKey;
    if (tx.mac == Mac::kOtherKey) key[7] ^= 0x02;  // not a parity bit
    const uint32_t amount = tx.amount + (tx.mac == Mac::kOtherAmount ? 1 : 0);
    auto mac = CreditMac(key, amount, &record[kRecordReference], tx.mac != Mac::kSameReference);
    if (tx.mac == Mac::kFlippedBit) mac[3] ^= 0x10;
    std::copy(mac.begin(), mac.end(), &apdu[5]);
  }
  return apdu;
}

Bytes Effect(const Tx& tx, Bytes record) {
  if (tx.want != 0x9000) return record;
  const uint64_t balance = BigEndian(&record[kRecordBalance], 3);
  PutBigEndian(&record[kRecordBalance], tx.ins == kE6 ? balance - tx.amount : balance + tx.amount,
               3);
  PutBigEndian(&record[kRecordReference], BigEndian(&record[kRecordReference], 6) + 1, 6);
  record[kRecordLastType] = tx.ins == kE6 ? kLastTypeDebit : kLastTypeCredit;
  return record;
}

Account With(uint32_t balance, uint64_t reference, uint32_t max_balance = kMaxAmount) {
  Account a;
  a.balance = balance;
  a.reference = reference;
  a.max_balance = max_balance;
  return a;
}

static_assert(kLastTypeDebit != kLastTypeCredit && kLastTypeDebit != 0 && kLastTypeCredit != 0);

const char kClean[] = "wrong_macs=0\nkey_locked=0\n";

const TxCase kTransactions[] = {
    {"DebitUpToTheBalance",
     With(5000, 7),
     {{kE6, 1000, 0x9000}, {kE6, 4001, 0x6B00}, {kE6, 4000, 0x9000}, {kE6, 1, 0x6B00}},
     kClean},
    {"DebitAtTheLastReferenceIsRefusedWhateverTheAmount",
     With(5000, kMaxReference),
     {{kE6, 1, 0x6F00}, {kE6, 5001, 0x6F00}},
     kClean},
    {"CreditUpToTheMaximumBalance",
     With(1000, 0x12FFFFFFFFFF, 50000),  // the next reference carries through five bytes
     {{kE2, 1000, 0x9000}, {kE2, 48001, 0x6B00}, {kE2, 48000, 0x9000}, {kE2, 1, 0x6B00}},
     kClean},
    {"ThreeWrongMacsInARowLockTheKeyForGood",
     With(1000, 41),
     {{kE2, 5, 0x6300, Mac::kFlippedBit},
      {kE2, 5, 0x6300, Mac::kOtherAmount},
      {kE6, 5, 0x9000},  // a debit does not break the run
      {kE2, 5, 0x6300, Mac::kSameReference},
      {kE2, 5, 0x6983},
      {kE6, 5, 0x9000},
      {kE2, 5, 0x6983}},
     "wrong_macs=3\nkey_locked=1\n"},
    {"ARightMacEndsTheRunOfWrongOnes",
     With(1000, 41, 2000),
     {{kE2, 5, 0x6300, Mac::kOtherKey},
      {kE2, 5, 0x6300, Mac::kFlippedBit},
      {kE2, 5, 0x9000},
      {kE2, 5, 0x6300, Mac::kOtherKey},
      {kE2, 5, 0x6300, Mac::kOtherKey},
      {kE2, 9999, 0x6B00},  // refused, but the MAC was right
      {kE2, 5, 0x6300, Mac::kSameReference},
      {kE2, 5, 0x6300, Mac::kOtherAmount},
      {kE2, 5, 0x9000}},
     kClean},
    {"TheNextReferenceWrapsInTheMacBlock",
     With(1000, kMaxReference - 1),
     {{kE2, 5, 0x9000},  // MAC over FF FF FF FF FF FF
      {kE2, 5, 0x6F00},  // MAC over 00 00 00 00 00 00: right, but the counter is spent
      {kE2, 5, 0x6300, Mac::kSameReference},
      {kE6, 5, 0x6F00}},
     "wrong_macs=1\nkey_locked=0\n"},
};

TEST(VirtualCardTransaction, EachCommandHasExactlyItsEffect) {
  for (const TxCase& c : kTransactions) {
    VirtualCard card(c.account, kKey);
    for (size_t i = 0; i < c.txs.size(); ++i) {
      const Tx& tx = c.txs[i];
      const Bytes before = ReadRecord(card);
      const Bytes apdu = Command(tx, before);
      const Bytes want_sw = {static_cast<uint8_t>(tx.want >> 8), static_cast<uint8_t>(tx.want)};
      EXPECT_EQ(Hex(card.Process(apdu)), Hex(want_sw))
          << c.name << ", step " << i << ": > " << Hex(apdu);
      EXPECT_EQ(Hex(ReadRecord(card)), Hex(Effect(tx, before)))
          << c.name << ", step " << i << ": record after > " << Hex(apdu);
    }
    const Bytes record = ReadRecord(card);
    EXPECT_EQ(card.StateReport(),
              "balance=" + std::to_string(BigEndian(&record[kRecordBalance], 3)) +
                  "\nreference=" + std::to_string(BigEndian(&record[kRecordReference], 6)) +
                  "\nmax_balance=" + std::to_string(BigEndian(&record[kRecordMaxBalance], 3)) +
                  "\n" + c.wrong_macs_and_lock)
        << c.name;
  }
}

TEST(VirtualCardTransaction, StateReportWithoutAnAccount) {
  EXPECT_EQ(VirtualCard(std::nullopt).StateReport(), "account=none\nwrong_macs=0\nkey_locked=0\n");
}

TEST(VirtualCardAtr, AnnouncesTZeroOnly) {
  const Bytes atr = VirtualCard::Atr();
  ASSERT_GE(atr.size(), 2u);
  EXPECT_EQ(atr[0], 0x3B) << "direct convention";
  // T0: no interface bytes at all (so no TD1: T=0 only, and no TCK); the low nibble
  // counts the historical bytes, which must be all that follows.
  EXPECT_EQ(atr[1] & 0xF0, 0x00);
  EXPECT_EQ(atr.size(), 2u + (atr[1] & 0x0F));
}

}  // namespace
}  // namespace vcard
