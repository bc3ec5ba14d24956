#include "shell/windows_trust.h"

#ifdef _WIN32
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/trusted_file.h"
#include "shell/windows_guard.h"

namespace {

const char* const kNotFound = "No such file or directory";
const char* const kDenied = "Permission denied";
const char* const kInUse = "another program holds it open for writing";
const char* const kCannotOpen = "cannot be opened";
const char* const kUnreadableRights = "its owner and access rights cannot be read";
using trust_reason::kForeignFolder;
using trust_reason::kNotRegular;
using trust_reason::kOwnedByAnother;
using trust_reason::kWritableByOthers;

// What lets someone put another file in the place of ours: writing it,
// deleting or renaming it, or changing who may; of a folder, deleting or
// renaming an entry in it, or the folder itself, or changing who may.
// Creating a file or folder beside ours does not.
constexpr ACCESS_MASK kFileReplacing =
    FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC | WRITE_OWNER;
constexpr ACCESS_MASK kFolderReplacing = FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER;

struct LocalFreer {
  void operator()(void* p) const { LocalFree(p); }
};
using LocalMemory = std::unique_ptr<void, LocalFreer>;

bool IsOperator(PSID sid) {
  const std::vector<unsigned char>& me = OperatorSid();
  return !me.empty() && EqualSid(sid, const_cast<unsigned char*>(me.data()));
}

bool IsTrustedInstaller(PSID sid) {
  // Made once: every entry of every folder on the way asks.
  static const std::vector<unsigned char> installer = [] {
    std::vector<unsigned char> result;
    PSID made = nullptr;
    if (ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
                               &made)) {
      const auto* bytes = static_cast<const unsigned char*>(made);
      result.assign(bytes, bytes + GetLengthSid(made));
      LocalFree(made);
    }
    return result;
  }();
  return !installer.empty() && EqualSid(sid, const_cast<unsigned char*>(installer.data()));
}

bool IsSystemOrAdministrators(PSID sid) {
  return IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// Who may own and change what the tool trusts.
bool MayChange(PSID sid) {
  return IsOperator(sid) || IsSystemOrAdministrators(sid) || IsTrustedInstaller(sid);
}

ACCESS_MASK AsFileRights(ACCESS_MASK mask) {
  GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                          FILE_ALL_ACCESS};
  MapGenericMask(&mask, &mapping);
  return mask;
}

// Whether the DACL lets anyone for whom exempt is false do any of rights.
// Denying entries are passed over (they can only take away), inherit-only
// ones speak of what is made later, and an entry of a kind not read here
// counts as letting anyone do anything.
template <typename Exempt>
bool OthersAllowed(PACL dacl, ACCESS_MASK rights, Exempt exempt) {
  if (dacl == nullptr) return true;  // no DACL: everyone may do everything
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) return true;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceFlags & INHERIT_ONLY_ACE) continue;
    if (header->AceType == ACCESS_DENIED_ACE_TYPE ||
        header->AceType == ACCESS_DENIED_OBJECT_ACE_TYPE ||
        header->AceType == ACCESS_DENIED_CALLBACK_ACE_TYPE) {
      continue;
    }
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return true;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    PSID sid = &allowed->SidStart;
    if ((AsFileRights(allowed->Mask) & rights) != 0 && !exempt(sid)) return true;
  }
  return false;
}

struct Rights {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  LocalMemory descriptor;
};

bool RightsOf(HANDLE file, Rights* rights) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD status =
      GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                      &rights->owner, nullptr, &rights->dacl, nullptr, &descriptor);
  rights->descriptor.reset(descriptor);
  return status == ERROR_SUCCESS && rights->owner != nullptr;
}

bool RightsOf(const std::wstring& path, Rights* rights) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD status = GetNamedSecurityInfoW(
      path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
      &rights->owner, nullptr, &rights->dacl, nullptr, &descriptor);
  rights->descriptor.reset(descriptor);
  return status == ERROR_SUCCESS && rights->owner != nullptr;
}

const char* OpenFailure(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return kNotFound;
    case ERROR_ACCESS_DENIED: return kDenied;
    case ERROR_SHARING_VIOLATION: return kInUse;
    default: return kCannotOpen;
  }
}

// How much of a final path ("\\?\C:\..." or "\\?\UNC\server\share\...")
// is its root, backslash included; npos for any other form.
std::size_t RootLength(const std::wstring& path) {
  const std::wstring unc = L"\\\\?\\UNC\\";
  if (path.compare(0, unc.size(), unc) == 0) {
    std::size_t at = path.find(L'\\', unc.size());
    if (at != std::wstring::npos) at = path.find(L'\\', at + 1);
    return at == std::wstring::npos ? std::wstring::npos : at + 1;
  }
  const std::size_t colon = path.find(L':');
  if (colon == std::wstring::npos || colon + 1 >= path.size() || path[colon + 1] != L'\\') {
    return std::wstring::npos;
  }
  return colon + 2;
}

bool FolderTrusted(const std::wstring& folder) {
  Rights rights;
  return RightsOf(folder, &rights) && !RightsRefusal(rights.owner, rights.dacl, Held::Folder);
}

// Every folder above the file, where it really is (links and junctions
// followed), up to its drive's root, is owned by those who may change it and
// lets no one else replace what it holds.
bool FoldersTrusted(HANDLE file) {
  const DWORD needed = GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED);
  if (needed == 0) return false;
  std::wstring path(needed, L'\0');
  const DWORD length = GetFinalPathNameByHandleW(file, path.data(), needed, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= needed) return false;
  path.resize(length);
  const std::size_t root = RootLength(path);
  if (root == std::wstring::npos || root >= path.size()) return false;
  for (;;) {
    const std::size_t slash = path.find_last_of(L'\\');
    if (slash + 1 <= root) {
      path.resize(root);
      return FolderTrusted(path);
    }
    path.resize(slash);
    if (!FolderTrusted(path)) return false;
  }
}

}  // namespace

HANDLE OpenTrustedFile(const wchar_t* path, const char** reason) {
  // Shared for reading only: while it is open, no one writes, deletes or
  // renames it, so what is checked below is what is read.
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *reason = OpenFailure(GetLastError());
    return file;
  }
  const char* why = nullptr;
  BY_HANDLE_FILE_INFORMATION info{};
  Rights rights;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    why = kNotRegular;
  } else if (!RightsOf(file, &rights)) {
    why = kUnreadableRights;
  } else {
    why = RightsRefusal(rights.owner, rights.dacl, Held::File);
    if (!why && !FoldersTrusted(file)) why = kForeignFolder;
  }
  if (why) {
    CloseHandle(file);
    *reason = why;
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

bool OthersMayRead(HANDLE file) {
  Rights rights;
  return !RightsOf(file, &rights) || RightsLetOthersRead(rights.owner, rights.dacl);
}

const char* RightsRefusal(PSID owner, PACL dacl, Held what) {
  const bool file = what == Held::File;
  if (owner == nullptr || !MayChange(owner)) return file ? kOwnedByAnother : kForeignFolder;
  if (OthersAllowed(dacl, file ? kFileReplacing : kFolderReplacing, MayChange)) {
    return file ? kWritableByOthers : kForeignFolder;
  }
  return nullptr;
}

bool RightsLetOthersRead(PSID owner, PACL dacl) {
  return OthersAllowed(dacl, FILE_READ_DATA, [&](PSID sid) {
    return (owner && EqualSid(sid, owner)) || IsOperator(sid) || IsSystemOrAdministrators(sid);
  });
}
#endif
