// Start-up: the key file, the panel file, and how each failure ends the tool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

#include "shell/app.h"
#include "shell/globals.h"
#include "shell/panel.h"
#include "tests/support/case_names.h"
#include "tests/support/popups.h"
#include "tests/support/scratch.h"

namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

// Runs the tool's start-up and leaves the event loop as soon as it runs.
int StartAndLeave() {
  QTimer::singleShot(0, [] { QuitUserInterface(0); });
  const int status = KorvanMain();
  DiscardPanel(handle);
  return status;
}

struct KeyFileCase {
  const char* name;
  std::string content;
  std::string key;  // what credit holds afterwards, up to its first zero byte
};

void PrintTo(const KeyFileCase& c, std::ostream* os) { *os << c.name; }

class KeyFileTest : public testing::TestWithParam<KeyFileCase> {};

TEST_P(KeyFileTest, FirstWordIsReadIntoTheKeyText) {
  const KeyFileCase& c = GetParam();
  ScratchDir dir;
  std::filesystem::copy_file(KORVAN_SOURCE_PANEL, dir.path() / "korvan.uir");
  dir.Write("credit.txt", c.content);
  std::memset(credit, 0, sizeof credit);  // as at start
  EXPECT_EQ(StartAndLeave(), 0);
  // The decoding reads all sixteen places, so what follows the word matters too.
  std::string expected = c.key;
  expected.resize(sizeof credit, '\0');
  EXPECT_EQ(std::string(credit, sizeof credit), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, KeyFileTest,
    testing::Values(
        KeyFileCase{"OneWord", "0123456789ABCDEF\n", "0123456789ABCDEF"},
        KeyFileCase{"WordThenMoreText", "0123456789ABCDEF the demo key\nsecond line\n",
                    "0123456789ABCDEF"},
        KeyFileCase{"LongWordIsCut", "0123456789ABCDEF0123456789", "0123456789ABCDEF"},
        KeyFileCase{"LeadingBlankLines", "\n\n  \t89ABCDEF01234567\n", "89ABCDEF01234567"},
        KeyFileCase{"CrlfLineEnd", "0123456789ABCDEF\r\n", "0123456789ABCDEF"},
        KeyFileCase{"ShortWord", "ABCD\n", "ABCD"}, KeyFileCase{"EmptyLeavesItAllZero", "", ""},
        KeyFileCase{"LowerCaseAsItStands", "0123456789abcdef\n", "0123456789abcdef"},
        KeyFileCase{"TenThousandCharacterWordIsCut", std::string(10000, 'A'), std::string(16, 'A')},
        KeyFileCase{"BinaryBytesUpToWhiteSpace",
                    std::string("\xFF\xFE\x01\x7F"
                                "AB\ncd",
                                8),
                    std::string("\xFF\xFE\x01\x7F"
                                "AB",
                                6)},
        KeyFileCase{"NulByteIsPartOfTheWord", std::string("AB\0CD EF", 8),
                    std::string("AB\0CD", 5)}),
    CaseName());

// Whatever stands in the key file's place, the tool ends at once with the box
// operators know and the reason on standard error, before any panel: a named
// pipe must not hold start-up (the test's timeout would catch a hang).
struct UnreadableKeyFile {
  const char* name;
  void (*make)(const std::filesystem::path& file);
  const char* reason;
};

void PrintTo(const UnreadableKeyFile& c, std::ostream* os) { *os << c.name; }

class UnreadableKeyFileTest : public testing::TestWithParam<UnreadableKeyFile> {};

TEST_P(UnreadableKeyFileTest, EndsWithMissingKeyFileAndSaysWhy) {
  const UnreadableKeyFile& c = GetParam();
  EXPECT_EXIT(
      {
        ScratchDir dir;
        std::filesystem::copy_file(KORVAN_SOURCE_PANEL, dir.path() / "korvan.uir");
        c.make(dir.path() / "credit.txt");
        PopupCatcher catcher;
        KorvanMain();
      },
      testing::ExitedWithCode(1),
      AllOf(HasSubstr(std::string("korvan: credit.txt: ") + c.reason + "\n"),
            HasSubstr("popup [Error] Missing credit.txt\n"), Not(HasSubstr("+panel"))));
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableKeyFileTest,
    testing::Values(UnreadableKeyFile{"Missing", [](const std::filesystem::path&) {},
                                      "No such file or directory"},
                    UnreadableKeyFile{"DanglingLink",
                                      [](const std::filesystem::path& file) {
                                        std::filesystem::create_symlink("absent.txt", file);
                                      },
                                      "No such file or directory"},
                    UnreadableKeyFile{"Directory",
                                      [](const std::filesystem::path& file) {
                                        std::filesystem::create_directory(file);
                                      },
                                      "not a regular file"},
                    UnreadableKeyFile{
                        "NamedPipe",
                        [](const std::filesystem::path& file) { mkfifo(file.c_str(), 0600); },
                        "not a regular file"},
                    UnreadableKeyFile{"Device",
                                      [](const std::filesystem::path& file) {
                                        std::filesystem::create_symlink("/dev/zero", file);
                                      },
                                      "not a regular file"}),
    CaseName());

// File modes do not stop root, as whom the suites run: the child becomes
// another user first.
TEST(StartUp, KeyFileTheOperatorMayNotReadIsNamedSo) {
  EXPECT_EXIT(
      {
        ScratchDir dir;
        std::filesystem::copy_file(KORVAN_SOURCE_PANEL, dir.path() / "korvan.uir");
        dir.Write("credit.txt", "0123456789ABCDEF\n");
        chmod((dir.path() / "credit.txt").c_str(), 0);
        if (geteuid() == 0) {
          // The folders on the way stay open to that user: only the file is closed.
          chmod(ScratchRoot().c_str(), 0711);
          chmod(dir.path().c_str(), 0755);
          const passwd* nobody = getpwnam("nobody");
          if (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) {
            std::fputs("cannot become nobody\n", stderr);
            std::_Exit(2);
          }
        }
        PopupCatcher catcher;
        KorvanMain();
      },
      testing::ExitedWithCode(1),
      AllOf(HasSubstr("korvan: credit.txt: Permission denied\n"),
            HasSubstr("popup [Error] Missing credit.txt\n")));
}

TEST(StartUp, KeyFileOthersCanReadIsReadWithAWarning) {
  struct Mode {
    mode_t mode;
    bool warns;
  };
  for (const Mode m : {Mode{0600, false}, Mode{0400, false}, Mode{0640, true}, Mode{0604, true}}) {
    SCOPED_TRACE(m.mode);
    ScratchDir dir;
    std::filesystem::copy_file(KORVAN_SOURCE_PANEL, dir.path() / "korvan.uir");
    dir.Write("key.txt", "0123456789ABCDEF\n");
    chmod((dir.path() / "key.txt").c_str(), m.mode);
    // Through a link, as an operator may keep the key elsewhere.
    std::filesystem::create_symlink("key.txt", dir.path() / "credit.txt");
    std::memset(credit, 0, sizeof credit);
    testing::internal::CaptureStderr();
    EXPECT_EQ(StartAndLeave(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(credit), "0123456789ABCDEF");
    EXPECT_EQ(err.find("korvan: warning: credit.txt can be read by others than its owner") !=
                  std::string::npos,
              m.warns)
        << err;
  }
}

TEST(StartUp, PanelFileThatCannotBeFoundOrLoaded) {
  // The test program's own directory has no panel file; an installed one would be found.
  if (std::filesystem::exists(KORVAN_INSTALLED_PANEL)) GTEST_SKIP() << KORVAN_INSTALLED_PANEL;
  EXPECT_EXIT(
      {
        ScratchDir dir;
        dir.Write("credit.txt", "0123456789ABCDEF\n");
        PopupCatcher catcher;
        KorvanMain();
      },
      testing::ExitedWithCode(1), HasSubstr("popup [Error] Missing korvan.uir\n"));
  EXPECT_EXIT(
      {
        ScratchDir dir;
        dir.Write("credit.txt", "0123456789ABCDEF\n");
        dir.Write("korvan.uir", "<ui version=\"4.0\"><widget class=\"QWidget\" name=\"x\"/></ui>");
        PopupCatcher catcher;
        KorvanMain();
      },
      testing::ExitedWithCode(1), HasSubstr("popup [Error] Failed LoadPanel\n"));
}

}  // namespace
