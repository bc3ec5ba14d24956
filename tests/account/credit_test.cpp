// The credit: its MAC against OpenSSL's DES, the command, the refusals, and
// the check of the key text before anything is sent (its MAC block is
// credit_mac_test.cpp's).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "account/credit_mac.h"
#include "account/handlers.h"
#include "card/inquiry.h"
#include "des/des.h"
#include "des/secret/secret_page.h"
#include "shell/globals.h"
#include "shell/panel/panel.h"
#include "tests/des/secret_page_view.h"
#include "tests/support/connected_panel.h"
// The Windows build has no OpenSSL: the tests of the MAC's bytes are left
// out there, the known answers of the DES tests standing for them.
#ifndef KORVAN_NO_OPENSSL
#include "tests/support/openssl_des.h"
#endif
#include "tests/support/operator_actions.h"
#include "tests/support/pcsc_double.h"
#include "tests/support/popups.h"
#include "tests/support/tool_state.h"
#include "tools/virtual-card/hex.h"
#ifdef __linux__
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "shell/app.h"
#include "tests/support/scratch.h"
#endif

namespace {

using korvan::secret_page_test::LeftInPage;
using korvan::secret_page_test::OffsetInPage;
using testing::ElementsAre;
using testing::ElementsAreArray;

#ifndef KORVAN_NO_OPENSSL
// The CBC-MAC written again with OpenSSL, apart from the tool's code.
Mac OpenSslMac(const MacBlock& block, const KeyBytes& key) {
  using openssl_oracle::Block;
  using openssl_oracle::OpenSslDes;
  Block k, first, second;
  std::memcpy(k.data(), key.data(), 8);
  std::memcpy(first.data(), block.data(), 8);
  const Block c1 = OpenSslDes(k, first, DES_ENCRYPT);
  for (int i = 0; i < 8; ++i) second[i] = c1[i] ^ block[8 + i];
  const Block c2 = OpenSslDes(k, second, DES_ENCRYPT);
  return {c2[0], c2[1], c2[2], c2[3]};
}
#endif

class CreditTest : public ConnectedPanelTest {
 protected:
  void SetUp() override {
    ConnectedPanelTest::SetUp();
    std::memset(credit, 0, sizeof credit);
    std::memcpy(credit, "0123456789ABCDEF", 16);
  }

