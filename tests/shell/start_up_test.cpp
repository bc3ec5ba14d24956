// Start-up: the key file, the panel file, and how each failure ends the tool.
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/globals.h"
#include "shell/panel/panel.h"
#include "tests/shell/panel_texts.h"
#include "tests/support/acl.h"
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

// Far longer than any start-up takes: only a start-up that something holds
// meets it.
constexpr unsigned kHeldStartUpSeconds = 10;

// The tool started with message boxes caught; a tool that read the key goes
// on to the panel, so it is told to leave as soon as its loop runs.
void StartAndQuitAtItsLoop() {
  PopupCatcher catcher;
  QTimer::singleShot(0, [] { QuitUserInterface(0); });
  KorvanMain();
}

// What the tool says when it will not use credit.txt for `reason`: it ends
// before any panel is shown. Under the box's text: the folder it looked in and
// why, or, where there is no file, what the file must hold.
testing::Matcher<const std::string&> RefusesKeyFile(const std::string& reason) {
  const testing::Matcher<const std::string&> detail =
      reason == std::strerror(ENOENT)
          ? testing::Matcher<const std::string&>(
                AllOf(HasSubstr("popup detail No credit.txt in /"),
                      HasSubstr(". It must hold the credit key: sixteen upper-case hexadecimal "
                                "digits.\n")))
          : testing::Matcher<const std::string&>(
                AllOf(HasSubstr("popup detail credit.txt in /"), HasSubstr(": " + reason + "\n")));
  return AllOf(HasSubstr("korvan: credit.txt: " + reason + "\n"),
               HasSubstr("popup [Error] Missing credit.txt\n"), Not(HasSubstr("+panel")), detail);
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
// operators know and the reason on standard error, before any panel; a named
// pipe must not hold start-up. A tool that read what stands there and went on
// leaves its event loop at once, one that the pipe holds is ended by the
// alarm: either way the case fails then, not at the suite's timeout.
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
        alarm(kHeldStartUpSeconds);
        StartAndQuitAtItsLoop();
      },
      testing::ExitedWithCode(1), RefusesKeyFile(c.reason));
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

// A well-formed key that someone else planted goes unnoticed until the card
// refuses its MACs, and three refusals lock the card's credit key: so the key
// file is read only from where no one but the operator or root can have put
// it, as the panel file is, and a link counts by every folder on its way.
struct KeyPlace {
  ScratchDir dir;                   // the top folder, the operator's
  std::filesystem::path work;       // the working directory, 755: credit.txt, korvan.uir
  std::filesystem::path file;       // work/credit.txt, 600, holding kWorkKey
  std::filesystem::path elsewhere;  // a folder of the operator's, 755: key.txt (600, kOtherKey)
};

const char* const kWorkKey = "0123456789ABCDEF";
const char* const kOtherKey = "89ABCDEF01234567";

void MakeKeyPlace(KeyPlace* place) {
  place->work = place->dir.path() / "work";
  place->file = place->work / "credit.txt";
  place->elsewhere = place->dir.path() / "elsewhere";
  for (const auto& folder : {place->work, place->elsewhere}) {
    std::filesystem::create_directory(folder);
    chmod(folder.c_str(), 0755);
  }
  std::filesystem::copy_file(KORVAN_SOURCE_PANEL, place->work / "korvan.uir");
  chmod((place->work / "korvan.uir").c_str(), 0644);
  std::ofstream(place->file) << kWorkKey << "\n";
  chmod(place->file.c_str(), 0600);
  std::ofstream(place->elsewhere / "key.txt") << kOtherKey << "\n";
  chmod((place->elsewhere / "key.txt").c_str(), 0600);
}

// credit.txt made a link of the operator's to `target`.
void LinkKeyTo(const KeyPlace& p, const std::filesystem::path& target) {
  std::filesystem::remove(p.file);
  std::filesystem::create_symlink(target, p.file);
}

uid_t NobodysId() {
  const passwd* user = getpwnam("nobody");
  return user ? user->pw_uid : 65534;
}

// A group the file's owner is not alone in.
gid_t ASharedGroup() {
  const group* g = getgrnam("users");
  return g ? g->gr_gid : 100;
}

const char* const kOwnedByAnother = "owned by another user";
const char* const kWritableByOthers = "others than its owner may write it";
const char* const kForeignFolder = "a folder on its way is another user's or others may write it";
const char* const kForeignLink = "a link on its way is another user's";

