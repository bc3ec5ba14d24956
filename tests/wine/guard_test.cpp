// What the tool keeps to itself on Windows, tested as Wine implements it:
// the process's DACL (another process of the operator is refused its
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
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/windows_guard.h"
#include "shell/windows_trust.h"
#include "tests/support/case_names.h"
#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;

const char* const kOpenChild = "KORVAN_GUARD_OPEN";    // pid: open it, exit 0 if opened
const char* const kCrashChild = "KORVAN_GUARD_CRASH";  // "bare" or "kept private": crash

std::wstring ThisProgram() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::wstring(path, n);
}

// Runs this program again with the environment variable name set to value;
// returns its exit code.
DWORD RunChild(const char* name, const std::string& value, const std::wstring& arguments = L"") {
  SetEnvironmentVariableA(name, value.c_str());
  std::wstring command = L"\"" + ThisProgram() + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      nullptr, &startup, &child);
  SetEnvironmentVariableA(name, nullptr);
  if (!started) return 0xFFFFFFFF;
  WaitForSingleObject(child.hProcess, 60000);
  DWORD code = 0xFFFFFFFF;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return code;
}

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
  explicit AeDebug(const fs::path& marker) {
    const std::wstring debugger =
        L"\"" + ThisProgram() + L"\" --debugger \"" + marker.wstring() + L"\" %ld %ld";
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                    nullptr);
    DWORD size = sizeof previous_;
    had_ = RegQueryValueExW(key_, L"Debugger", nullptr, nullptr, reinterpret_cast<BYTE*>(previous_),
                            &size) == ERROR_SUCCESS;
    RegSetValueExW(key_, L"Debugger", 0, REG_SZ, reinterpret_cast<const BYTE*>(debugger.c_str()),
                   static_cast<DWORD>((debugger.size() + 1) * sizeof(wchar_t)));
    RegSetValueExW(key_, L"Auto", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"1"),
                   2 * sizeof(wchar_t));
  }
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
  ASSERT_TRUE(fs::exists(bare)) << "the control: a crash starts the debugger (exit " << std::hex
                                << bareCode << ")";
  EXPECT_FALSE(fs::exists(kept)) << "the debugger was started for the private process";
  EXPECT_EQ(keptCode, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
}

// ---- Files ------------------------------------------------------------------
// Wine gives a file the DACL its Unix mode says and keeps no other, so the
// judgement of owners and DACLs is tested on DACLs made here; the real files
// of each kind, by their modes, are korvan.exe's (korvan_wine_test.sh).

PSID Sid(const char* text) {
  PSID sid = nullptr;
  ConvertStringSidToSidA(text, &sid);
  return sid;  // freed when the program ends
}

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
const char* const kInstaller = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

PSID Who(const char* who) { return who == kOperator ? OperatorSid() : Sid(who); }

struct Entry {
  const char* who;
  ACCESS_MASK rights;
  BYTE flags = 0;  // inheritance
  bool deny = false;
};

const BYTE kInheritOnly = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE;

struct RightsCase {
  const char* name;
  const char* owner;
  std::vector<Entry> dacl;
  bool noDacl;
  const char* asFile;  // RightsRefusal of a file: null when trusted
  bool othersRead;
  bool folderTrusted;
};

void PrintTo(const RightsCase& c, std::ostream* os) { *os << c.name; }

class RightsTest : public testing::TestWithParam<RightsCase> {};

TEST_P(RightsTest, OnlyTheOperatorAdministratorsSystemAndTheInstallerMayReplace) {
  const RightsCase& c = GetParam();
  alignas(DWORD) unsigned char buffer[1024];
  PACL dacl = reinterpret_cast<PACL>(buffer);
  ASSERT_TRUE(InitializeAcl(dacl, sizeof buffer, ACL_REVISION));
  for (const Entry& e : c.dacl) {
    ASSERT_TRUE(e.deny ? AddAccessDeniedAceEx(dacl, ACL_REVISION, e.flags, e.rights, Who(e.who))
                       : AddAccessAllowedAceEx(dacl, ACL_REVISION, e.flags, e.rights, Who(e.who)));
  }
  PACL given = c.noDacl ? nullptr : dacl;
  const PSID owner = Who(c.owner);
  const char* asFile = RightsRefusal(owner, given, Held::File);
  if (c.asFile) {
    EXPECT_STREQ(asFile, c.asFile);
  } else {
    EXPECT_EQ(asFile, nullptr) << asFile;
  }
  EXPECT_EQ(RightsRefusal(owner, given, Held::Folder) == nullptr, c.folderTrusted);
  EXPECT_EQ(RightsLetOthersRead(owner, given), c.othersRead);
}

const char* const kOwnedByAnother = "owned by another user";
const char* const kWritableByOthers = "others than its owner may write it";

const ACCESS_MASK kRead = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;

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

TEST(TrustedFile, AMissingFileIsNamedSo) {
  ScratchDir dir;
  const char* reason = nullptr;
  EXPECT_EQ(OpenTrustedFile((dir.path() / "absent.txt").wstring().c_str(), &reason),
            INVALID_HANDLE_VALUE);
  EXPECT_STREQ(reason, "No such file or directory");
}

}  // namespace

int main(int argc, char** argv) {
  // First: the debugger inherits the crashed child's environment.
  if (argc == 5 && std::string(argv[1]) == "--debugger") {
    std::ofstream(argv[2]) << "debugger started for " << argv[3] << "\n";
    // The crashed process ends once its debugger lets it go.
    SetEvent(reinterpret_cast<HANDLE>(std::strtoull(argv[4], nullptr, 10)));
    return 0;
  }
  if (const char* pid = std::getenv(kOpenChild)) {
    HANDLE process = OpenProcess(PROCESS_VM_READ, FALSE, std::strtoul(pid, nullptr, 10));
    if (process) CloseHandle(process);
    return process ? 0 : 1;
  }
  if (const char* how = std::getenv(kCrashChild)) {
    if (std::string(how) == "kept private") KeepMemoryPrivate();
    *static_cast<volatile int*>(nullptr) = 1;
    return 2;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