  // Types the amount and presses Credit; the card holds `reference` at the
  // first inquiry, answers the credit with `status` and then holds `balanceAfter`.
  std::vector<pcsc_double::Exchange> CreditWith(int typed, const Reference& reference,
                                                std::vector<BYTE> status, int balanceAfter) {
    Type(typed);
    const std::size_t before = pcsc_double::Transmitted().size();
    pcsc_double::Answer({0x61, 0x19});
    pcsc_double::Answer(pcsc_double::RecordAnswer(9999, reference));
    pcsc_double::Answer(std::move(status));
    pcsc_double::Answer({0x61, 0x19});
    pcsc_double::Answer(pcsc_double::RecordAnswer(balanceAfter, reference));
    Press(Credit);
    const auto& all = pcsc_double::Transmitted();
    return {all.begin() + static_cast<long>(before), all.end()};
  }
};

// A failure before the credit is sent cannot have changed the card; from
// the credit on, the box says the card may have applied it.
TEST_F(CreditTest, CardLinkFailureSaysTheCardMayHaveAppliedItOnlyOnceTheCreditIsSent) {
  const std::string note = "The card may have applied it";
  struct Case {
    int nth;  // of the exchanges: inquiry, fetch, credit, inquiry, fetch
    bool applied;
  };
  for (const Case c : {Case{1, false}, Case{2, false}, Case{3, true}, Case{4, true}}) {
    EXPECT_EXIT(
        {
          PopupCatcher catcher;
          pcsc_double::Fail(pcsc_double::Call::Transmit, SCARD_W_REMOVED_CARD, c.nth);
          Type(10);
          Press(Credit);
          std::exit(0);
        },
        testing::ExitedWithCode(1),
        AllOf(testing::HasSubstr("popup [Error] Failed SCardTransmit\n"),
              testing::HasSubstr("(0x80100069)"),
              c.applied ? testing::Matcher<const std::string&>(testing::HasSubstr(note))
                        : testing::Matcher<const std::string&>(Not(testing::HasSubstr(note)))))
        << "exchange " << c.nth;
  }
}

#ifndef KORVAN_NO_OPENSSL
TEST_F(CreditTest, InquiresThenSendsTheMacOverAmountAndNextReference) {
  PopupCatcher catcher;
  const Reference reference{0x00, 0x00, 0x00, 0x00, 0x00, 0x41};
  const auto sent = CreditWith(1000, reference, {0x90, 0x00}, 6000);
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_THAT(sent[0].command, ElementsAre(0x80, 0xE4, 0x01, 0x00, 0x04, 0, 0, 0, 0));
  EXPECT_THAT(sent[1].command, ElementsAre(0x80, 0xC0, 0x00, 0x00, 0x19));
  const Mac mac = OpenSslMac(BuildMacBlock({0x00, 0x03, 0xE8}, reference), DecodeKey(credit));
  EXPECT_THAT(sent[2].command, ElementsAre(0x80, 0xE2, 0x00, 0x00, 0x0B, mac[0], mac[1], mac[2],
                                           mac[3], 0x00, 0x03, 0xE8, 0, 0, 0, 0));
  EXPECT_EQ(sent[2].expected, 2u);
  EXPECT_THAT(sent[3].command, ElementsAre(0x80, 0xE4, 0x01, 0x00, 0x04, 0, 0, 0, 0));
  EXPECT_THAT(sent[4].command, ElementsAre(0x80, 0xC0, 0x00, 0x00, 0x19));
  EXPECT_EQ(ControlValue(kBalanceControl), 6000);
  EXPECT_EQ(ControlValue(kAmountControl), 0);
  EXPECT_EQ(CipherKey, nullptr) << "the key pointer must not outlive the MAC";
  EXPECT_TRUE(catcher.popups().empty()) << catcher.Summary();
}

TEST_F(CreditTest, MacMatchesOpenSslForRandomKeysAmountsAndReferences) {
  std::mt19937_64 random(20261218);
  for (int run = 0; run < 200; ++run) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(random()));
    std::memcpy(credit, text, 16);
    const int typed = static_cast<int>(random() % 16777216);
    Reference reference;
    const std::uint64_t r = random();
    for (int i = 0; i < 6; ++i) reference[i] = static_cast<std::uint8_t>(r >> (8 * (5 - i)));
    if (run % 10 == 0)
      reference = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, static_cast<std::uint8_t>(0xFE + run % 20 / 10)};

    const auto sent = CreditWith(typed, reference, {0x90, 0x00}, 0);
    ASSERT_EQ(sent.size(), 5u);
    const Mac want = OpenSslMac(BuildMacBlock(EncodeAmount(typed), reference), DecodeKey(credit));
    const std::vector<BYTE> got(sent[2].command.begin() + 5, sent[2].command.begin() + 9);
    ASSERT_THAT(got, ElementsAreArray(want))
        << "key " << text << " amount " << typed << " reference " << Hex(reference, " ");
  }
}
#endif

TEST_F(CreditTest, RefusalsThenTheBalanceAsTheCardHoldsIt) {
  struct Case {
    BYTE sw1, sw2;
    const char* message;  // nullptr: none
  };
  const Case cases[] = {
      {0x6A, 0x82, "Account does not exist!"},
      {0x6A, 0x00, "Account does not exist!"},
      {0x6F, 0x00, "ATC at maximum!"},
      {0x6F, 0x11, "ATC at maximum!"},
      {0x63, 0x00, "MAC is wrong!"},
      {0x63, 0xC2, "MAC is wrong!"},
      {0x6B, 0x00, "Amount too large!"},
      {0x6B, 0x01, "Amount too large!"},
      {0x69, 0x83, "Credit Key locked!"},
      {0x69, 0x82, nullptr},
      {0x69, 0x85, nullptr},
      {0x90, 0x00, nullptr},
      {0x67, 0x00, nullptr},
  };
  for (const Case& c : cases) {
    PopupCatcher catcher;
    const int balanceAfter = 2000 + c.sw1 + c.sw2;
    const auto sent = CreditWith(300, {}, {c.sw1, c.sw2}, balanceAfter);
    char what[16];
    std::snprintf(what, sizeof what, "status %02X %02X", c.sw1, c.sw2);
    if (c.message) {
      ASSERT_EQ(catcher.popups().size(), 1u) << what << ": " << catcher.Summary();
      EXPECT_EQ(catcher.popups()[0].title, "Error");
      EXPECT_EQ(catcher.popups()[0].text, c.message) << what;
      EXPECT_EQ(catcher.popups()[0].beeps, 1) << what << ": the box came without its beep";
    } else {
      EXPECT_TRUE(catcher.popups().empty()) << what << ": " << catcher.Summary();
    }
    EXPECT_EQ(sent.size(), 5u) << what;
    EXPECT_EQ(ControlValue(kBalanceControl), balanceAfter) << what;
    EXPECT_EQ(ControlValue(kAmountControl), 0) << what;
  }
}