// What a case does to the key's place, step by step.
using KeyPlaceStep = void (*)(const KeyPlace& place);

void WorkSticky(const KeyPlace& p) { chmod(p.work.c_str(), 01777); }
void WorkOpen(const KeyPlace& p) { chmod(p.work.c_str(), 0777); }
void TopOpen(const KeyPlace& p) { chmod(p.dir.path().c_str(), 0777); }
void ElsewhereOpen(const KeyPlace& p) { chmod(p.elsewhere.c_str(), 0777); }
void WorkToNobody(const KeyPlace& p) { (void)!chown(p.work.c_str(), NobodysId(), -1); }
void FileToNobody(const KeyPlace& p) { (void)!chown(p.file.c_str(), NobodysId(), -1); }
void FileOthersMayWrite(const KeyPlace& p) { chmod(p.file.c_str(), 0602); }
void FileSharedGroupMayWrite(const KeyPlace& p) {
  (void)!chown(p.file.c_str(), -1, ASharedGroup());
  chmod(p.file.c_str(), 0620);
}
// ACLs that let others write, with modes that read as the owner's alone.
void FileAclLetsNobodyWrite(const KeyPlace& p) {
  SetAcl(p.file, "u::rw-,u:nobody:rw-,g::---,m::rw-,o::---");
}
void FileAclLetsASharedGroupWrite(const KeyPlace& p) {
  SetAcl(p.file, "u::rw-,g:users:rw-,g::---,m::rw-,o::---");
}
void FileAclLetsNobodyRead(const KeyPlace& p) {
  SetAcl(p.file, "u::rw-,u:nobody:r--,g::---,m::rw-,o::---");
}
void WorkAclLetsNobodyWrite(const KeyPlace& p) {
  SetAcl(p.work, "u::rwx,u:nobody:rwx,g::r-x,m::rwx,o::r-x");
}
void TopAclLetsNobodyWrite(const KeyPlace& p) {
  SetAcl(p.dir.path(), "u::rwx,u:nobody:rwx,g::---,m::rwx,o::---");
}
void LinkToElsewhere(const KeyPlace& p) { LinkKeyTo(p, p.elsewhere / "key.txt"); }
void LinkUpToElsewhere(const KeyPlace& p) { LinkKeyTo(p, "../elsewhere/key.txt"); }
void LinkToNobody(const KeyPlace& p) { (void)!lchown(p.file.c_str(), NobodysId(), -1); }
// A link whose way passes open/sub, in a folder all may write.
void LinkThroughAnOpenFolder(const KeyPlace& p) {
  const std::filesystem::path open = p.dir.path() / "open";
  std::filesystem::create_directories(open / "sub");
  chmod(open.c_str(), 0777);
  chmod((open / "sub").c_str(), 0755);
  LinkKeyTo(p, "../open/sub/../../elsewhere/key.txt");
}

struct KeyTrustCase {
  const char* name;
  std::vector<KeyPlaceStep> steps;
  const char* key;      // what is read; null: the file is refused
  const char* refusal;  // then the reason on standard error
};

void PrintTo(const KeyTrustCase& c, std::ostream* os) { *os << c.name; }

class KeyFileTrustTest : public testing::TestWithParam<KeyTrustCase> {};

