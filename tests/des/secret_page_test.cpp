// The secret page that DES works in: one private anonymous page, locked
// against swap and left out of core dumps, and nothing derived from the key
// left in it once a transform returns.
#include "des/secret/secret_page.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "des/des.h"
#include "des_test_util.h"
#include "secret_page_view.h"

#ifdef __linux__
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#endif

namespace korvan::des_test {
namespace {

using secret_page_test::InPage;
using secret_page_test::LeftInPage;

struct Transform {
  const char* name;
  void (*run)(unsigned char*);
};

const Transform kTransforms[] = {{"Encrypt", Encrypt}, {"Decrypt", Decrypt}};

// Each wipe of a transform clears a slot that holds something of the key or of
// the block when its step ends: the key state, the subkey, the rounds' block,
// the saved halves, the S-boxes' output, L16 in the swap.
TEST(SecretPage, TransformsLeaveNothingInIt) {
  ASSERT_TRUE(InPage(&Secrets(), sizeof(SecretSlots))) << "the view does not show the slots";
  ASSERT_EQ(LeftInPage(), "") << "the page is not clean before the first transform";
  BlockSource source(0x5EC12E7u);
  for (const Transform& t : kTransforms) {
    for (int i = 0; i < 64; ++i) {
      const Block key = source.Next();
      Block block = source.Next();
      const Block given = block;
      {
        KeyScope scope(key);
        t.run(block.data());
      }
      const std::string left = LeftInPage();
      if (!left.empty()) {
        ADD_FAILURE() << t.name << " under key " << Hex(key) << " of " << Hex(given)
                      << " left bytes at these offsets:" << left;
        return;  // the next samples would say the same
      }
    }
  }
}

// Each slot of DES's is where its value is made and wiped: filled with a
// pattern first, every one is zero after a transform, which gives the right
// block all the same, and the rest of the page is as it was.
TEST(SecretPage, TransformsWorkInTheirSlotsAndClearEach) {
  struct Slot {
    const char* name;
    const unsigned char* data;
    std::size_t size;
  };
  DesSlots& des = Secrets().des;
  const Slot slots[] = {
      {"work", des.work, sizeof des.work},          {"keyState", des.keyState, sizeof des.keyState},
      {"subkey", des.subkey, sizeof des.subkey},    {"savedL", des.savedL, sizeof des.savedL},
      {"savedR", des.savedR, sizeof des.savedR},    {"sOut", des.sOut, sizeof des.sOut},
      {"swapped", des.swapped, sizeof des.swapped},
  };
  static_assert(sizeof(DesSlots) == 3 * 8 + 4 * 4, "a slot of DesSlots is missing above");
  // SP 800-17 variable-plaintext row 1, both ways.
  const Block key = {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};
  const Block plain = {0x80, 0, 0, 0, 0, 0, 0, 0};
  const Block cipher = {0x95, 0xF8, 0xA5, 0xE5, 0xDD, 0x31, 0xD9, 0x00};
  const Block* want[] = {&cipher, &plain};
  const Block* given[] = {&plain, &cipher};
  for (int i = 0; i < 2; ++i) {
    const Transform& t = kTransforms[i];
    SecretSlots& page = Secrets();
    std::memset(&page, 0xA5, sizeof page);
    Block block = *given[i];
    {
      KeyScope scope(key);
      t.run(block.data());
    }
    EXPECT_EQ(Hex(block), Hex(*want[i])) << t.name;
    for (const Slot& slot : slots) {
      EXPECT_EQ(Hex({slot.data, slot.size}), std::string(2 * slot.size, '0'))
          << t.name << ": " << slot.name << " is not made and wiped in the page";
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(&page);
    const std::size_t desBegin = secret_page_test::OffsetInPage(&page.des);
    std::string touched;
    for (std::size_t b = 0; b < sizeof page; ++b) {
      const bool inDes = b >= desBegin && b < desBegin + sizeof page.des;
      if (!inDes && bytes[b] != 0xA5) touched += " " + std::to_string(b);
    }
    EXPECT_EQ(touched, "") << t.name << " wrote outside its slots, at these offsets";
    std::memset(&page, 0, sizeof page);
  }
}

#ifdef __linux__
TEST(SecretPage, IsOnePrivateAnonymousPageLockedAndLeftOutOfCoreDumps) {
  const SecretPageBytes page = SecretPageView();
  EXPECT_EQ(page.size, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
  EXPECT_EQ(reinterpret_cast<unsigned long>(page.data) % page.size, 0u) << "not page-aligned";

  const auto mapping = secret_page_test::MappingOf(&Secrets().des);
  ASSERT_NE(mapping.heading, "") << "no mapping in /proc/self/smaps holds the DES slots";
  EXPECT_EQ(secret_page_test::MappingOf(page.data).heading, mapping.heading);
  // start-end perms offset device inode, and no path: private and anonymous.
  std::istringstream words(mapping.heading);
  std::string range, perms, offset, device, inode, path;
  words >> range >> perms >> offset >> device >> inode >> path;
  EXPECT_EQ(perms, "rw-p") << mapping.heading;
  EXPECT_EQ(inode, "0") << mapping.heading;
  EXPECT_EQ(path, "") << mapping.heading;

  EXPECT_TRUE(mapping.HasFlag("dd")) << "VmFlags:" << mapping.vmFlags;
  if (secret_page_test::kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer's mlock locks nothing";
  if (!secret_page_test::MayLockAPage())
    GTEST_SKIP() << "this process may not lock a page (ulimit -l)";
  EXPECT_TRUE(mapping.HasFlag("lo")) << "VmFlags:" << mapping.vmFlags;
}

struct ProbeRun {
  int status = -1;
  std::string out, err;
};

std::string ReadAll(int fd) {
  std::string all;
  char chunk[512];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) all.append(chunk, n);
  return all;
}

// Runs the probe; with `refuseLocking` under a lock limit of 0 and without
// CAP_IPC_LOCK, which would lift the limit.
ProbeRun RunProbe(bool refuseLocking) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (refuseLocking) {
      const rlimit none{0, 0};
      if (setrlimit(RLIMIT_MEMLOCK, &none) != 0) _exit(121);
      // Root keeps the capability through exec unless it leaves the bounding
      // set; anyone else has none to drop.
      if (getuid() == 0 && prctl(PR_CAPBSET_DROP, CAP_IPC_LOCK, 0, 0, 0) != 0) _exit(122);
    }
    execl(KORVAN_SECRET_PAGE_PROBE, KORVAN_SECRET_PAGE_PROBE, static_cast<char*>(nullptr));
    _exit(123);
  }
  close(out[1]);
  close(err[1]);
  ProbeRun run;
  run.out = ReadAll(out[0]);
  run.err = ReadAll(err[0]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child) run.status = status;
  return run;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A page that cannot be locked is used all the same, and the operator is told
// once, however often DES runs.
TEST(SecretPage, ALockRefusedIsToldOnceAndTheTransformsStillWork) {
  if (secret_page_test::kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer's mlock locks nothing";
  if (!secret_page_test::MayLockAPage())
    GTEST_SKIP() << "this process may not lock a page (ulimit -l)";
  struct Case {
    const char* name;
    bool refuseLocking;
    std::size_t warnings;
  };
  const Case cases[] = {{"LockAllowed", false, 0}, {"LockRefused", true, 1}};
  const std::string kResults = "95F8A5E5DD31D900 8000000000000000\n";
  for (const Case& c : cases) {
    const ProbeRun run = RunProbe(c.refuseLocking);
    ASSERT_TRUE(WIFEXITED(run.status)) << c.name << ": status " << run.status << "\n" << run.err;
    // 121 to 123: the child could not lower the limit, drop the capability, or exec.
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << c.name << "\n" << run.err;
    EXPECT_EQ(run.out, kResults + kResults + kResults) << c.name;
    EXPECT_EQ(Count(run.err, "korvan: warning: the key's memory cannot be locked ("), c.warnings)
        << c.name << ", standard error:\n"
        << run.err;
    EXPECT_EQ(Count(run.err, "\n"), c.warnings) << c.name << ", standard error:\n" << run.err;
  }
}
#endif

}  // namespace
}  // namespace korvan::des_test