// As for a debit: the refusal is shown before the inquiry that refreshes the
// balance.
TEST_F(CreditTest, RefusalIsShownBeforeTheBalanceIsInquired) {
  for (BYTE sw1 : {BYTE{0x6A}, BYTE{0x6F}, BYTE{0x63}, BYTE{0x6B}}) {
    PopupCatcher catcher;
    std::vector<std::size_t> boxesBeforeEachCommand;
    pcsc_double::OnTransmit([&](const pcsc_double::Exchange&) {
      boxesBeforeEachCommand.push_back(catcher.popups().size());
    });
    const auto sent = CreditWith(300, {}, {sw1, 0x00}, 5000);
    pcsc_double::OnTransmit(nullptr);
    ASSERT_EQ(sent.size(), 5u) << "status " << int(sw1);
    EXPECT_THAT(sent[3].command, ElementsAre(0x80, 0xE4, 0x01, 0x00, 0x04, 0, 0, 0, 0));
    // Inquiry, fetch, credit, then the box, then inquiry and fetch.
    EXPECT_THAT(boxesBeforeEachCommand, ElementsAre(0u, 0u, 0u, 1u, 1u)) << "status " << int(sw1);
  }
}

TEST_F(CreditTest, FirstInquiryLeavesTheBalanceShownAlone) {
  std::vector<int> shownAtEachCommand;
  pcsc_double::OnTransmit([&](const pcsc_double::Exchange&) {
    shownAtEachCommand.push_back(ControlValue(kBalanceControl));
  });
  CreditWith(10, {}, {0x90, 0x00}, 5010);
  // The first inquiry's record says 9999; only the final one is shown.
  EXPECT_THAT(shownAtEachCommand, ElementsAre(5000, 5000, 5000, 5000, 5000));
  EXPECT_EQ(ControlValue(kBalanceControl), 5010);
}

TEST_F(CreditTest, NoCreditWithoutTheCardsReference) {
  Type(300);
  const std::size_t before = pcsc_double::Transmitted().size();
  pcsc_double::Answer({0x6A, 0x82});
  pcsc_double::Answer({0x6A, 0x82});  // no record: the reference is unknown
  PopupCatcher catcher;
  Press(Credit);
  ASSERT_EQ(catcher.popups().size(), 1u) << catcher.Summary();
  EXPECT_EQ(catcher.popups()[0].text, "Account not read, credit not sent!");
  EXPECT_EQ(catcher.popups()[0].beeps, 1) << "the box came without its beep";
  ASSERT_EQ(pcsc_double::Transmitted().size(), before + 2) << "more than the inquiry was sent";
  EXPECT_EQ(ControlValue(kAmountControl), 300);
  EXPECT_EQ(CipherKey, nullptr);
}

TEST_F(CreditTest, KeyTextThatCannotBeRightSendsNothing) {
  struct Case {
    const char* name;
    char text[17];
  };
  const Case cases[] = {
      {"LowerCase", "0123456789abcdef"}, {"FifteenDigits", "0123456789ABCDE"},
      {"NotHex", "0123456789ABCDEG"},    {"Empty", ""},
      {"Space", "01234567 9ABCDEF"},
  };
  for (const Case& c : cases) {
    std::memcpy(credit, c.text, sizeof credit);
    Type(700);
    const std::size_t before = pcsc_double::Transmitted().size();
    PopupCatcher catcher;
    Press(Credit);
    ASSERT_EQ(catcher.popups().size(), 1u) << c.name << ": " << catcher.Summary();
    EXPECT_EQ(catcher.popups()[0].title, "Error");
    EXPECT_EQ(catcher.popups()[0].text, "Invalid key in credit.txt") << c.name;
    EXPECT_EQ(catcher.popups()[0].beeps, 1) << c.name << ": the box came without its beep";
    EXPECT_EQ(pcsc_double::Transmitted().size(), before) << c.name << ": a command was sent";
    EXPECT_EQ(ControlValue(kAmountControl), 700) << c.name;
    EXPECT_EQ(ControlValue(kBalanceControl), 5000) << c.name;
  }
}

// The key text is the page's key text slot, and the page's mapping is locked
// and left out of core dumps.
TEST_F(CreditTest, KeyTextIsInTheSecretPage) {
  EXPECT_EQ(static_cast<const char*>(credit), Secrets().keyText);
  EXPECT_TRUE(korvan::secret_page_test::InPage(credit, sizeof credit));
#ifdef __linux__
  const auto mapping = korvan::secret_page_test::MappingOf(credit);
  ASSERT_NE(mapping.heading, "") << "no mapping in /proc/self/smaps holds credit";
  EXPECT_TRUE(mapping.HasFlag("dd")) << mapping.heading << "\nVmFlags:" << mapping.vmFlags;
  if (korvan::secret_page_test::kAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer's mlock locks nothing";
  }
  if (!korvan::secret_page_test::MayLockAPage()) {
    GTEST_SKIP() << "this process may not lock a page (ulimit -l)";
  }
  EXPECT_TRUE(mapping.HasFlag("lo")) << mapping.heading << "\nVmFlags:" << mapping.vmFlags;
#endif
}