TEST_P(KeyFileTrustTest, ReadsOnlyAKeyNoOneElseCanHavePut) {
  const KeyTrustCase& c = GetParam();
  const std::string name = c.name;
  if (geteuid() != 0 &&
      (name.find("Another") != std::string::npos || name.find("Shared") != std::string::npos)) {
    GTEST_SKIP() << "giving a file to another user or group needs root";
  }
  if (name.find("Acl") != std::string::npos) {
    ScratchDir probe;
    if (!AclsKept(probe.path())) GTEST_SKIP() << "the scratch folder's file system keeps no ACLs";
  }
  if (c.key) {
    KeyPlace place;
    MakeKeyPlace(&place);
    for (KeyPlaceStep step : c.steps) step(place);
    std::filesystem::current_path(place.work);
    std::memset(credit, 0, sizeof credit);
    testing::internal::CaptureStderr();
    EXPECT_EQ(StartAndLeave(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(credit), c.key);
    EXPECT_THAT(err, Not(HasSubstr("korvan: credit.txt:")));
    return;
  }
  EXPECT_EXIT(
      {
        KeyPlace place;
        MakeKeyPlace(&place);
        for (KeyPlaceStep step : c.steps) step(place);
        std::filesystem::current_path(place.work);
        StartAndQuitAtItsLoop();
      },
      testing::ExitedWithCode(1), RefusesKeyFile(c.refusal));
}

INSTANTIATE_TEST_SUITE_P(
    Files, KeyFileTrustTest,
    testing::Values(
        KeyTrustCase{"TheOperatorsOwn", {}, kWorkKey, nullptr},
        KeyTrustCase{"InAStickyFolderAllMayWrite", {WorkSticky}, kWorkKey, nullptr},
        KeyTrustCase{"ALinkOfTheOperatorsToAKeyElsewhere", {LinkUpToElsewhere}, kOtherKey, nullptr},
        KeyTrustCase{"ALinkOfTheOperatorsInAStickyFolder",
                     {LinkToElsewhere, WorkSticky},
                     kOtherKey,
                     nullptr},
        KeyTrustCase{"OwnedByAnotherUser", {FileToNobody}, nullptr, kOwnedByAnother},
        KeyTrustCase{"WritableByOthers", {FileOthersMayWrite}, nullptr, kWritableByOthers},
        KeyTrustCase{
            "WritableByASharedGroup", {FileSharedGroupMayWrite}, nullptr, kWritableByOthers},
        KeyTrustCase{"InAFolderAllMayWrite", {WorkOpen}, nullptr, kForeignFolder},
        KeyTrustCase{"InAFolderOfAnotherUser", {WorkToNobody}, nullptr, kForeignFolder},
        KeyTrustCase{"BelowAFolderAllMayWrite", {TopOpen}, nullptr, kForeignFolder},
        // The link is the planted file: its target is a key the operator keeps well.
        KeyTrustCase{
            "ALinkInAFolderAllMayWrite", {LinkToElsewhere, WorkOpen}, nullptr, kForeignFolder},
        KeyTrustCase{
            "ALinkToAFolderAllMayWrite", {LinkToElsewhere, ElsewhereOpen}, nullptr, kForeignFolder},
        // Whoever may write "open" decides where "sub" leads.
        KeyTrustCase{"ALinkWhoseWayPassesAFolderAllMayWrite",
                     {LinkThroughAnOpenFolder},
                     nullptr,
                     kForeignFolder},
        KeyTrustCase{"ALinkOfAnotherUserInAStickyFolder",
                     {LinkToElsewhere, LinkToNobody, WorkSticky},
                     nullptr,
                     kForeignLink},
        // The mode shows an ACL's mask where the group's bits were.
        KeyTrustCase{"AnAclLetsAnotherUserWriteIt",
                     {FileAclLetsNobodyWrite},
                     nullptr,
                     "the file has an ACL entry user:nobody that may write it"},
        KeyTrustCase{"AnAclLetsASharedGroupWriteIt",
                     {FileAclLetsASharedGroupWrite},
                     nullptr,
                     "the file has an ACL entry group:users that may write it"},
        KeyTrustCase{"AnAclLetsAnotherUserWriteTheWorkingFolder",
                     {WorkAclLetsNobodyWrite},
                     nullptr,
                     "a folder on its way has an ACL entry user:nobody that may write it"},
        KeyTrustCase{"AnAclLetsAnotherUserWriteAFolderAbove",
                     {TopAclLetsNobodyWrite},
                     nullptr,
                     "a folder on its way has an ACL entry user:nobody that may write it"},
        KeyTrustCase{"AnAclLetsAnotherUserReadIt", {FileAclLetsNobodyRead}, kWorkKey, nullptr}),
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
      testing::ExitedWithCode(1),
      AllOf(HasSubstr("popup [Error] Missing korvan.uir\n"),
            HasSubstr("popup detail no korvan.uir in the working folder (/")));
  EXPECT_EXIT(
      {
        ScratchDir dir;
        dir.Write("credit.txt", "0123456789ABCDEF\n");
        dir.Write("korvan.uir", "<ui version=\"4.0\"><widget class=\"QWidget\" name=\"x\"/></ui>");
        PopupCatcher catcher;
        KorvanMain();
      },
      testing::ExitedWithCode(1),
      AllOf(HasSubstr("popup [Error] Failed LoadPanel\n"),
            testing::ContainsRegex("popup detail /[^\n]*/korvan.uir: no control 3\n")));
  // Refused for where it lies, it says so too.
  EXPECT_EXIT(
      {
        ScratchDir dir;
        dir.Write("credit.txt", "0123456789ABCDEF\n");
        dir.Write("korvan.uir", ReadFile(KORVAN_SOURCE_PANEL));
        chmod((dir.path() / "korvan.uir").c_str(), 0666);
        PopupCatcher catcher;
        KorvanMain();
      },
      testing::ExitedWithCode(1),
      testing::ContainsRegex(
          "popup detail /[^\n]*/korvan.uir: others than its owner may write it\n"));
  // The box is wide enough for its reason: a path and a reason of some
  // seventy characters take two lines, not five (the width of "Failed
  // LoadPanel").
  EXPECT_EXIT(
      {
        ScratchDir dir;
        dir.Write("credit.txt", "0123456789ABCDEF\n");
        dir.Write("korvan.uir", Edited("<property name=\"callback\" stdset=\"0\">\n        "
                                       "<string>Uscita</string>\n       </property>",
                                       ""));
        PopupCatcher catcher;
        KorvanMain();
      },
      testing::ExitedWithCode(1),
      testing::ContainsRegex("popup detail /[^\n]*/korvan.uir: no button has the callback "
                             "Uscita, which Exit needs\npopup detail lines [12]\n"));
}

