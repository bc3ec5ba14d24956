// What the tool keeps to itself on Windows, tested as Wine implements it:
// its start (it runs in a second process, with the arguments, standard
// error and exit status of the first), the process's DACL (another process
// of the operator is refused its
// memory), the crash ending (no post-mortem debugger is started, which is
// what Wine runs where Windows would run its Error Reporting), and the files
// it trusts and warns about by owner and DACL. Each has a control that shows
// the test can fail.
#include <windows.h>
// (after windows.h)
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/trust/windows_guard.h"
#include "shell/trust/windows_trust.h"
#include "tests/support/case_names.h"
#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;

// These three names are environment variables that main() looks for before it starts GoogleTest,
// so a child started with one of them set plays that part and exits without running a test.
// Whoever starts a child sets the variable first and removes it directly afterwards.
const char* const kOpenChild = "KORVAN_GUARD_OPEN";    // pid: open it, exit 0 if opened
const char* const kCrashChild = "KORVAN_GUARD_CRASH";  // "bare" or "kept private": crash
// Started as korvan.exe is (RunAgainPrivately), then says on standard error
// "tool PID: [ARGUMENT]..." and ends with kToolStatus.
const char* const kToolChild = "KORVAN_GUARD_TOOL";
// Differs from the 0 and 1 that RUN_ALL_TESTS returns, from the 2 of the crash child and from
// ToolRun's starting status. Finding it as the exit status therefore shows that the tool's own
// branch of main() ran to its end.
const DWORD kToolStatus = 7;

// The length returned does not count the terminating null, so the string holds the path alone; on
// failure it is 0 and the string is empty. The callers put the path in quotes, since it may
// contain spaces.
std::wstring ThisProgram() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::wstring(path, n);
}

// Runs this program again with the environment variable name set to value;
// returns its exit code.
DWORD RunChild(const char* name, const std::string& value, const std::wstring& arguments = L"") {
  // The variable is set in this process because CreateProcessW below gets no environment block, in
  // which case the child receives a copy of the caller's.
  SetEnvironmentVariableA(name, value.c_str());
  // Kept in a string of its own because CreateProcessW may write into the command line it is
  // given, so a literal would not do. The program's name is quoted and the arguments follow after
  // a space, as they stand.
  std::wstring command = L"\"" + ThisProgram() + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      nullptr, &startup, &child);
  // Null removes the variable. The child already has its copy; left set here, it would pass to the
  // next child too, and main() tests kOpenChild first, so a leftover one would win over the part
  // meant.
  SetEnvironmentVariableA(name, nullptr);
  // No child here ends with this code by its own return, so a start that failed cannot pass for
  // the 0 or 1 that a test expects.
  if (!started) return 0xFFFFFFFF;
  // Waits a minute at most. A child still running then gives STILL_ACTIVE (259) as its exit code,
  // which no test here expects, so a hang ends as a failed comparison and not as a test that never
  // returns.
  WaitForSingleObject(child.hProcess, 60000);
  DWORD code = 0xFFFFFFFF;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return code;
}

// ---- The start: the tool in a second process ----------------------------------
// Before this program keeps itself private (ProcessMemory): a private
// process's token DACL is given to its children's tokens, which then may not
// read themselves.

struct ToolRun {
  // Stays 0 when the pipe or the process could not be made, which the test checks before it looks
  // at the other two fields.
  DWORD pid = 0;  // of the process started
  DWORD status = 0xFFFFFFFF;
  std::string standardError;
};

// Runs this program as korvan.exe is run, with arguments after its name; its
// standard error is read through a pipe until every process holding it ends.
ToolRun RunAsTheTool(const std::wstring& arguments) {
  ToolRun run;
  // TRUE makes both ends of the pipe inheritable. The child needs that for the write end, whose
  // handle it is given as its standard error; the read end is taken out again below.
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0)) return run;
  // The read end stays with this process. A child holding a copy would keep the pipe's reading
  // side alive after this process had closed its own.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  // The value does not matter, as main() just asks whether the variable exists. The second process
  // has to find it set as well, or it would run the tests in place of printing the tool's line.
  SetEnvironmentVariableA(kToolChild, "1");
  // No space is added here, unlike in RunChild: the arguments bring their own leading space, so an
  // empty string gives the quoted name and nothing after it.
  std::wstring command = L"\"" + ThisProgram() + L"\"" + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Makes the child take its standard handles from this structure. The error handle is the one
  // filled in; input and output stay null.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION child{};
  // TRUE lets the child inherit handles. Without it the value in hStdError would mean nothing in
  // the child, and nothing would arrive through the pipe.
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &child);
  SetEnvironmentVariableA(kToolChild, nullptr);
  // Has to come before the reading loop. ReadFile reports the end of a pipe when its last write
  // handle is closed, so this process's own copy would keep the loop waiting after the child had
  // gone.
  CloseHandle(writeEnd);
  if (started) {
    char buffer[512];
    DWORD got = 0;
    // Ends when ReadFile fails with a broken pipe, that is, once neither the process started nor a
    // second one that inherited the handle still has the write end. The output of both is thus
    // collected, in pieces of up to 512 bytes.
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      run.standardError.append(buffer, got);
    }
    // Waiting comes after reading: a child that had filled the pipe would block in its write until
    // somebody read, and waiting first would then use up the whole minute.
    WaitForSingleObject(child.hProcess, 60000);
    GetExitCodeProcess(child.hProcess, &run.status);
    run.pid = child.dwProcessId;
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
  }
  CloseHandle(readEnd);
  return run;
}

// The arguments start with a space of their own, and what the tool sees is written as main()
// prints it, each argument in brackets. So ` one "two words" ""` is expected as [one][two
// words][]: the quotes are gone, the words inside stay together, and the empty argument is still
// there.
struct StartCase {
  const char* name;
  const wchar_t* arguments;  // after the program's name
  const char* seen;          // the arguments the tool sees
  bool again;                // the tool runs in a second process
};

// (A loop, not TEST_P: plain tests run first, in their order here.)
TEST(Start, TheToolRunsOnceWithItsArgumentsStandardErrorAndExitStatus) {
  // The last case passes the switch that marks the second process. It is missing from the expected
  // text, so the tool must find it removed from its arguments by the time it prints them, and no
  // further process may be started.
  const StartCase cases[] = {
      {"WithoutArguments", L"", "", true},
      {"ArgumentsAsGiven", L" one \"two words\" \"\" -platform windows",
       "[one][two words][][-platform][windows]", true},
      // By hand: it runs as the one process always did.
      {"TheSecondByHand", L" --started-private x", "[x]", false},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = RunAsTheTool(c.arguments);
    // Stops this test at once: without a process there is no output or status to compare, and the
    // failures after it would only hide the cause.
    ASSERT_NE(run.pid, 0u) << "not started";
    EXPECT_EQ(run.status, kToolStatus);
    // One line (text mode's), and the process started says nothing of its own.
    unsigned long pid = 0;
    // The process ID cannot be known beforehand, so it is read out of the line and then put back
    // into the expected text below. Comparing the whole output that way also catches a second
    // line, or anything printed by the first process.
    ASSERT_EQ(std::sscanf(run.standardError.c_str(), "tool %lu:", &pid), 1) << run.standardError;
    EXPECT_EQ(run.standardError, "tool " + std::to_string(pid) + ": " + c.seen + "\r\n");
    if (c.again) {
      // run.pid is the process this test started, pid the one that printed. That they differ while
      // the status is still kToolStatus shows that the first process waited for the second and
      // passed its exit code on.
      EXPECT_NE(pid, run.pid) << "the tool ran in the process started";
    } else {
      EXPECT_EQ(pid, run.pid) << "started again";
    }
  }
}

// The child exits with 0 when it could open this process for reading memory and with 1 when it was
// refused. The first call is made while the process is still open to others; KeepMemoryPrivate
// then changes this very process and nothing here undoes it, so tests that need an ordinary parent
// have to run earlier.
TEST(ProcessMemory, AnotherProcessOfTheOperatorCannotReadItOnceKeptPrivate) {
  const std::string me = std::to_string(GetCurrentProcessId());
  ASSERT_EQ(RunChild(kOpenChild, me), 0u) << "the control: before, the child reads our memory";
  KeepMemoryPrivate();
  EXPECT_EQ(RunChild(kOpenChild, me), 1u) << "the child still opens us for reading memory";
}

// The post-mortem debugger is this program with --debugger, which leaves a
// mark at marker and lets the crashed process go on to its end.
class AeDebug {
 public:
  // Windows fills in the two %ld with the crashed process's ID and an event handle. With the
  // program's name, --debugger and the marker that makes five arguments, which is the count main()
  // tests for: the marker is argv[2], the ID argv[3] and the event argv[4].
  explicit AeDebug(const fs::path& marker) {
    const std::wstring debugger =
        L"\"" + ThisProgram() + L"\" --debugger \"" + marker.wstring() + L"\" %ld %ld";
    // Opens the key, or creates it when it is not there yet. The handle is kept until the
    // destructor, which needs it to put the old value back.
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                    nullptr);
    DWORD size = sizeof previous_;
    // The size goes in as bytes, not characters. had_ records whether a value was there, which an
    // empty previous_ could not tell from no value at all; the destructor restores or deletes
    // accordingly.
    had_ = RegQueryValueExW(key_, L"Debugger", nullptr, nullptr, reinterpret_cast<BYTE*>(previous_),
                            &size) == ERROR_SUCCESS;
    // The registry counts bytes and wants the terminating null of a REG_SZ included: a command of
    // 10 characters is stored as (10 + 1) * 2 = 22 bytes.
    RegSetValueExW(key_, L"Debugger", 0, REG_SZ, reinterpret_cast<const BYTE*>(debugger.c_str()),
                   static_cast<DWORD>((debugger.size() + 1) * sizeof(wchar_t)));
    // "1" has the debugger started without asking the user first, which a test that nobody watches
    // needs. The size covers the digit and its null.
    RegSetValueExW(key_, L"Auto", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"1"),
                   2 * sizeof(wchar_t));
  }
  // Puts back the command found by the constructor, or removes the value where there was none. The
  // tests keep the object in a block of its own, so this happens before the results are judged and
  // also when a check fails.
  ~AeDebug() {
    if (had_) {
      RegSetValueExW(key_, L"Debugger", 0, REG_SZ, reinterpret_cast<const BYTE*>(previous_),
                     static_cast<DWORD>((wcslen(previous_) + 1) * sizeof(wchar_t)));
    } else {
      RegDeleteValueW(key_, L"Debugger");
    }
    RegCloseKey(key_);
  }

 private:
  wchar_t previous_[512] = {};
  bool had_ = false;
  static constexpr const wchar_t* kKey =
      L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug";
  HKEY key_ = nullptr;
};

