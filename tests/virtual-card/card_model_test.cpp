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

#include "tests/support/case_names.h"
#include "tools/virtual-card/hex.h"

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
    CaseName());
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
// transaction set; on any refusal nothing at all. The record's changing fields after
// each command are written out by hand.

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
  // The record afterwards, in hex: the type of the last transaction, the balance and the
  // reference (bytes 4 to 13); the rest stays as it was.
  const char* type_balance_reference;
  Mac mac = Mac::kRight;  // credit only; a debit's MAC field is zero
};

struct TxCase {
  const char* name;
  Account account;
  std::vector<Tx> txs;
  const char* state;  // the state report afterwards
};

constexpr uint8_t kE6 = 0xE6;
constexpr uint8_t kE2 = 0xE2;
const Key kKey = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};

// The amount's three bytes, most significant first, as the commands and the MAC block
// carry it.
void PutAmount(uint8_t* out, uint32_t amount) {
  out[0] = static_cast<uint8_t>(amount >> 16);
  out[1] = static_cast<uint8_t>(amount >> 8);
  out[2] = static_cast<uint8_t>(amount);
}

// The tool's MAC, written apart from the card: the reference is incremented byte by byte
// with its carry, and OpenSSL's own CBC mode does the chaining; the MAC is the first four
// bytes of the second cipher block.
std::array<uint8_t, 4> CreditMac(const Key& key, uint32_t amount, const uint8_t* reference,
                                 bool next) {
  unsigned char block[16] = {0xE2};
  PutAmount(&block[1], amount);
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
  PutAmount(&apdu[9], tx.amount);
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

// The hex of `record` with bytes 4 to 13 as the step says they are afterwards.
std::string RecordAfter(const Tx& tx, const Bytes& record) {
  std::string changed;
  for (const char* c = tx.type_balance_reference; *c; ++c) {
    if (*c != ' ') changed += *c;
  }
  std::string text = Hex(record);
  text.replace(2 * kRecordLastType, changed.size(), changed);
  return text;
}

Account With(uint32_t balance, uint64_t reference, uint32_t max_balance = kMaxAmount) {
  Account a;
  a.balance = balance;
  a.reference = reference;
  a.max_balance = max_balance;
  return a;
}

static_assert(kLastTypeDebit != kLastTypeCredit && kLastTypeDebit != 0 && kLastTypeCredit != 0);
static_assert(kLastTypeDebit == 0x01 && kLastTypeCredit == 0x02, "as the table below reads them");

const TxCase kTransactions[] = {
    {"DebitUpToTheBalance",
     With(5000, 7),
     {{kE6, 1000, 0x9000, "01 000FA0 000000000008"},
      {kE6, 4001, 0x6B00, "01 000FA0 000000000008"},
      {kE6, 4000, 0x9000, "01 000000 000000000009"},
      {kE6, 1, 0x6B00, "01 000000 000000000009"}},
     "balance=0\nreference=9\nmax_balance=16777215\nwrong_macs=0\nkey_locked=0\n"},
    {"DebitAtTheLastReferenceIsRefusedWhateverTheAmount",
     With(5000, kMaxReference),
     {{kE6, 1, 0x6F00, "00 001388 FFFFFFFFFFFF"}, {kE6, 5001, 0x6F00, "00 001388 FFFFFFFFFFFF"}},
     "balance=5000\nreference=281474976710655\nmax_balance=16777215\nwrong_macs=0\n"
     "key_locked=0\n"},
    {"CreditUpToTheMaximumBalance",
     With(1000, 0x12FFFFFFFFFF, 50000),  // the next reference carries through five bytes
     {{kE2, 1000, 0x9000, "02 0007D0 130000000000"},
      {kE2, 48001, 0x6B00, "02 0007D0 130000000000"},
      {kE2, 48000, 0x9000, "02 00C350 130000000001"},
      {kE2, 1, 0x6B00, "02 00C350 130000000001"}},
     "balance=50000\nreference=20890720927745\nmax_balance=50000\nwrong_macs=0\nkey_locked=0\n"},
    {"ThreeWrongMacsInARowLockTheKeyForGood",
     With(1000, 41),
     {{kE2, 5, 0x6300, "00 0003E8 000000000029", Mac::kFlippedBit},
      {kE2, 5, 0x6300, "00 0003E8 000000000029", Mac::kOtherAmount},
      {kE6, 5, 0x9000, "01 0003E3 00000000002A"},  // a debit does not break the run
      {kE2, 5, 0x6300, "01 0003E3 00000000002A", Mac::kSameReference},
      {kE2, 5, 0x6983, "01 0003E3 00000000002A"},
      {kE6, 5, 0x9000, "01 0003DE 00000000002B"},
      {kE2, 5, 0x6983, "01 0003DE 00000000002B"}},
     "balance=990\nreference=43\nmax_balance=16777215\nwrong_macs=3\nkey_locked=1\n"},
    {"ARightMacEndsTheRunOfWrongOnes",
     With(1000, 41, 2000),
     {{kE2, 5, 0x6300, "00 0003E8 000000000029", Mac::kOtherKey},
      {kE2, 5, 0x6300, "00 0003E8 000000000029", Mac::kFlippedBit},
      {kE2, 5, 0x9000, "02 0003ED 00000000002A"},
      {kE2, 5, 0x6300, "02 0003ED 00000000002A", Mac::kOtherKey},
      {kE2, 5, 0x6300, "02 0003ED 00000000002A", Mac::kOtherKey},
      {kE2, 9999, 0x6B00, "02 0003ED 00000000002A"},  // refused, but the MAC was right
      {kE2, 5, 0x6300, "02 0003ED 00000000002A", Mac::kSameReference},
      {kE2, 5, 0x6300, "02 0003ED 00000000002A", Mac::kOtherAmount},
      {kE2, 5, 0x9000, "02 0003F2 00000000002B"}},
     "balance=1010\nreference=43\nmax_balance=2000\nwrong_macs=0\nkey_locked=0\n"},
    {"TheNextReferenceWrapsInTheMacBlock",
     With(1000, kMaxReference - 1),
     {{kE2, 5, 0x9000,
       "02 0003ED FFFFFFFFFFFF"},  // MAC over FF FF FF FF FF FF
                                   // MAC over 00 00 00 00 00 00: right, but the counter is spent
      {kE2, 5, 0x6F00, "02 0003ED FFFFFFFFFFFF"},
      {kE2, 5, 0x6300, "02 0003ED FFFFFFFFFFFF", Mac::kSameReference},
      {kE6, 5, 0x6F00, "02 0003ED FFFFFFFFFFFF"}},
     "balance=1005\nreference=281474976710655\nmax_balance=16777215\nwrong_macs=1\n"
     "key_locked=0\n"},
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
      EXPECT_EQ(Hex(ReadRecord(card)), RecordAfter(tx, before))
          << c.name << ", step " << i << ": record after > " << Hex(apdu);
    }
    EXPECT_EQ(card.StateReport(), c.state) << c.name;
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