// The first place that holds anything named korvan.uir is where the panel is,
// a link that leads nowhere included: the good panel beside the executable
// must not stand in for what the working directory holds. The tool runs in a
// copy of this program with a panel beside it; in the copy, the case's own
// test runs the tool's start-up.
struct WorkingDirectoryPanel {
  const char* name;
  void (*make)(const std::filesystem::path& file);
};

void PrintTo(const WorkingDirectoryPanel& c, std::ostream* os) { *os << c.name; }

class PanelLookupTest : public testing::TestWithParam<WorkingDirectoryPanel> {};

const char* const kRunInTheCopy = "KORVAN_TEST_START_UP_IN_COPY";

TEST_P(PanelLookupTest, WhatTheWorkingDirectoryHoldsIsUsedNotPassedOver) {
  if (std::getenv(kRunInTheCopy)) {
    PopupCatcher catcher;
    StartAndLeave();
    std::fputs("the panel was loaded\n", stderr);
    std::fflush(nullptr);
    std::_Exit(0);
  }
  const WorkingDirectoryPanel& c = GetParam();
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter =
      std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  EXPECT_EXIT(
      {
        ScratchDir dir;
        const std::filesystem::path bin = dir.path() / "bin";
        const std::filesystem::path work = dir.path() / "work";
        for (const auto& folder : {bin, work}) {
          std::filesystem::create_directory(folder);
          chmod(folder.c_str(), 0755);
        }
        const std::filesystem::path copy = bin / "korvan_shell_tests";
        std::filesystem::copy_file("/proc/self/exe", copy);
        chmod(copy.c_str(), 0755);
        std::filesystem::copy_file(KORVAN_SOURCE_PANEL, bin / "korvan.uir");
        chmod((bin / "korvan.uir").c_str(), 0644);
        std::filesystem::current_path(work);
        dir.Write("work/credit.txt", "0123456789ABCDEF\n");
        c.make(work / "korvan.uir");
        setenv(kRunInTheCopy, "1", 1);
        dup2(STDERR_FILENO, STDOUT_FILENO);  // what the copy's own run says, shown on a failure
        execl(copy.c_str(), copy.c_str(), filter.c_str(), static_cast<char*>(nullptr));
        std::perror("exec");
        std::_Exit(3);
      },
      testing::ExitedWithCode(1),
      AllOf(HasSubstr("popup [Error] Failed LoadPanel\n"), Not(HasSubstr("the panel was loaded"))));
}

INSTANTIATE_TEST_SUITE_P(
    Files, PanelLookupTest,
    testing::Values(WorkingDirectoryPanel{"ALinkThatLeadsNowhere",
                                          [](const std::filesystem::path& file) {
                                            std::filesystem::create_symlink("absent.uir", file);
                                          }},
                    WorkingDirectoryPanel{"ALinkToItself",
                                          [](const std::filesystem::path& file) {
                                            std::filesystem::create_symlink("korvan.uir", file);
                                          }},
                    WorkingDirectoryPanel{"AFolder",
                                          [](const std::filesystem::path& file) {
                                            std::filesystem::create_directory(file);
                                          }}),
    CaseName());

}  // namespace