// However a credit ends, only the key text is left in the page. The slots of
// the key bytes and of the MAC's chaining are filled with a pattern first: one
// that still holds it was not used, one that holds anything else not wiped.
TEST_F(CreditTest, LeavesOnlyTheKeyTextInTheSecretPage) {
  struct Case {
    const char* name;
    bool recordRead;  // else the card gives no record and nothing is sent
    BYTE sw1, sw2;
  };
  const Case cases[] = {
      {"Credited", true, 0x90, 0x00},
      {"MacWrong", true, 0x63, 0x00},
      {"NoRecord", false, 0, 0},
  };
  SecretSlots& page = Secrets();
  const std::size_t keyText = OffsetInPage(page.keyText);
  for (const Case& c : cases) {
    std::memset(page.keyBytes, 0xA5, sizeof page.keyBytes);
    if (c.recordRead) std::memset(page.macBlock, 0xA5, sizeof page.macBlock);
    PopupCatcher catcher;
    std::size_t sent = 0;
    if (c.recordRead) {
      sent = CreditWith(300, {0, 0, 0, 0, 0x12, 0x34}, {c.sw1, c.sw2}, 5300).size();
    } else {
      Type(300);
      const std::size_t before = pcsc_double::Transmitted().size();
      pcsc_double::Answer({0x6A, 0x82});
      pcsc_double::Answer({0x6A, 0x82});
      Press(Credit);
      sent = pcsc_double::Transmitted().size() - before;
    }
    EXPECT_EQ(sent, c.recordRead ? 5u : 2u) << c.name;
    EXPECT_EQ(std::string(credit), "0123456789ABCDEF") << c.name;
    EXPECT_EQ(LeftInPage(keyText, sizeof page.keyText), "")
        << c.name << ": left beside the key text at these offsets (key bytes at "
        << OffsetInPage(page.keyBytes) << ", MAC block at " << OffsetInPage(page.macBlock) << ")";
  }
}

#ifdef __linux__
// Where the main heap, [heap] of /proc/self/maps, starts; null if there is none.
const unsigned char* HeapStart() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.size() < 6 || line.compare(line.size() - 6, 6, "[heap]") != 0) continue;
    unsigned long start = 0;
    std::istringstream(line) >> std::hex >> start;
    return reinterpret_cast<const unsigned char*>(start);
  }
  return nullptr;
}

// The start-up read of the key file leaves no copy of the file's bytes behind:
// none in the page but the key text (the stream's buffer there is wiped), and
// none in the heap, where stdio's own buffer would have been.
TEST(CreditKeyFile, StartUpReadLeavesOnlyTheKeyTextInThePageAndNothingInTheHeap) {
  // Made here on the stack and written with write(2), so that the test itself
  // puts no copy of the file in the heap.
  unsigned char file[400];
  std::memcpy(file, "89ABCDEF01234567 ", 17);
  for (std::size_t i = 17; i < sizeof file; ++i) {
    file[i] = static_cast<unsigned char>('a' + (i * 7 + i / 26) % 26);
  }
  file[sizeof file - 1] = '\n';
  ScratchDir dir;
  const int fd = open("credit.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, file, sizeof file), static_cast<ssize_t>(sizeof file));
  close(fd);

  std::memset(credit, 0, sizeof credit);
  const bool sanitizer = korvan::secret_page_test::kAddressSanitizer;
  const unsigned char* heap = sanitizer ? nullptr : HeapStart();
  // A freed block at the top of the heap stays mapped, to be searched.
  if (!sanitizer) mallopt(M_TRIM_THRESHOLD, 64 << 20);
  ReadKeyText();
  // Searched before anything else is allocated, which could reuse the block
  // stdio's buffer was in; past its first bytes, which a freed block's links
  // overwrite.
  const auto* heapEnd = static_cast<const unsigned char*>(sbrk(0));
  const bool inTheHeap =
      heap != nullptr && std::search(heap, heapEnd, file + 64, file + 128) != heapEnd;

  EXPECT_EQ(std::string(credit), "89ABCDEF01234567");
  SecretSlots& page = Secrets();
  EXPECT_EQ(LeftInPage(OffsetInPage(page.keyText), sizeof page.keyText), "")
      << "left beside the key text at these offsets (the stream's buffer at "
      << OffsetInPage(page.keyFileBuffer) << ")";
  if (sanitizer) GTEST_SKIP() << "AddressSanitizer's allocator keeps freed blocks apart";
  ASSERT_NE(heap, nullptr) << "no [heap] in /proc/self/maps";
  EXPECT_FALSE(inTheHeap) << "the key file's bytes are in the heap";
}
#endif

}  // namespace