// Each crash has its own marker and its own AeDebug, whose command names that marker, so a mark
// tells which child's crash started the debugger. The debugger writes its mark before it lets the
// crashed process go, and RunChild waits for that process, so the mark can be looked for as soon
// as RunChild returns.
TEST(CrashDump, ACrashOfAPrivateProcessStartsNoDebugger) {
  ScratchDir dir;
  const fs::path bare = dir.path() / "bare", kept = dir.path() / "kept";
  DWORD bareCode = 0, keptCode = 0;
  {
    AeDebug debugger(bare);
    bareCode = RunChild(kCrashChild, "bare");
  }
  {
    AeDebug debugger(kept);
    keptCode = RunChild(kCrashChild, "kept private");
  }
  // If even the bare child leaves no mark, the missing mark of the private one proves nothing, so
  // the test ends here. The exit code is shown in hexadecimal, the form in which exception codes
  // are usually read.
  ASSERT_TRUE(fs::exists(bare)) << "the control: a crash starts the debugger (exit " << std::hex
                                << bareCode << ")";
  EXPECT_FALSE(fs::exists(kept)) << "the debugger was started for the private process";
  // The private child must still have died of its bad write. Without this check, a child that
  // never started or left early would also leave no mark and seem to pass.
  EXPECT_EQ(keptCode, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
}

// ---- Files ------------------------------------------------------------------
// Wine gives a file the DACL its Unix mode says and keeps no other, so the
// judgement of owners and DACLs is tested on DACLs made here; the real files
// of each kind, by their modes, are korvan.exe's (korvan_wine_test.sh).

PSID Sid(const char* text) {
  // Stays null when the text cannot be converted. The function used accepts SDDL's two-letter
  // names as well as a SID written out in full, so kUsers and kInstaller both go through here.
  PSID sid = nullptr;
  ConvertStringSidToSidA(text, &sid);
  return sid;  // freed when the program ends
}

// The SID returned points into the static buffer, behind the TOKEN_USER at its start, so the
// buffer must outlive the call. A second call writes the same user's data over it, which leaves
// pointers handed out earlier meaning the same.
PSID OperatorSid() {
  static unsigned char buffer[256];
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
  CloseHandle(token);
  return reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
}

// Users, Administrators, SYSTEM and Everyone by their SDDL names.
const char *const kOperator = "operator", *const kUsers = "BU", *const kAdministrators = "BA",
                  *const kSystem = "SY", *const kEveryone = "WD";
// Written out as a whole SID, which Sid() converts just as it does the two-letter names above.
const char* const kInstaller = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// Compares the pointers, not the text. That works because the tables use the constant kOperator
// itself; the same word written as a new literal could have another address, and would then go to
// Sid(), which knows no such name.
PSID Who(const char* who) { return who == kOperator ? OperatorSid() : Sid(who); }

// One entry of a DACL before it is built. The defaults make {kUsers, kRead} an entry that allows
// and is not inherited; a denial has to spell out all four, as in {kUsers, GENERIC_WRITE, 0,
// true}.
struct Entry {
  const char* who;
  ACCESS_MASK rights;
  BYTE flags = 0;  // inheritance
  bool deny = false;
};

// The first two flags hand the entry on to files and folders made inside, and the third takes it
// away from the folder that carries it. An entry with these flags therefore grants nothing on the
// object being judged.
const BYTE kInheritOnly = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE;

// One owner and DACL, judged three ways: as a file (asFile holds the reason expected), as a folder
// (accepted or not) and for whether others may read it. The three answers are independent: a right
// that spoils a file may be harmless on a folder, and the other way round.
struct RightsCase {
  const char* name;
  const char* owner;
  std::vector<Entry> dacl;
  bool noDacl;
  const char* asFile;  // RightsRefusal of a file: null when trusted
  bool othersRead;
  bool folderTrusted;
};

// GoogleTest finds this function by the type of its argument and prints the case's name with it,
// where it would otherwise dump the bytes of the structure.
void PrintTo(const RightsCase& c, std::ostream* os) { *os << c.name; }

// Holds nothing of its own; it binds the parameter type to the tests, and GetParam() gives each
// run its case.
class RightsTest : public testing::TestWithParam<RightsCase> {};

TEST_P(RightsTest, OnlyTheOperatorAdministratorsSystemAndTheInstallerMayReplace) {
  const RightsCase& c = GetParam();
  // An ACL has to start on a DWORD boundary, which a plain array of bytes does not promise. The
  // ACL is built inside this buffer, so the buffer must live as long as the pointer is used.
  alignas(DWORD) unsigned char buffer[1024];
  PACL dacl = reinterpret_cast<PACL>(buffer);
  ASSERT_TRUE(InitializeAcl(dacl, sizeof buffer, ACL_REVISION));
  for (const Entry& e : c.dacl) {
    // Both functions append, so the DACL has its entries in the order of the table. The rights go
    // in as given: a generic right such as GENERIC_WRITE is not turned into file rights, and the
    // functions tested meet it as it is.
    ASSERT_TRUE(e.deny ? AddAccessDeniedAceEx(dacl, ACL_REVISION, e.flags, e.rights, Who(e.who))
                       : AddAccessAllowedAceEx(dacl, ACL_REVISION, e.flags, e.rights, Who(e.who)));
  }
  // No DACL and an empty DACL are opposites in Windows: a null one lets everyone do everything,
  // one without entries lets nobody in. That is why the case says so with noDacl, and why an empty
  // list of entries is not enough.
  PACL given = c.noDacl ? nullptr : dacl;
  const PSID owner = Who(c.owner);
  const char* asFile = RightsRefusal(owner, given, Held::File);
  if (c.asFile) {
    EXPECT_STREQ(asFile, c.asFile);
  } else {
    // The message is built only if the check fails, and then asFile is not null and can be
    // printed.
    EXPECT_EQ(asFile, nullptr) << asFile;
  }
  // Just whether there is a reason is compared here; the wording for folders, roots and links is
  // checked by HeldRightsTest below.
  EXPECT_EQ(RightsRefusal(owner, given, Held::Folder) == nullptr, c.folderTrusted);
  EXPECT_EQ(RightsLetOthersRead(owner, given), c.othersRead);
}

// The expected reasons are written out here and compared as text, so a change of wording in the
// judging code has to be made in these constants too.
const char* const kOwnedByAnother = "owned by another user";
const char* const kWritableByOthers = "others than its owner may write it";

const ACCESS_MASK kRead = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;

// After name, owner and entries come noDacl, the reason as a file, whether others read it and
// whether it passes as a folder. UsersMayWrite is refused as a file but passes as a folder,
// because FILE_WRITE_DATA is the same bit as FILE_ADD_FILE, and a new entry replaces no old one.
// UsersMayDeleteEntries is the reverse: FILE_DELETE_CHILD lets others remove a folder's contents
// but means nothing for a file. DELETE, WRITE_DAC and WRITE_OWNER spoil both.
INSTANTIATE_TEST_SUITE_P(
    Dacls, RightsTest,
    testing::ValuesIn(std::vector<RightsCase>{
        {"TheOperatorsAlone", kOperator, {{kOperator, GENERIC_ALL}}, false, nullptr, false, true},
        {"AsWineGivesMode600",
         kOperator,
         {{kSystem, 0x1f01ff}, {kOperator, 0x1f01ff}},
         false,
         nullptr,
         false,
         true},
        {"AsWineGivesMode644",
         kOperator,
         {{kSystem, 0x1f01ff}, {kOperator, 0x1f01ff}, {kEveryone, 0x1200a9}},
         false,
         nullptr,
         true,
         true},
        {"AsWineGivesMode666",
         kOperator,
         {{kSystem, 0x1f01ff}, {kOperator, 0x1f01ff}, {kEveryone, 0x1301ff}},
         false,
         kWritableByOthers,
         true,
         false},
        {"SystemAdministratorsAndTheInstallerToo",
         kAdministrators,
         {{kSystem, GENERIC_ALL}, {kAdministrators, GENERIC_ALL}, {kInstaller, GENERIC_ALL}},
         false,
         nullptr,
         true,  // the installer is no reader of keys
         true},
        {"OwnedByTheInstaller", kInstaller, {{kUsers, kRead}}, false, nullptr, true, true},
        {"OwnedByUsers", kUsers, {{kOperator, GENERIC_ALL}}, false, kOwnedByAnother, false, false},
        {"NoDaclLetsEveryoneDoAll", kOperator, {}, true, kWritableByOthers, true, false},
        {"UsersMayRead",
         kOperator,
         {{kOperator, GENERIC_ALL}, {kUsers, kRead}},
         false,
         nullptr,
         true,
         true},
        {"UsersMayReadByGenericRead",
         kOperator,
         {{kUsers, GENERIC_READ}},
         false,
         nullptr,
         true,
         true},
        {"UsersMayReadItsAttributesOnly",
         kOperator,
         {{kUsers, FILE_READ_ATTRIBUTES}},
         false,
         nullptr,
         false,
         true},
        {"UsersMayWrite",
         kOperator,
         {{kUsers, FILE_WRITE_DATA}},
         false,
         kWritableByOthers,
         false,
         true},
        {"UsersMayWriteByGenericWrite",
         kOperator,
         {{kUsers, GENERIC_WRITE}},
         false,
         kWritableByOthers,
         false,
         true},
        {"UsersMayAppend",
         kOperator,
         {{kUsers, FILE_APPEND_DATA}},
         false,
         kWritableByOthers,
         false,
         true},
        {"UsersMayDelete", kOperator, {{kUsers, DELETE}}, false, kWritableByOthers, false, false},
        {"UsersMayChangeWhoMay",
         kOperator,
         {{kUsers, WRITE_DAC}},
         false,
         kWritableByOthers,
         false,
         false},
        {"UsersMayTakeIt",
         kOperator,
         {{kUsers, WRITE_OWNER}},
         false,
         kWritableByOthers,
         false,
         false},
        {"UsersMayDoAll",
         kOperator,
         {{kUsers, GENERIC_ALL}},
         false,
         kWritableByOthers,
         true,
         false},
        // A folder that lets Users add files and folders (as C:\ lets
        // Authenticated Users make folders) lets them replace nothing.
        {"UsersMayAddEntries",
         kOperator,
         {{kUsers, FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY}},
         false,
         kWritableByOthers,
         false,
         true},
        {"UsersMayDeleteEntries",
         kOperator,
         {{kUsers, FILE_DELETE_CHILD}},
         false,
         nullptr,
         false,
         false},
        // What an entry says of what is made later does not touch what is there.
        {"UsersMayDoAllToLaterEntries",
         kOperator,
         {{kUsers, GENERIC_ALL, kInheritOnly}},
         false,
         nullptr,
         false,
         true},
        {"UsersMayDoAllToLaterEntriesAndThisOne",
         kOperator,
         {{kUsers, GENERIC_ALL, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE}},
         false,
         kWritableByOthers,
         true,
         false},
        // Denials are passed over: they cannot give.
        {"UsersAreDeniedWriting",
         kOperator,
         {{kOperator, GENERIC_ALL}, {kUsers, GENERIC_WRITE, 0, true}},
         false,
         nullptr,
         false,
         true},
    }),
    CaseName());

// ---- Roots, links and what else a handle reads ----------------------------------

const char* const kForeignFolder = "a folder on its way is another user's or others may write it";
const char* const kForeignLink = "a link on its way is another user's or others may change it";
const char* const kNoAccessRights = "it lies on a drive that keeps no access rights (FAT or exFAT)";
// The reasons for things on a network drive are those for a local one with a note added, so that
// the reader knows whose owner and rights were judged. Both halves are part of the text compared.
const char* const kServersOwner =
    "owned by another user (on a network drive: the owner and access rights judged are the "
    "server's)";
const char* const kServersWriters =
    "others than its owner may write it (on a network drive: the owner and access rights judged "
    "are the server's)";
const char* const kServersFolder =
    "a folder on its way is another user's or others may write it (on a network drive: the "
    "owners and access rights judged are the server's)";
const char* const kServersLink =
    "a link on its way is another user's or others may change it (on a network drive: the "
    "owners and access rights judged are the server's)";
const char* const kAuthenticatedUsers = "AU";

// Modify (read, write, execute, delete), as Windows grants Authenticated
// Users on the root of a newly formatted data drive.
const ACCESS_MASK kModify = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;

// Builds the DACL inside the caller's buffer, which must be aligned for a DWORD and outlive the
// pointer returned. Entries keep the order of the list.
PACL MakeDacl(const std::vector<Entry>& entries, unsigned char* buffer, DWORD size) {
  PACL dacl = reinterpret_cast<PACL>(buffer);
  InitializeAcl(dacl, size, ACL_REVISION);
  for (const Entry& e : entries) {
    const BOOL added =
        e.deny ? AddAccessDeniedAceEx(dacl, ACL_REVISION, e.flags, e.rights, Who(e.who))
               : AddAccessAllowedAceEx(dacl, ACL_REVISION, e.flags, e.rights, Who(e.who));
    // Null here means that an entry could not be added, for instance because the buffer is full or
    // its SID is not valid. It does not stand for a missing DACL, which callers have to keep
    // apart.
    if (!added) return nullptr;
  }
  return dacl;
}

const char* HeldName(Held what) {
  switch (what) {
    case Held::File: return "file";
    case Held::Folder: return "folder";
    case Held::Root: return "root";
    case Held::Link: return "link";
  }
  return "?";
}

// Each case: what is held, its owner and DACL, the reason (null: trusted).
struct HeldCase {
  const char* name;
  Held what;
  const char* owner;
  std::vector<Entry> dacl;
  const char* refusal;
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class HeldRightsTest : public testing::TestWithParam<HeldCase> {};

TEST_P(HeldRightsTest, ARootMayBeDeletedAndALinkMayNotBeRewritten) {
  const HeldCase& c = GetParam();
  alignas(DWORD) unsigned char buffer[1024];
  const PACL dacl = MakeDacl(c.dacl, buffer, sizeof buffer);
  // A null DACL would be judged as one that lets everyone do everything, so a failure to build it
  // must end the test and not be taken for a case of its own.
  ASSERT_NE(dacl, nullptr);
  const char* refusal = RightsRefusal(Who(c.owner), dacl, c.what);
  if (c.refusal) {
    EXPECT_STREQ(refusal, c.refusal) << "as a " << HeldName(c.what);
  } else {
    EXPECT_EQ(refusal, nullptr) << "as a " << HeldName(c.what) << ": " << refusal;
  }
}

// kModify contains DELETE but neither FILE_DELETE_CHILD, WRITE_DAC nor WRITE_OWNER. This one DACL
// therefore tells a root from a folder: it passes as a root, where DELETE is overlooked, and is
// refused as a folder, where DELETE counts.
const std::vector<Entry> kDataDriveRoot = {{kAdministrators, GENERIC_ALL},
                                           {kSystem, GENERIC_ALL},
                                           {kAuthenticatedUsers, kModify},
                                           {kUsers, kRead}};

// Several cases come in pairs that differ in what is held. Everyone having DELETE passes on a root
// and is refused on a folder, while FILE_DELETE_CHILD is refused on both, since it empties a root
// just as well. For links the bar is higher: the right to write data or attributes is refused too,
// because it is enough to point the link elsewhere.
INSTANTIATE_TEST_SUITE_P(
    RootsAndLinks, HeldRightsTest,
    testing::ValuesIn(std::vector<HeldCase>{
        // Deleting a root deletes nothing it holds (and Windows never does).
        {"ARootEveryoneMayDelete",
         Held::Root,
         kAdministrators,
         {{kSystem, GENERIC_ALL}, {kEveryone, DELETE}},
         nullptr},
        {"AFolderEveryoneMayDelete",
         Held::Folder,
         kAdministrators,
         {{kSystem, GENERIC_ALL}, {kEveryone, DELETE}},
         kForeignFolder},
        {"ADataDriveRootAsFormatted", Held::Root, kAdministrators, kDataDriveRoot, nullptr},
        {"AFolderAsADataDriveRoot", Held::Folder, kAdministrators, kDataDriveRoot, kForeignFolder},
        {"ARootEveryoneMayEmpty",
         Held::Root,
         kAdministrators,
         {{kEveryone, FILE_DELETE_CHILD}},
         kForeignFolder},
        {"AFolderEveryoneMayEmpty",
         Held::Folder,
         kOperator,
         {{kEveryone, FILE_DELETE_CHILD}},
         kForeignFolder},
        {"ARootEveryoneMayChangeWhoMay",
         Held::Root,
         kAdministrators,
         {{kEveryone, WRITE_DAC}},
         kForeignFolder},
        {"ARootEveryoneMayTake",
         Held::Root,
         kAdministrators,
         {{kEveryone, WRITE_OWNER}},
         kForeignFolder},
        {"ARootEveryoneMayDoAll",
         Held::Root,
         kAdministrators,
         {{kEveryone, GENERIC_ALL}},
         kForeignFolder},
        {"ARootOwnedByUsers", Held::Root, kUsers, {{kSystem, GENERIC_ALL}}, kForeignFolder},
        {"TheOperatorsLink", Held::Link, kOperator, {{kOperator, GENERIC_ALL}}, nullptr},
        {"ALinkEveryoneMayRead", Held::Link, kOperator, {{kEveryone, kRead}}, nullptr},
        {"ALinkOfTheAdministrators",
         Held::Link,
         kAdministrators,
         {{kAdministrators, GENERIC_ALL}, {kSystem, GENERIC_ALL}},
         nullptr},
        {"ALinkOwnedByUsers", Held::Link, kUsers, {{kOperator, GENERIC_ALL}}, kForeignLink},
        // Rewriting a link takes writing its data or its attributes.
        {"ALinkUsersMayRewrite", Held::Link, kOperator, {{kUsers, FILE_WRITE_DATA}}, kForeignLink},
        {"ALinkUsersMayRewriteByItsAttributes",
         Held::Link,
         kOperator,
         {{kUsers, FILE_WRITE_ATTRIBUTES}},
         kForeignLink},
        {"ALinkUsersMayDelete", Held::Link, kOperator, {{kUsers, DELETE}}, kForeignLink},
        {"ALinkUsersMayChangeWhoMay", Held::Link, kOperator, {{kUsers, WRITE_DAC}}, kForeignLink},
    }),
    CaseName());

// What a handle reads besides the owner and the DACL: whether its drive
// keeps access rights at all, and whether it is a network drive.
struct SeenCase {
  const char* name;
  DWORD volumeFlags;
  bool remote;
  Held what;
  // Null stands for a handle that gave neither owner nor DACL; the entries listed in the case are
  // then not used.
  const char* owner;
  std::vector<Entry> dacl;
  const char* refusal;
};

void PrintTo(const SeenCase& c, std::ostream* os) { *os << c.name; }

class SeenTest : public testing::TestWithParam<SeenCase> {};

TEST_P(SeenTest, AFatDriveIsRefusedAndANetworkDrivesRightsAreTheServers) {
  const SeenCase& c = GetParam();
  alignas(DWORD) unsigned char buffer[1024];
  Seen seen;
  seen.volumeFlags = c.volumeFlags;
  seen.remote = c.remote;
  // Fills by hand what would otherwise be read from an open handle, so that TrustRefusal can be
  // tried on drives and shares this machine does not have.
  seen.owner = c.owner ? Who(c.owner) : nullptr;
  seen.dacl = c.owner ? MakeDacl(c.dacl, buffer, sizeof buffer) : nullptr;
  const char* refusal = TrustRefusal(seen, c.what);
  if (c.refusal) {
    EXPECT_STREQ(refusal, c.refusal) << "as a " << HeldName(c.what);
  } else {
    EXPECT_EQ(refusal, nullptr) << "as a " << HeldName(c.what) << ": " << refusal;
  }
}

// As GetVolumeInformationByHandleW gives them: NTFS, and FAT32 and exFAT,
// which keep no access rights.
const DWORD kNtfs = FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK |
                    FILE_PERSISTENT_ACLS | FILE_FILE_COMPRESSION | FILE_NAMED_STREAMS |
                    FILE_SUPPORTS_REPARSE_POINTS;
// Lacks FILE_PERSISTENT_ACLS, the flag by which Windows says that a volume keeps access control
// lists and enforces them. kNtfs above has it.
const DWORD kFat = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
// A DACL that gives no cause for refusal, so where a case uses it and is refused, the cause is the
// drive or the owner.
const std::vector<Entry> kOperatorsAlone = {{kOperator, GENERIC_ALL}};

// The drive comes before the rights: a file on a FAT stick is refused although its owner and DACL
// look like the operator's. A share that does keep rights is judged by the same rules as a local
// drive, so a share's root that everyone may delete still passes, and a refusal differs from the
// local one just by the note about the server.
INSTANTIATE_TEST_SUITE_P(
    VolumesAndShares, SeenTest,
    testing::ValuesIn(std::vector<SeenCase>{
        {"ALocalFileOfTheOperators", kNtfs, false, Held::File, kOperator, kOperatorsAlone, nullptr},
        // FAT gives every file a descriptor that anyone may do anything with,
        // or none: either way, the drive is the reason.
        {"AFileOnAFatStick", kFat, false, Held::File, nullptr, {}, kNoAccessRights},
        {"AFileOnAFatStickThatSeemsTheOperators", kFat, false, Held::File, kOperator,
         kOperatorsAlone, kNoAccessRights},
        {"TheRootOfAFatStick", kFat, false, Held::Root, nullptr, {}, kNoAccessRights},
        {"AFileOnANetworkDriveWithoutRights",
         kFat,
         true,
         Held::File,
         nullptr,
         {},
         "it lies on a network drive that keeps no access rights"},
        // The server's owner and rights, judged as they stand.
        {"AFileOnAShareOfTheOperators", kNtfs, true, Held::File, kOperator, kOperatorsAlone,
         nullptr},
        {"AFileOnAShareOwnedByAnother", kNtfs, true, Held::File, kUsers, kOperatorsAlone,
         kServersOwner},
        {"AFileOnAShareOthersMayWrite",
         kNtfs,
         true,
         Held::File,
         kOperator,
         {{kUsers, FILE_WRITE_DATA}},
         kServersWriters},
        {"AFolderOnAShareOthersMayEmpty",
         kNtfs,
         true,
         Held::Folder,
         kOperator,
         {{kUsers, FILE_DELETE_CHILD}},
         kServersFolder},
        {"AShareRootOthersMayDelete",
         kNtfs,
         true,
         Held::Root,
         kAdministrators,
         {{kEveryone, DELETE}},
         nullptr},
        {"ALinkOnAShareOwnedByAnother", kNtfs, true, Held::Link, kUsers, kOperatorsAlone,
         kServersLink},
        {"ALocalFileOwnedByAnother", kNtfs, false, Held::File, kUsers, kOperatorsAlone,
         kOwnedByAnother},
    }),
    CaseName());

// A reparse point's data as REPARSE_DATA_BUFFER lays it out: the tag, the
// length of the rest, 2 bytes reserved; the substitute name's offset and
// length and the print name's; a symbolic link's flags; the names.
std::vector<unsigned char> ReparseData(DWORD tag, const std::wstring& substitute,
                                       const std::wstring& print, DWORD flags = 0) {
  // The layout of a mount point has no field for flags, so its names start at byte 16; those of
  // the other tags made here start at byte 20, after 4 bytes of flags.
  const bool link = tag != IO_REPARSE_TAG_MOUNT_POINT;
  const std::wstring names = substitute + print;
  // 8 bytes of header, 8 for the four offsets and lengths, 4 more for a link's flags, then 2 bytes
  // for each character. The names stand back to back without a terminating null, the substitute
  // name first.
  std::vector<unsigned char> data(8 + 8 + (link ? 4 : 0) + names.size() * 2);
  // Copies as many bytes as the value's type has, which is why the callers cast to WORD where a
  // field is 2 bytes wide: an uncast size would run over the fields after it. Copying also avoids
  // writing through a pointer that may not be aligned.
  const auto put = [&data](std::size_t at, auto value) {
    std::memcpy(data.data() + at, &value, sizeof value);
  };
  put(0, tag);
  // The length field does not count the 8 bytes of the header that it is part of.
  put(4, static_cast<WORD>(data.size() - 8));
  put(8, WORD{0});
  // Offsets and lengths are in bytes and offsets count from where the names begin. The substitute
  // name's offset is 0, and the print name's equals the substitute name's length, as it follows
  // directly.
  put(10, static_cast<WORD>(substitute.size() * 2));
  put(12, static_cast<WORD>(substitute.size() * 2));
  put(14, static_cast<WORD>(print.size() * 2));
  if (link) put(16, flags);
  std::memcpy(data.data() + (link ? 20 : 16), names.data(), names.size() * 2);
  return data;
}

const DWORD kLxSymlink = 0xA000001D;  // a link made by Linux under WSL

struct LinkCase {
  const char* name;
  std::vector<unsigned char> data;
  // What LinkTarget is expected to return. When it is false, target and relative are not compared.
  bool followed;
  std::wstring target;
  bool relative;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class LinkTargetTest : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkTargetTest, TheSubstituteNameIsWhatIsFollowed) {
  const LinkCase& c = GetParam();
  // No case expects this text, so a LinkTarget that reported success without setting the target
  // would be found out.
  std::wstring target = L"unchanged";
  bool relative = false;
  ASSERT_EQ(LinkTarget(c.data, &target, &relative), c.followed);
  if (!c.followed) return;
  EXPECT_TRUE(target == c.target) << std::string(target.begin(), target.end());
  EXPECT_EQ(relative, c.relative);
}

// Takes its data by value, so kJunction itself stays whole for the other cases. Cut to 7 bytes not
// even the 8-byte header is complete; cut to 20 the fixed part is there, but just 4 of the
// substitute name's 24 bytes.
std::vector<unsigned char> Cut(std::vector<unsigned char> data, std::size_t size) {
  data.resize(size);
  return data;
}

// Overwrites one 2-byte field of a copy. At byte 4 that is the length of the data, at byte 10 the
// length of the substitute name.
std::vector<unsigned char> WithWord(std::vector<unsigned char> data, std::size_t at, WORD value) {
  std::memcpy(data.data() + at, &value, sizeof value);
  return data;
}

// The substitute name has 12 characters and the print name 8, so the whole is 16 + 20 * 2 = 56
// bytes and its length field says 48. The damaged cases below are made from these numbers.
const std::vector<unsigned char> kJunction =
    ReparseData(IO_REPARSE_TAG_MOUNT_POINT, L"\\??\\D:\\vault", L"D:\\vault");

// The refused cases each break one rule: a length field of 10 where 48 bytes follow, a name of 7
// bytes, which is no whole number of 2-byte characters, and a name of 0 bytes. The name with a
// null inside is given its length of 10 by hand (8 characters, the null and the x), since the
// constructor without a length would stop at the null.
INSTANTIATE_TEST_SUITE_P(
    ReparseData, LinkTargetTest,
    testing::ValuesIn(std::vector<LinkCase>{
        {"AJunction", kJunction, true, L"\\??\\D:\\vault", false},
        {"AMountedVolume",
         ReparseData(IO_REPARSE_TAG_MOUNT_POINT,
                     L"\\??\\Volume{12345678-0000-0000-0000-000000000000}\\", L""),
         true, L"\\??\\Volume{12345678-0000-0000-0000-000000000000}\\", false},
        {"AnAbsoluteSymbolicLink",
         ReparseData(IO_REPARSE_TAG_SYMLINK, L"\\??\\C:\\vault\\credit.txt",
                     L"C:\\vault\\credit.txt"),
         true, L"\\??\\C:\\vault\\credit.txt", false},
        {"ARelativeSymbolicLink",
         ReparseData(IO_REPARSE_TAG_SYMLINK, L"..\\vault", L"..\\vault", SYMLINK_FLAG_RELATIVE),
         true, L"..\\vault", true},
        {"ASymbolicLinkToAShare",
         ReparseData(IO_REPARSE_TAG_SYMLINK, L"\\??\\UNC\\server\\share", L"\\\\server\\share"),
         true, L"\\??\\UNC\\server\\share", false},
        // What Explorer shows is not what Windows follows.
        {"APrintNameThatSaysOtherwise",
         ReparseData(IO_REPARSE_TAG_SYMLINK, L"\\??\\D:\\elsewhere", L"C:\\vault"), true,
         L"\\??\\D:\\elsewhere", false},
        {"ALinuxLinkUnderWsl", ReparseData(kLxSymlink, L"vault", L""), false, L"", false},
        {"TooShortForItsHeader", Cut(kJunction, 7), false, L"", false},
        {"TooShortForItsName", Cut(kJunction, 20), false, L"", false},
        {"ANameBeyondItsLength", WithWord(kJunction, 4, 10), false, L"", false},
        {"ANameOfOddLength", WithWord(kJunction, 10, 7), false, L"", false},
        {"ANameOfNoLength", WithWord(kJunction, 10, 0), false, L"", false},
        {"ANameWithANul",
         ReparseData(IO_REPARSE_TAG_SYMLINK, std::wstring(L"C:\\vault\0x", 10), L""), false, L"",
         false},
    }),
    CaseName());

// ---- The walk, on a file system made of a table ---------------------------------
// Wine makes no junction and no symbolic link (CreateSymbolicLinkW reports
// success and makes nothing, FSCTL_SET_REPARSE_POINT is not supported, nor
// is mklink /J), so the walk's links are tried here, beside its folders and
// roots, and the walk's every step is checked: each name is looked up in a
// folder held open and already judged, and every handle but the file's is
// closed at the end.

enum class Kind { Folder, File, Junction, Symlink, FileSymlink, WineMount, LxLink, CloudFile };

// One entry of the table that stands for a file system. The defaults describe a local folder that
// belongs to the operator alone, so a case states just what differs. The volume's flags and remote
// count on entries whose path ends in a backslash, since Refusal looks them up at the root.
// Junctions and symbolic links need a target, from which ReadLink builds their data.
struct Made {
  const wchar_t* path;  // as the walk names it: "C:\" is a root
  Kind kind = Kind::Folder;
  const char* owner = kOperator;
  std::vector<Entry> dacl = {{kOperator, GENERIC_ALL}};
  const wchar_t* target = nullptr;  // a link's
  bool relative = false;
  DWORD volumeFlags = kNtfs;  // a root's: its drive's
  bool remote = false;
};

// Brings the spellings of one path to a common form so that they can be compared, and lowers the
// letters because Windows names ignore case. A path such as "\\?\Volume{...}\" keeps its prefix:
// its sixth character is no colon, and without the prefix it would name nothing.
std::wstring Folded(std::wstring path) {
  // "\\?\C:\" and "\\?\UNC\server\share\" are "C:\" and "\\server\share\".
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    // Character 7 is the backslash after UNC, so one more in front gives the two that a share's
    // name begins with: "\\?\UNC\server\share\" becomes "\\server\share\".
    path = L"\\" + path.substr(7);
  } else if (path.rfind(L"\\\\?\\", 0) == 0 && path.size() >= 6 && path[5] == L':') {
    path = path.substr(4);
  }
  for (wchar_t& c : path) c = towlower(c);
  return path;
}

// Cuts each wide character to one byte, which keeps the ASCII paths of these tables as they are.
// It serves messages and the record of judgements, not the comparison of paths.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// An open with these flags objects to nothing that others do with the file. When such an open is
// refused for sharing, the reason lies with the one who already holds the file.
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Answers the walk from a table in place of Windows, and watches it meanwhile: it numbers each
// handle it gives out, notes every judgement in order and writes down each misuse as a fault. The
// judging itself is left to the real TrustRefusal, so the rules applied are the ones tested above.
class MadeSystem final : public TrustWalkSystem {
 public:
  explicit MadeSystem(const std::vector<Made>& made) : made_(made) {}

  HANDLE OpenRoot(const std::wstring& root, DWORD* error) override { return Open(root, error); }
  HANDLE OpenEntry(HANDLE folder, const std::wstring& name, DWORD* error) override {
    Handle* held = Find(folder);
    const bool isFolder =
        held && (held->made->kind == Kind::Folder || held->made->kind == Kind::WineMount);
    // The rule that the walk has to keep: a name may be looked up just in a folder that is still
    // open and that Refusal has accepted. A breach is recorded as a fault and the lookup fails, so
    // the test sees it even if the walk goes on to report an ordinary error.
    if (!held || held->closed || !held->judged || !isFolder) {
      Fault("looked up " + Narrow(name) + " in a folder not held, not judged, or no folder");
      *error = ERROR_INVALID_HANDLE;
      return INVALID_HANDLE_VALUE;
    }
    std::wstring path = held->made->path;
    // A root's path already ends in a backslash, other folders' do not: "C:\" and "keys" give
    // "C:\keys", and "C:\keys" and "credit.txt" give "C:\keys\credit.txt".
    if (path.back() != L'\\') path += L'\\';
    return Open(path + name, error);
  }
  bool Attributes(HANDLE entry, DWORD* attributes, DWORD* tag) override {
    const Made& made = *Find(entry)->made;
    // Windows marks a symbolic link to a folder as a directory and one to a file not, which is why
    // there are two kinds of symbolic link here.
    const bool folder = made.kind == Kind::Folder || made.kind == Kind::Junction ||
                        made.kind == Kind::WineMount || made.kind == Kind::Symlink;
    *attributes = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    *tag = 0;
    switch (made.kind) {
      case Kind::Junction:
      case Kind::WineMount: *tag = IO_REPARSE_TAG_MOUNT_POINT; break;
      case Kind::Symlink:
      case Kind::FileSymlink: *tag = IO_REPARSE_TAG_SYMLINK; break;
      case Kind::LxLink: *tag = kLxSymlink; break;
      case Kind::CloudFile: *tag = 0x9000001A; break;  // a OneDrive placeholder's
      default: break;
    }
    // The attribute and the tag go together: an entry has FILE_ATTRIBUTE_REPARSE_POINT exactly
    // when its tag is not 0.
    if (*tag) *attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return true;
  }
  DWORD ReadLink(HANDLE entry, std::vector<unsigned char>* data) override {
    const Made& made = *Find(entry)->made;
    switch (made.kind) {
      // The print name differs from the target on purpose: a walk that followed "shown" would look
      // for something that the table does not hold, and the case would fail.
      case Kind::Junction:
        *data = ReparseData(IO_REPARSE_TAG_MOUNT_POINT, made.target, L"shown");
        return ERROR_SUCCESS;
      case Kind::Symlink:
      case Kind::FileSymlink:
        *data = ReparseData(IO_REPARSE_TAG_SYMLINK, made.target, L"shown",
                            made.relative ? SYMLINK_FLAG_RELATIVE : 0);
        return ERROR_SUCCESS;
      case Kind::LxLink: *data = ReparseData(kLxSymlink, L"vault", L""); return ERROR_SUCCESS;
      // Reached by Kind::WineMount among others: Attributes gives it the tag of a mount point, but
      // there is no data to read. The walk is expected to go on with it as a folder.
      default: return ERROR_NOT_A_REPARSE_POINT;
    }
  }
  const char* Refusal(HANDLE entry, Held what) override {
    Handle* handle = Find(entry);
    if (!handle || handle->closed) {
      Fault("judged a handle not open");
      return "not open";
    }
    const Made& made = *handle->made;
    // Builds the list compared with WalkCase::judged. It is extended before the verdict is known,
    // so an entry that is refused is still the last one named.
    judged_ += (judged_.empty() ? "" : "; ") + Narrow(made.path) + " as " + HeldName(what);
    const Made* root = nullptr;  // the drive's or share's that holds it
    for (const Made& m : made_) {
      const std::wstring rootPath = Folded(m.path);
      // A root is an entry whose path ends in a backslash, and it holds whatever begins with that
      // path: "C:\keys\credit.txt" belongs to "C:\", and "C:\" to itself. Without such an entry
      // the drive counts as local NTFS.
      if (rootPath.back() == L'\\' && Folded(made.path).rfind(rootPath, 0) == 0) root = &m;
    }
    alignas(DWORD) unsigned char buffer[1024];
    Seen seen;
    seen.volumeFlags = root ? root->volumeFlags : kNtfs;
    seen.remote = root && root->remote;
    seen.owner = Who(made.owner);
    seen.dacl = MakeDacl(made.dacl, buffer, sizeof buffer);
    const char* why = TrustRefusal(seen, what);
    // An entry that was refused stays unjudged, so looking up a name in it afterwards is a fault,
    // just as it is in a folder that was never asked about.
    handle->judged = !why;
    return why;
  }
  HANDLE OpenForReading(HANDLE entry, bool followReparse, DWORD* error) override {
    Handle* handle = Find(entry);
    if (!handle || handle->closed) {
      Fault("opened for reading a handle not open");
      *error = ERROR_INVALID_HANDLE;
      return INVALID_HANDLE_VALUE;
    }
    // Kept for the test to compare with throughReparse: it tells whether the walk asked for the
    // file's reparse point to be served by what owns it, as a file kept in the cloud needs.
    followedReparse_ = followReparse;
    // Reading gets a handle of its own beside the one the walk judged, so the walk has to close
    // the earlier one. The pointer found above is not used after this line, because growing the
    // vector may move its elements.
    handles_.push_back({handle->made});
    handles_.back().forReading = true;
    return AsHandle(handles_.size() - 1);
  }
  void Close(HANDLE handle) override {
    Handle* closing = Find(handle);
    if (!closing || closing->closed) {
      Fault("closed a handle not open");
      return;
    }
    // The record stays in the vector, just marked. Its number is thus not given out again, and a
    // second close or a later use of the same handle is noticed.
    closing->closed = true;
  }

  // The made entry a handle the walk returned holds open for reading.
  const wchar_t* ReadingPath(HANDLE handle) {
    Handle* reading = Find(handle);
    // Null also for a handle that is open but was not made by OpenForReading, so a walk that
    // returned the handle it had merely judged would fail the test.
    return reading && reading->forReading && !reading->closed ? reading->made->path : nullptr;
  }
  int OpenHandles() const {
    int open = 0;
    for (const Handle& h : handles_) open += !h.closed;
    return open;
  }
  const std::string& judged() const { return judged_; }
  const std::string& faults() const { return faults_; }
  bool followedReparse() const { return followedReparse_; }

 private:
  struct Handle {
    const Made* made;
    bool closed = false;
    bool judged = false;
    bool forReading = false;
  };
  // The offset keeps the first handle from being null, which might be taken for no handle: index 0
  // becomes 0x100.
  static HANDLE AsHandle(std::size_t index) { return reinterpret_cast<HANDLE>(index + 0x100); }
  Handle* Find(HANDLE handle) {
    // The number is unsigned, so null and INVALID_HANDLE_VALUE turn into very large indexes and
    // fail the bounds check below. The pointer returned holds until the next handle is added.
    const std::size_t index = reinterpret_cast<std::size_t>(handle) - 0x100;
    return index < handles_.size() ? &handles_[index] : nullptr;
  }
  HANDLE Open(const std::wstring& path, DWORD* error) {
    for (const Made& m : made_) {
      if (Folded(m.path) == Folded(path)) {
        // Opening an entry again gives a new handle that is not judged yet, even when an earlier
        // one for the same entry was. A folder reached twice through new handles has to be judged
        // both times.
        handles_.push_back({&m});
        return AsHandle(handles_.size() - 1);
      }
    }
    *error = ERROR_FILE_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  }
  void Fault(const std::string& what) { faults_ += what + "\n"; }

  // A reference, and the handles point into it as well, so the table must outlive this object and
  // must not change meanwhile. The test passes the table of its parameter, which stays as it is
  // during the run.
  const std::vector<Made>& made_;
  std::vector<Handle> handles_;
  std::string judged_, faults_;
  bool followedReparse_ = false;
};

// A table, the path to open in it and what should come of that. An expected file means success,
// with the refusal left null; otherwise the refusal's text is compared. The list of judgements is
// checked where a case gives one.
struct WalkCase {
  const char* name;
  std::vector<Made> made;
  const wchar_t* path;
  const wchar_t* opened;  // the file opened, or null when refused
  const char* refusal = nullptr;
  const char* judged = nullptr;  // every judgement in turn, when it matters
  bool throughReparse = false;   // the file read through what serves its reparse point
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class WalkTest : public testing::TestWithParam<WalkCase> {};

TEST_P(WalkTest, EachNameIsLookedUpInAFolderHeldAndJudged) {
  const WalkCase& c = GetParam();
  MadeSystem system(c.made);
  const char* reason = nullptr;
  const HANDLE file = OpenTrustedFile(c.path, system, &reason);
  if (c.opened) {
    // Asks what the handle really holds, since success alone would not show that a link led to the
    // right file. It also proves that the file was opened for reading.
    const wchar_t* opened = system.ReadingPath(file);
    ASSERT_NE(opened, nullptr) << "refused: " << (reason ? reason : "(no reason)");
    EXPECT_TRUE(Folded(opened) == Folded(c.opened)) << Narrow(opened);
    EXPECT_EQ(system.OpenHandles(), 1) << "only the file's handle stays open";
    EXPECT_EQ(system.followedReparse(), c.throughReparse);
  } else {
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(reason, c.refusal);
    // A refusal can come at any step of the walk, with several folders held by then, and none of
    // them may be left open.
    EXPECT_EQ(system.OpenHandles(), 0) << "every handle is closed";
  }
  // Checked for refusals as well: a walk could reach the expected reason and still have looked up
  // a name in a folder it had not judged.
  EXPECT_EQ(system.faults(), "");
  if (c.judged) {
    EXPECT_EQ(system.judged(), c.judged);
  }
}

// Others may add folders to this root and read it, which lets them replace nothing, so it passes
// as a root. A refusal in a case that uses it comes from something further along the path.
const Made kDriveC = {.path = L"C:\\",
                      .owner = kAdministrators,
                      .dacl = {{kSystem, GENERIC_ALL},
                               {kAdministrators, GENERIC_ALL},
                               {kUsers, kRead},
                               {kAuthenticatedUsers, FILE_ADD_SUBDIRECTORY}}};
const Made kDriveD = {.path = L"D:\\", .owner = kAdministrators, .dacl = kDataDriveRoot};
const Made kKeys = {.path = L"C:\\keys"};
const Made kKey = {.path = L"C:\\keys\\credit.txt", .kind = Kind::File};
const Made kVault = {.path = L"C:\\vault"};
const Made kVaultKey = {.path = L"C:\\vault\\credit.txt", .kind = Kind::File};
const Made kDVault = {.path = L"D:\\vault"};
const Made kDVaultKey = {.path = L"D:\\vault\\credit.txt", .kind = Kind::File};
// Marked as remote, so a refusal of something on the share is expected in the wording that
// mentions the server.
const Made kShare = {.path = L"\\\\server\\share\\",
                     .owner = kAdministrators,
                     .dacl = {{kAdministrators, GENERIC_ALL}, {kEveryone, kRead}},
                     .remote = true};
const char* const kNotFound = "No such file or directory";
const char* const kNotRegular = "not a regular file";
const char* const kUnfollowable = "a link on its way cannot be read or followed";

INSTANTIATE_TEST_SUITE_P(
    MadeFileSystems, WalkTest,
    testing::ValuesIn(std::vector<WalkCase>{
        {.name = "AFileInAFolderOfTheOperators",
         .made = {kDriveC, kKeys, kKey},
         .path = L"C:\\keys\\credit.txt",
         .opened = L"C:\\keys\\credit.txt",
         .judged = "C:\\ as root; C:\\keys as folder; C:\\keys\\credit.txt as file"},
        {.name = "ALongFormPath",
         .made = {kDriveC, kKeys, kKey},
         .path = L"\\\\?\\C:\\keys\\credit.txt",
         .opened = L"C:\\keys\\credit.txt"},
        {.name = "ADataDriveRootThatUsersMayDeleteButNotEmpty",
         .made = {kDriveD, kDVault, kDVaultKey},
         .path = L"D:\\vault\\credit.txt",
         .opened = L"D:\\vault\\credit.txt"},
        {.name = "AFolderThatUsersMayDelete",
         .made = {kDriveC, {.path = L"C:\\keys", .dacl = {{kUsers, DELETE}}}, kKey},
         .path = L"C:\\keys\\credit.txt",
         .opened = nullptr,
         .refusal = kForeignFolder,
         .judged = "C:\\ as root; C:\\keys as folder"},
        {.name = "ARootThatEveryoneMayEmpty",
         .made = {{.path = L"D:\\", .dacl = {{kEveryone, FILE_DELETE_CHILD}}}, kDVault, kDVaultKey},
         .path = L"D:\\vault\\credit.txt",
         .opened = nullptr,
         .refusal = kForeignFolder,
         .judged = "D:\\ as root"},
        {.name = "AFileOthersMayWrite",
         .made = {kDriveC,
                  kKeys,
                  {.path = L"C:\\keys\\credit.txt",
                   .kind = Kind::File,
                   .dacl = {{kUsers, FILE_WRITE_DATA}}}},
         .path = L"C:\\keys\\credit.txt",
         .opened = nullptr,
         .refusal = kWritableByOthers},
        {.name = "AJunctionToAnotherDrive",
         .made = {kDriveC,
                  {.path = L"C:\\keys", .kind = Kind::Junction, .target = L"\\??\\D:\\vault"},
                  kDriveD,
                  kDVault,
                  kDVaultKey},
         .path = L"C:\\keys\\credit.txt",
         .opened = L"D:\\vault\\credit.txt",
         .judged = "C:\\ as root; C:\\keys as link; D:\\ as root; D:\\vault as folder; "
                   "D:\\vault\\credit.txt as file"},
        {.name = "AJunctionOfAnotherUser",
         .made = {kDriveC,
                  {.path = L"C:\\keys",
                   .kind = Kind::Junction,
                   .owner = kUsers,
                   .target = L"\\??\\D:\\vault"},
                  kDriveD,
                  kDVault,
                  kDVaultKey},
         .path = L"C:\\keys\\credit.txt",
         .opened = nullptr,
         .refusal = kForeignLink,
         .judged = "C:\\ as root; C:\\keys as link"},
        {.name = "ASymbolicLinkOthersMayRewrite",
         .made = {kDriveC,
                  {.path = L"C:\\keys",
                   .kind = Kind::Symlink,
                   .dacl = {{kOperator, GENERIC_ALL}, {kUsers, FILE_WRITE_ATTRIBUTES}},
                   .target = L"\\??\\C:\\vault"},
                  kVault,
                  kVaultKey},
         .path = L"C:\\keys\\credit.txt",
         .opened = nullptr,
         .refusal = kForeignLink},
        {.name = "AJunctionIntoAFolderOthersMayEmpty",
         .made = {kDriveC,
                  {.path = L"C:\\keys", .kind = Kind::Junction, .target = L"\\??\\D:\\vault"},
                  kDriveD,
                  {.path = L"D:\\vault", .dacl = {{kEveryone, FILE_DELETE_CHILD}}},
                  kDVaultKey},
         .path = L"C:\\keys\\credit.txt",
         .opened = nullptr,
         .refusal = kForeignFolder},
        {.name = "ARelativeSymbolicLinkUpAndAcross",
         .made = {kDriveC,
                  {.path = L"C:\\work"},
                  {.path = L"C:\\work\\keys",
                   .kind = Kind::Symlink,
                   .target = L"..\\vault",
                   .relative = true},
                  kVault,
                  kVaultKey},
         .path = L"C:\\work\\keys\\credit.txt",
         .opened = L"C:\\vault\\credit.txt",
         .judged = "C:\\ as root; C:\\work as folder; C:\\work\\keys as link; C:\\vault as folder; "
                   "C:\\vault\\credit.txt as file"},
        {.name = "ARelativeSymbolicLinkBesideIt",
         .made = {kDriveC,
                  {.path = L"C:\\work"},
                  {.path = L"C:\\work\\keys",
                   .kind = Kind::Symlink,
                   .target = L"vault",
                   .relative = true},
                  {.path = L"C:\\work\\vault"},
                  {.path = L"C:\\work\\vault\\credit.txt", .kind = Kind::File},
                  kVault,
                  kVaultKey},
         .path = L"C:\\work\\keys\\credit.txt",
         .opened = L"C:\\work\\vault\\credit.txt"},
        {.name = "ASymbolicLinkFromItsRoot",
         .made = {kDriveC,
                  {.path = L"C:\\work"},
                  {.path = L"C:\\work\\keys",
                   .kind = Kind::Symlink,
                   .target = L"\\vault",
                   .relative = true},
                  kVault,
                  kVaultKey},
         .path = L"C:\\work\\keys\\credit.txt",
         .opened = L"C:\\vault\\credit.txt"},
        {.name = "AboveTheRootIsTheRoot",
         .made = {kDriveC,
                  {.path = L"C:\\work"},
                  {.path = L"C:\\work\\keys",
                   .kind = Kind::Symlink,
                   .target = L"..\\..\\..\\vault",
                   .relative = true},
                  kVault,
                  kVaultKey},
         .path = L"C:\\work\\keys\\credit.txt",
         .opened = L"C:\\vault\\credit.txt"},
        {.name = "ASymbolicLinkToTheFile",
         .made = {kDriveC,
                  kKeys,
                  {.path = L"C:\\keys\\credit.txt",
                   .kind = Kind::FileSymlink,
                   .target = L"\\??\\C:\\vault\\credit.txt"},
                  kVault,
                  kVaultKey},
         .path = L"C:\\keys\\credit.txt",
         .opened = L"C:\\vault\\credit.txt"},
        {.name = "ASymbolicLinkToTheFileOfAnotherUser",
         .made = {kDriveC,
                  kKeys,
                  {.path = L"C:\\keys\\credit.txt",
                   .kind = Kind::FileSymlink,
                   .target = L"\\??\\C:\\vault\\credit.txt"},
                  kVault,
                  {.path = L"C:\\vault\\credit.txt", .kind = Kind::File, .owner = kUsers}},
         .path = L"C:\\keys\\credit.txt",
         .opened = nullptr,
         .refusal = kOwnedByAnother},
        {.name = "ALoopOfJunctions",
         .made = {kDriveC,
                  {.path = L"C:\\loop", .kind = Kind::Junction, .target = L"\\??\\C:\\loop"}},
         .path = L"C:\\loop\\credit.txt",
         .opened = nullptr,
         .refusal = "too many links on its way"},
        {.name = "AMountedVolumeWhoseRootUsersMayDelete",
         .made = {kDriveC,
                  {.path = L"C:\\mnt",
                   .kind = Kind::Junction,
                   .target = L"\\??\\Volume{12345678-0000-0000-0000-000000000000}\\"},
                  {.path = L"\\\\?\\Volume{12345678-0000-0000-0000-000000000000}\\",
                   .owner = kAdministrators,
                   .dacl = kDataDriveRoot},
                  {.path = L"\\\\?\\Volume{12345678-0000-0000-0000-000000000000}\\credit.txt",
                   .kind = Kind::File}},
         .path = L"C:\\mnt\\credit.txt",
         .opened = L"\\\\?\\Volume{12345678-0000-0000-0000-000000000000}\\credit.txt"},
        // Under Wine 10 a Unix mount point reads as a junction with no data.
        {.name = "WinesUnixMountPoint",
         .made = {kDriveC, {.path = L"C:\\keys", .kind = Kind::WineMount}, kKey},
         .path = L"C:\\keys\\credit.txt",
         .opened = L"C:\\keys\\credit.txt",
         .judged = "C:\\ as root; C:\\keys as folder; C:\\keys\\credit.txt as file"},
        {.name = "WinesUnixMountPointOthersMayEmpty",
         .made = {kDriveC,
                  {.path = L"C:\\keys",
                   .kind = Kind::WineMount,
                   .dacl = {{kEveryone, FILE_DELETE_CHILD}}},
                  kKey},
         .path = L"C:\\keys\\credit.txt",
         .opened = nullptr,
         .refusal = kForeignFolder},
        {.name = "ALinkMadeUnderWsl",
         .made = {kDriveC, {.path = L"C:\\keys", .kind = Kind::LxLink}, kKey},
         .path = L"C:\\keys\\credit.txt",
         .opened = nullptr,
         .refusal = kUnfollowable},
        {.name = "AFileKeptInTheCloud",
         .made = {kDriveC, kKeys, {.path = L"C:\\keys\\credit.txt", .kind = Kind::CloudFile}},
         .path = L"C:\\keys\\credit.txt",
         .opened = L"C:\\keys\\credit.txt",
         .throughReparse = true},
        {.name = "AFileOnAFatStick",
         .made = {{.path = L"E:\\", .volumeFlags = kFat},
                  {.path = L"E:\\credit.txt", .kind = Kind::File}},
         .path = L"E:\\credit.txt",
         .opened = nullptr,
         .refusal = kNoAccessRights,
         .judged = "E:\\ as root"},
        {.name = "AJunctionToAFatStick",
         .made = {kDriveC,
                  {.path = L"C:\\stick", .kind = Kind::Junction, .target = L"\\??\\E:\\"},
                  {.path = L"E:\\", .volumeFlags = kFat},
                  {.path = L"E:\\credit.txt", .kind = Kind::File}},
         .path = L"C:\\stick\\credit.txt",
         .opened = nullptr,
         .refusal = kNoAccessRights},
        {.name = "AShareOfTheOperators",
         .made = {kShare, {.path = L"\\\\server\\share\\credit.txt", .kind = Kind::File}},
         .path = L"\\\\server\\share\\credit.txt",
         .opened = L"\\\\server\\share\\credit.txt"},
        {.name = "AShareOfAnotherOwner",
         .made = {kShare,
                  {.path = L"\\\\server\\share\\credit.txt", .kind = Kind::File, .owner = kUsers}},
         .path = L"\\\\server\\share\\credit.txt",
         .opened = nullptr,
         .refusal = kServersOwner},
        {.name = "AMappedNetworkDrive",
         .made = {{.path = L"N:\\", .owner = kAdministrators, .remote = true},
                  {.path = L"N:\\keys", .dacl = {{kEveryone, FILE_DELETE_CHILD}}},
                  {.path = L"N:\\keys\\credit.txt", .kind = Kind::File}},
         .path = L"N:\\keys\\credit.txt",
         .opened = nullptr,
         .refusal = kServersFolder},
        {.name = "ASymbolicLinkToAShare",
         .made =
             {kDriveC,
              {.path = L"C:\\net", .kind = Kind::Symlink, .target = L"\\??\\UNC\\server\\share"},
              kShare,
              {.path = L"\\\\server\\share\\credit.txt", .kind = Kind::File, .owner = kUsers}},
         .path = L"C:\\net\\credit.txt",
         .opened = nullptr,
         .refusal = kServersOwner},
        {.name = "APathEndingInAFolder",
         .made = {kDriveC, kKeys},
         .path = L"C:\\keys",
         .opened = nullptr,
         .refusal = kNotRegular},
        {.name = "AFileWhereAFolderIsNamed",
         .made = {kDriveC, kKeys, kKey},
         .path = L"C:\\keys\\credit.txt\\more",
         .opened = nullptr,
         .refusal = kNotFound},
        {.name = "AMissingFolder",
         .made = {kDriveC},
         .path = L"C:\\keys\\credit.txt",
         .opened = nullptr,
         .refusal = kNotFound},
        {.name = "ADevice",
         .made = {kDriveC},
         .path = L"\\\\.\\pipe\\credit.txt",
         .opened = nullptr,
         .refusal = "its path names no drive or network share"},
    }),
    CaseName());

// Uses the overload without a made system, so this goes through the real files. The folder exists
// and just the last name is missing.
TEST(TrustedFile, AMissingFileIsNamedSo) {
  ScratchDir dir;
  const char* reason = nullptr;
  EXPECT_EQ(OpenTrustedFile((dir.path() / "absent.txt").wstring().c_str(), &reason),
            INVALID_HANDLE_VALUE);
  EXPECT_STREQ(reason, "No such file or directory");
}

// The walk on Wine's own file system. Wine gives a file the DACL its Unix
// mode says, and a DACL set opens the mode up (never closes it): a DACL
// that lets everyone do all makes a file or folder others may write.
struct RealCase {
  const char* name;
  // The order matters, because each folder is made by itself: "open" has to come before
  // "open\inner".
  std::vector<const char*> folders;         // made in the scratch folder, in turn
  std::vector<const char*> othersMayWrite;  // of those, or the file
  const char* file;                         // credit.txt's place
  const char* workingFolder;
  const char* path;
  // With Relative the path is passed on untouched, which is also how the pipe's path reaches the
  // function. The other two put the scratch folder in front, LongForm with "\\?\" before that.
  enum { Relative, Full, LongForm } given;  // or from the scratch folder, as "\\?\C:\..."
  const char* refusal;                      // null: opened and read
  bool heldForWriting = false;
};

void PrintTo(const RealCase& c, std::ostream* os) { *os << c.name; }

class TrustedFileTest : public testing::TestWithParam<RealCase> {};

bool LetEveryoneDoAll(const fs::path& path) {
  alignas(DWORD) unsigned char buffer[256];
  const PACL dacl = MakeDacl({{kEveryone, GENERIC_ALL}}, buffer, sizeof buffer);
  // A DACL that could not be built is caught first, since passing null on would set no DACL at all
  // and not the one wanted. The cast is there because the function takes a pointer to non-const
  // text.
  return dacl && SetNamedSecurityInfoW(const_cast<wchar_t*>(path.wstring().c_str()), SE_FILE_OBJECT,
                                       DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl,
                                       nullptr) == ERROR_SUCCESS;
}

TEST_P(TrustedFileTest, OpensOnlyWhatNoOneElseMayReplace) {
  const RealCase& c = GetParam();
  ScratchDir dir;
  // Folders come first, then the file in them, and the wide-open DACLs last, when whatever they
  // are set on exists. A step that fails ends the test, since the case would otherwise try
  // something other than its name says.
  for (const char* folder : c.folders) ASSERT_TRUE(fs::create_directory(dir.path() / folder));
  const std::string key = "0123456789ABCDEF\n";
  dir.Write(c.file, key);
  for (const char* open : c.othersMayWrite) ASSERT_TRUE(LetEveryoneDoAll(dir.path() / open));
  HANDLE writer = INVALID_HANDLE_VALUE;
  if (c.heldForWriting) {
    // This handle shares everything, so it stands in nobody's way by its sharing mode. What the
    // refusal expected here rests on is that the handle has write access.
    writer = CreateFileW((dir.path() / c.file).wstring().c_str(), GENERIC_WRITE, kShareAll, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  }
  // The working folder belongs to the whole process, so it is set for each case; without this a
  // relative path would be looked up wherever the case before had left it.
  fs::current_path(dir.path() / c.workingFolder);
  const std::wstring full = (dir.path() / c.path).wstring();
  const std::wstring path = c.given == RealCase::Relative ? fs::path(c.path).wstring()
                            : c.given == RealCase::Full   ? full
                                                          : L"\\\\?\\" + full;
  const char* reason = nullptr;
  const HANDLE file = OpenTrustedFile(path.c_str(), &reason);
  // Closed before the checks, as the case with a writer ends in the early return below. The open
  // it was to disturb is already over.
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  if (c.refusal) {
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(reason, c.refusal);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return;
  }
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << reason;
  // Larger than the 17 bytes of the key, so anything more in the file would show up in the
  // comparison and not be cut off.
  char read[64] = {};
  DWORD length = 0;
  EXPECT_TRUE(ReadFile(file, read, sizeof read, &length, nullptr));
  EXPECT_EQ(std::string(read, length), key);
  // Shared for reading only: while it is held, no one writes it.
  const HANDLE another = CreateFileW((dir.path() / c.file).wstring().c_str(), GENERIC_WRITE,
                                     kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(another, INVALID_HANDLE_VALUE);
  // The kind of error matters: a sharing violation comes from the way the file is held open,
  // whereas a refusal by its DACL would be ERROR_ACCESS_DENIED and prove nothing about the handle.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (another != INVALID_HANDLE_VALUE) CloseHandle(another);
  CloseHandle(file);
}

// The values after the name are the folders made, those opened to everyone, the file's place, the
// working folder, the path, its form and the reason expected. In the case of the folder above the
// working folder, the path given is a bare "credit.txt" and both it and "open\inner" are the
// operator's; the refusal comes from "open", one level higher.
INSTANTIATE_TEST_SUITE_P(WinesFiles, TrustedFileTest,
                         testing::ValuesIn(std::vector<RealCase>{
                             {"TheOperatorsFileByARelativePath",
                              {},
                              {},
                              "credit.txt",
                              ".",
                              "credit.txt",
                              RealCase::Relative,
                              nullptr},
                             {"TheOperatorsFileByItsFullPath",
                              {},
                              {},
                              "credit.txt",
                              ".",
                              "credit.txt",
                              RealCase::Full,
                              nullptr},
                             {"TheOperatorsFileByItsLongForm",
                              {},
                              {},
                              "credit.txt",
                              ".",
                              "credit.txt",
                              RealCase::LongForm,
                              nullptr},
                             {"ThroughAFolderAndBack",
                              {"inner"},
                              {},
                              "credit.txt",
                              ".",
                              "inner\\..\\credit.txt",
                              RealCase::Relative,
                              nullptr},
                             {"AFileOthersMayWrite",
                              {},
                              {"credit.txt"},
                              "credit.txt",
                              ".",
                              "credit.txt",
                              RealCase::Relative,
                              kWritableByOthers},
                             // A relative path's walk starts at the root of the working folder.
                             {"AFolderAboveTheWorkingFolderOthersMayWrite",
                              {"open", "open\\inner"},
                              {"open"},
                              "open\\inner\\credit.txt",
                              "open\\inner",
                              "credit.txt",
                              RealCase::Relative,
                              kForeignFolder},
                             {"AFolderOnItsWayOthersMayWrite",
                              {"open"},
                              {"open"},
                              "open\\credit.txt",
                              ".",
                              "open\\credit.txt",
                              RealCase::Full,
                              kForeignFolder},
                             {"AFolderAtTheEnd",
                              {"inner"},
                              {},
                              "credit.txt",
                              ".",
                              "inner",
                              RealCase::Relative,
                              kNotRegular},
                             {"AFileWhereAFolderIsNamed",
                              {},
                              {},
                              "credit.txt",
                              ".",
                              "credit.txt\\more",
                              RealCase::Relative,
                              kNotFound},
                             {"APipe",
                              {},
                              {},
                              "credit.txt",
                              ".",
                              "\\\\.\\pipe\\credit.txt",
                              RealCase::Relative,
                              "its path names no drive or network share"},
                             {"AFileAnotherProgramWrites",
                              {},
                              {},
                              "credit.txt",
                              ".",
                              "credit.txt",
                              RealCase::Relative,
                              "another program holds it open for writing",
                              true},
                         }),
                         CaseName());

}  // namespace

// One program plays every part: the debugger, the three kinds of child and the test run. The
// branches before InitGoogleTest return, so a child runs no tests and cannot start children of its
// own through them.
int main(int argc, char** argv) {
  // First: the debugger inherits the crashed child's environment.
  if (argc == 5 && std::string(argv[1]) == "--debugger") {
    // The stream is a temporary that is closed at the end of this statement, so the mark is
    // complete on disk before the event below lets the crashed process end and the waiting test
    // look for it.
    std::ofstream(argv[2]) << "debugger started for " << argv[3] << "\n";
    // The crashed process ends once its debugger lets it go.
    SetEvent(reinterpret_cast<HANDLE>(std::strtoull(argv[4], nullptr, 10)));
    return 0;
  }
  if (const char* pid = std::getenv(kOpenChild)) {
    // Asks for nothing but the right to read memory, so the result depends on that right alone.
    // The handle is closed at once, as having got it is the whole answer: 0 when opened, 1 when
    // refused.
    HANDLE process = OpenProcess(PROCESS_VM_READ, FALSE, std::strtoul(pid, nullptr, 10));
    if (process) CloseHandle(process);
    return process ? 0 : 1;
  }
  if (std::getenv(kToolChild)) {
    int status = 0;
    // True means that a second process has done the work and its exit status is to be passed on;
    // false means that this process is the one to go on. The lines below are thus run once, in
    // whichever process is the tool.
    if (RunAgainPrivately(argc, argv, status)) return status;
    std::string seen;
    // Starts at 1 to leave out the program's name. The brackets make an empty argument and the
    // spaces inside one visible in the text compared.
    for (int i = 1; i < argc; ++i) seen += std::string("[") + argv[i] + "]";
    std::fprintf(stderr, "tool %lu: %s\n", GetCurrentProcessId(), seen.c_str());
    return static_cast<int>(kToolStatus);
  }
  if (const char* how = std::getenv(kCrashChild)) {
    // Has to come before the write below, which ends the process. The write goes through a
    // volatile pointer so that the compiler does not leave it out.
    if (std::string(how) == "kept private") KeepMemoryPrivate();
    *static_cast<volatile int*>(nullptr) = 1;
    // Reached only if the write did not crash; the 2 then differs from the exception code that the
    // test expects of the private child.
    return 2;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
