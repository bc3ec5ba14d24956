// Start-up: the key file, the panel file, and how each failure ends the tool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "shell/app.h"
#include "shell/globals.h"
#include "shell/panel.h"
#include "tests/support/popups.h"
#include "tests/support/scratch.h"
#include "tests/support/window_paints.h"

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
        KeyFileCase{"ShortWord", "ABCD\n", "ABCD"},
        KeyFileCase{"EmptyLeavesItAllZero", "", ""},
        KeyFileCase{"LowerCaseAsItStands", "0123456789abcdef\n", "0123456789abcdef"},
        KeyFileCase{"TenThousandCharacterWordIsCut", std::string(10000, 'A'), std::string(16, 'A')},
        KeyFileCase{"BinaryBytesUpToWhiteSpace", std::string("\xFF\xFE\x01\x7F" "AB\ncd", 8),
                    std::string("\xFF\xFE\x01\x7F" "AB", 6)},
        KeyFileCase{"NulByteIsPartOfTheWord", std::string("AB\0CD EF", 8), std::string("AB\0CD", 5)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartUp, KeyFileThatIsADirectoryReadsAsEmpty) {
  // Nothing can be read from it: the tool starts with an empty key text, and
  // a credit then stops at the key check.
  ScratchDir dir;
  std::filesystem::copy_file(KORVAN_SOURCE_PANEL, dir.path() / "korvan.uir");
  std::filesystem::create_directory(dir.path() / "credit.txt");
  std::memset(credit, 0, sizeof credit);
  EXPECT_EQ(StartAndLeave(), 0);
  EXPECT_EQ(std::string(credit, sizeof credit), std::string(sizeof credit, '\0'));
}

TEST(StartUp, MissingKeyFileEndsBeforeThePanelIsShown) {
  EXPECT_EXIT(
      {
        ScratchDir dir;
        PopupCatcher catcher;
        KorvanMain();
      },
      testing::ExitedWithCode(1),
      AllOf(HasSubstr("popup [Error] Missing credit.txt\n"), Not(HasSubstr("+panel"))));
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

// The start-up benchmark's way out: with exactly "1" the tool ends by itself
// once its panel has been drawn; with anything else it waits for the operator.
TEST(StartUp, BenchmarkExitEndsOnlyAfterThePanelIsDrawnAndOnlyForOne) {
  ScratchDir dir;
  std::filesystem::copy_file(KORVAN_SOURCE_PANEL, dir.path() / "korvan.uir");
  dir.Write("credit.txt", "0123456789ABCDEF\n");
  WindowPaints paints;
  qApp->installEventFilter(&paints);
  for (const char* value : {"1", "yes", "0"}) {
    SCOPED_TRACE(value);
    setenv("KORVAN_BENCH_EXIT_WHEN_SHOWN", value, 1);
    paints.seen = false;
    bool endedByTimer = false;
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [&] {
      endedByTimer = true;
      QuitUserInterface(0);
    });
    fallback.start(300);
    EXPECT_EQ(KorvanMain(), 0);
    DiscardPanel(handle);
    EXPECT_TRUE(paints.seen);
    EXPECT_EQ(endedByTimer, std::strcmp(value, "1") != 0);
  }
  unsetenv("KORVAN_BENCH_EXIT_WHEN_SHOWN");
  qApp->removeEventFilter(&paints);
}

}  // namespace
