// The virtual card's answers, command by command, without the reader link.
#include "card_model.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace vcard {
namespace {

std::string Hex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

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
    // Until their commands are added.
    {"DebitAndCreditAreNotYetKnown", {}, {{kDebit, {0x6D, 0x00}}, {kCredit, {0x6D, 0x00}}}},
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
     {{0xE4, 0x6A82}, {0xE6, 0x6B00}},
     {{kInquire, {0x6A, 0x82}},
      {kFetch, {0x69, 0x85}},
      {kDebit, {0x6B, 0x00}},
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
    VirtualCard card;
    for (const Forced& f : c.forced) card.ForceStatus(f.ins, f.sw);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      if (step.reset_first) card.Reset();
      EXPECT_EQ(Hex(card.Process(step.apdu)), Hex(step.want))
          << c.name << ", step " << i << ": > " << Hex(step.apdu);
    }
  }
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
