#include "shell/trust/windows_trust.h"

#ifdef _WIN32
#include <aclapi.h>
#include <sddl.h>
#include <winioctl.h>
#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "shell/trust/trusted_file.h"
#include "shell/trust/windows_guard.h"

namespace {

const char* const kNotFound = "No such file or directory";
const char* const kDenied = "Permission denied";
const char* const kInUse = "another program holds it open for writing";
const char* const kCannotOpen = "cannot be opened";
const char* const kUnreadableRights = "its owner and access rights cannot be read";
const char* const kNoDrive = "its path names no drive or network share";
const char* const kForeignLink = "a link on its way is another user's or others may change it";
const char* const kUnfollowableLink = "a link on its way cannot be read or followed";
const char* const kTooManyLinks = "too many links on its way";
const char* const kNoAccessRights = "it lies on a drive that keeps no access rights (FAT or exFAT)";
const char* const kNetworkNoAccessRights = "it lies on a network drive that keeps no access rights";
// On a network drive, the Administrators and SYSTEM that the rights name
// are the server's, and so is the owner.
const char* const kServersOwner =
    "owned by another user (on a network drive: the owner and access rights judged are the "
    "server's)";
const char* const kServersWriters =
    "others than its owner may write it (on a network drive: the owner and access rights "
    "judged are the server's)";
const char* const kServersFolder =
    "a folder on its way is another user's or others may write it (on a network drive: the "
    "owners and access rights judged are the server's)";
const char* const kServersLink =
    "a link on its way is another user's or others may change it (on a network drive: the "
    "owners and access rights judged are the server's)";
using trust_reason::kForeignFolder;
using trust_reason::kNotRegular;
using trust_reason::kOwnedByAnother;
using trust_reason::kWritableByOthers;

// As many links as Windows follows in one path.
constexpr int kMaxLinks = 63;

// What lets someone put another file in the place of ours: writing it,
// deleting or renaming it, or changing who may; of a folder, deleting or
// renaming an entry in it, or the folder itself, or changing who may; of a
// link, also rewriting where it leads (its data or its attributes).
// Creating a file or folder beside ours does not, nor deleting a volume's
// root, which Windows never does.
constexpr ACCESS_MASK kFileReplacing =
    FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC | WRITE_OWNER;
constexpr ACCESS_MASK kFolderReplacing = FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER;
constexpr ACCESS_MASK kRootReplacing = kFolderReplacing & ~DELETE;
constexpr ACCESS_MASK kLinkReplacing =
    FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER;

// What the walk opens each entry for: its rights and attributes, no more.
constexpr ACCESS_MASK kLookUp = READ_CONTROL | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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

const char* OpenFailure(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return kNotFound;
    case ERROR_ACCESS_DENIED: return kDenied;
    case ERROR_SHARING_VIOLATION: return kInUse;
    default: return kCannotOpen;
  }
}

bool StartsWith(const std::wstring& text, std::size_t at, const wchar_t* prefix) {
  const std::size_t length = std::wcslen(prefix);
  return text.size() >= at + length && _wcsnicmp(text.c_str() + at, prefix, length) == 0;
}

bool IsLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The names of path put on the stack of those still to look up, its first
// name on top.
void PushNames(const std::wstring& path, std::vector<std::wstring>* names) {
  std::vector<std::wstring> own;
  std::size_t at = 0;
  while (at < path.size()) {
    const std::size_t end = std::min(path.find_first_of(L"\\/", at), path.size());
    if (end > at) own.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  names->insert(names->end(), own.rbegin(), own.rend());
}

// A full path's root as the walk opens it: "C:\", "\\server\share\",
// "\\?\C:\", "\\?\UNC\server\share\" or "\\?\Volume{...}\" (a link's
// "\??\" read as "\\?\"), and its names pushed on names. False for any other
// form (a device, a pipe).
bool SplitRoot(std::wstring path, std::wstring* root, std::vector<std::wstring>* names) {
  if (StartsWith(path, 0, L"\\??\\")) path[1] = L'\\';
  const auto serverAndShare = [&path](std::size_t at) {
    const std::size_t server = path.find(L'\\', at);
    if (server == std::wstring::npos || server == at) return std::wstring::npos;
    const std::size_t share = std::min(path.find(L'\\', server + 1), path.size());
    return share == server + 1 ? std::wstring::npos : share;
  };
  std::size_t end = std::wstring::npos;
  if (StartsWith(path, 0, L"\\\\?\\") || StartsWith(path, 0, L"\\\\.\\")) {
    if (StartsWith(path, 4, L"UNC\\")) {
      end = serverAndShare(8);
    } else {
      const std::size_t device = std::min(path.find(L'\\', 4), path.size());
      const bool drive = device == 6 && IsLetter(path[4]) && path[5] == L':';
      if (drive || (StartsWith(path, 4, L"Volume{") && path[device - 1] == L'}')) end = device;
    }
  } else if (StartsWith(path, 0, L"\\\\")) {
    end = serverAndShare(2);
  } else if (path.size() >= 3 && IsLetter(path[0]) && path[1] == L':' && path[2] == L'\\') {
    end = 2;
  }
  if (end == std::wstring::npos) return false;
  *root = path.substr(0, end) + L"\\";
  PushNames(path.substr(std::min(end + 1, path.size())), names);
  return true;
}

// A handle of the walk's, closed by the system that opened it.
class Opened {
 public:
  Opened(TrustWalkSystem& system, HANDLE handle) : system_(system), handle_(handle) {}
  ~Opened() {
    if (handle_ != INVALID_HANDLE_VALUE) system_.Close(handle_);
  }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  HANDLE Release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  TrustWalkSystem& system_;
  HANDLE handle_;
};

// The folders held, the root first, each the one the next was looked up in.
class Walk {
 public:
  explicit Walk(TrustWalkSystem& system) : system_(system) {}
  ~Walk() { KeepFolders(0); }
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;
  HANDLE Open(const std::wstring& path, const char** reason);

 private:
  const char* Start(const std::wstring& root);
  const char* Follow(HANDLE link, std::vector<unsigned char>& data);
  void KeepFolders(std::size_t count) {
    for (; folders_.size() > count; folders_.pop_back()) system_.Close(folders_.back());
  }

  TrustWalkSystem& system_;
  std::vector<HANDLE> folders_;
  std::vector<std::wstring> names_;  // still to look up, the next last
  int links_ = 0;
};

// A root, opened, checked and held alone: where the walk starts, and starts
// again at a link that names a root.
const char* Walk::Start(const std::wstring& root) {
  KeepFolders(0);
  DWORD error = 0;
  Opened folder(system_, system_.OpenRoot(root, &error));
  if (!folder) return OpenFailure(error);
  DWORD attributes = 0, tag = 0;
  if (!system_.Attributes(folder.get(), &attributes, &tag) ||
      !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return kCannotOpen;
  }
  if (const char* why = system_.Refusal(folder.get(), Held::Root)) return why;
  folders_.push_back(folder.Release());
  return nullptr;
}

// A link found trusted, its target's names put where the walk goes on: from
// the folder that holds the link, from its root ("\dir"), or from the root
// the target names.
const char* Walk::Follow(HANDLE link, std::vector<unsigned char>& data) {
  if (const char* why = system_.Refusal(link, Held::Link)) return why;
  if (++links_ > kMaxLinks) return kTooManyLinks;
  std::wstring target;
  bool relative = false;
  if (!LinkTarget(data, &target, &relative)) return kUnfollowableLink;
  if (!relative) {
    std::wstring root;
    if (!SplitRoot(target, &root, &names_)) return kUnfollowableLink;
    return Start(root);
  }
  PushNames(target, &names_);
  if (target[0] == L'\\' || target[0] == L'/') KeepFolders(1);
  return nullptr;
}

HANDLE Walk::Open(const std::wstring& path, const char** reason) {
  const auto refuse = [reason](const char* why) {
    *reason = why;
    return INVALID_HANDLE_VALUE;
  };
  std::wstring root;
  if (!SplitRoot(path, &root, &names_)) return refuse(kNoDrive);
  if (const char* why = Start(root)) return refuse(why);
  while (!names_.empty()) {
    const std::wstring name = std::move(names_.back());
    names_.pop_back();
    if (name == L".") continue;
    if (name == L"..") {
      KeepFolders(std::max<std::size_t>(folders_.size() - 1, 1));
      continue;
    }
    DWORD error = 0;
    Opened entry(system_, system_.OpenEntry(folders_.back(), name, &error));
    if (!entry) return refuse(OpenFailure(error));
    DWORD attributes = 0, tag = 0;
    if (!system_.Attributes(entry.get(), &attributes, &tag)) return refuse(kCannotOpen);
    const bool reparse = attributes & FILE_ATTRIBUTE_REPARSE_POINT;
    if (reparse && IsReparseTagNameSurrogate(tag)) {
      std::vector<unsigned char> data;
      const DWORD read = system_.ReadLink(entry.get(), &data);
      // Wine marks a Unix mount point so, with no data to read: what was
      // opened is the folder itself, and it is judged as one.
      if (read != ERROR_NOT_A_REPARSE_POINT) {
        if (read != ERROR_SUCCESS) return refuse(kUnfollowableLink);
        if (const char* why = Follow(entry.get(), data)) return refuse(why);
        continue;
      }
    }
    if (!names_.empty()) {
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return refuse(kNotFound);
      if (const char* why = system_.Refusal(entry.get(), Held::Folder)) return refuse(why);
      folders_.push_back(entry.Release());
      continue;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return refuse(kNotRegular);
    // Another kind of reparse point (a file kept in the cloud, say) is the
    // file itself, read through whatever serves it.
    Opened file(system_, system_.OpenForReading(entry.get(), reparse, &error));
    if (!file) return refuse(OpenFailure(error));
    if (const char* why = system_.Refusal(file.get(), Held::File)) return refuse(why);
    return file.Release();
  }
  // The path ends in a folder (a root, or a link to one).
  return refuse(kNotRegular);
}

bool ReadsRemote(HANDLE handle);

// Windows' own: each entry opened by NtCreateFile from the folder held, as
// a handle that neither reads nor writes its data.
class WindowsWalkSystem final : public TrustWalkSystem {
 public:
  WindowsWalkSystem()
      : create_(SystemFunction<decltype(NtCreateFile)>(L"ntdll.dll", "NtCreateFile")),
        toWin32_(SystemFunction<decltype(RtlNtStatusToDosError)>(L"ntdll.dll",
                                                                 "RtlNtStatusToDosError")) {}
  HANDLE OpenRoot(const std::wstring& root, DWORD* error) override {
    const HANDLE folder =
        CreateFileW(root.c_str(), kLookUp, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) *error = GetLastError();
    return folder;
  }
  HANDLE OpenEntry(HANDLE folder, const std::wstring& name, DWORD* error) override {
    if (!create_ || !toWin32_ || name.size() > 0x7fff) {
      *error = ERROR_INVALID_FUNCTION;
      return INVALID_HANDLE_VALUE;
    }
    UNICODE_STRING object;
    object.Buffer = const_cast<wchar_t*>(name.c_str());
    object.Length = object.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &object, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK status{};
    HANDLE entry = nullptr;
    const NTSTATUS result =
        create_(&entry, kLookUp, &attributes, &status, nullptr, 0, kShareAll, FILE_OPEN,
                FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (result < 0) {
      *error = toWin32_(result);
      return INVALID_HANDLE_VALUE;
    }
    return entry;
  }
  bool Attributes(HANDLE entry, DWORD* attributes, DWORD* tag) override {
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(entry, FileAttributeTagInfo, &info, sizeof info)) {
      return false;
    }
    *attributes = info.FileAttributes;
    *tag = info.ReparseTag;
    return true;
  }
  DWORD ReadLink(HANDLE entry, std::vector<unsigned char>* data) override {
    data->resize(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD size = 0;
    if (!DeviceIoControl(entry, FSCTL_GET_REPARSE_POINT, nullptr, 0, data->data(),
                         static_cast<DWORD>(data->size()), &size, nullptr)) {
      return GetLastError();
    }
    data->resize(size);
    return ERROR_SUCCESS;
  }
  const char* Refusal(HANDLE entry, Held what) override {
    Seen seen;
    if (!GetVolumeInformationByHandleW(entry, nullptr, 0, nullptr, nullptr, &seen.volumeFlags,
                                       nullptr, 0)) {
      return kUnreadableRights;
    }
    seen.remote = ReadsRemote(entry);
    Rights rights;
    if (seen.volumeFlags & FILE_PERSISTENT_ACLS) {
      if (!RightsOf(entry, &rights)) return kUnreadableRights;
      seen.owner = rights.owner;
      seen.dacl = rights.dacl;
    }
    return TrustRefusal(seen, what);
  }
  HANDLE OpenForReading(HANDLE entry, bool followReparse, DWORD* error) override {
    const HANDLE file = ReOpenFile(entry, GENERIC_READ, FILE_SHARE_READ,
                                   followReparse ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    if (file == INVALID_HANDLE_VALUE) *error = GetLastError();
    return file;
  }
  void Close(HANDLE handle) override { CloseHandle(handle); }

 private:
  decltype(&NtCreateFile) create_ = nullptr;
  decltype(&RtlNtStatusToDosError) toWin32_ = nullptr;
};

// Whether the handle's volume is a network drive's: its device says so, or
// failing that its final path is a share's.
bool ReadsRemote(HANDLE handle) {
  struct {
    ULONG type;
    ULONG characteristics;
  } device{};
  constexpr ULONG kRemoteDevice = 0x10;  // FILE_REMOTE_DEVICE
  using QueryVolume = NTSTATUS NTAPI(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
  static const auto query =
      SystemFunction<QueryVolume>(L"ntdll.dll", "NtQueryVolumeInformationFile");
  IO_STATUS_BLOCK status{};
  if (query && query(handle, &status, &device, sizeof device, FileFsDeviceInformation) >= 0) {
    return device.characteristics & kRemoteDevice;
  }
  wchar_t path[16];
  const DWORD length = GetFinalPathNameByHandleW(handle, path, 16, FILE_NAME_NORMALIZED);
  return length >= 8 && _wcsnicmp(path, L"\\\\?\\UNC\\", 8) == 0;
}

}  // namespace

HANDLE OpenTrustedFile(const std::wstring& fullPath, TrustWalkSystem& system, const char** reason) {
  return Walk(system).Open(fullPath, reason);
}

HANDLE OpenTrustedFile(const wchar_t* path, const char** reason) {
  // A relative path is walked from the root of the working folder's, so the
  // folders above the working folder are checked too.
  const DWORD needed = GetFullPathNameW(path, 0, nullptr, nullptr);
  std::wstring full(needed, L'\0');
  const DWORD length = needed ? GetFullPathNameW(path, needed, full.data(), nullptr) : 0;
  if (length == 0 || length >= needed) {
    *reason = *path ? kCannotOpen : kNotFound;
    return INVALID_HANDLE_VALUE;
  }
  full.resize(length);
  WindowsWalkSystem system;
  return OpenTrustedFile(full, system, reason);
}

bool OthersMayRead(HANDLE file) {
  Rights rights;
  return !RightsOf(file, &rights) || RightsLetOthersRead(rights.owner, rights.dacl);
}

const char* RightsRefusal(PSID owner, PACL dacl, Held what) {
  ACCESS_MASK replacing = kFolderReplacing;
  const char* foreign = kForeignFolder;
  const char* writable = kForeignFolder;
  switch (what) {
    case Held::File:
      replacing = kFileReplacing;
      foreign = kOwnedByAnother;
      writable = kWritableByOthers;
      break;
    case Held::Folder: break;
    case Held::Root: replacing = kRootReplacing; break;
    case Held::Link:
      replacing = kLinkReplacing;
      foreign = writable = kForeignLink;
      break;
  }
  if (owner == nullptr || !MayChange(owner)) return foreign;
  if (OthersAllowed(dacl, replacing, MayChange)) return writable;
  return nullptr;
}

bool RightsLetOthersRead(PSID owner, PACL dacl) {
  return OthersAllowed(dacl, FILE_READ_DATA, [&](PSID sid) {
    return (owner && EqualSid(sid, owner)) || IsOperator(sid) || IsSystemOrAdministrators(sid);
  });
}

const char* TrustRefusal(const Seen& seen, Held what) {
  if (!(seen.volumeFlags & FILE_PERSISTENT_ACLS)) {
    return seen.remote ? kNetworkNoAccessRights : kNoAccessRights;
  }
  const char* why = RightsRefusal(seen.owner, seen.dacl, what);
  if (!why || !seen.remote) return why;
  if (why == kOwnedByAnother) return kServersOwner;
  if (why == kWritableByOthers) return kServersWriters;
  if (why == kForeignLink) return kServersLink;
  return kServersFolder;
}

// The data as REPARSE_DATA_BUFFER lays it out: the tag, the length of what
// follows the first 8 bytes; the substitute name's offset and length and the
// print name's, in bytes into the path buffer; a symbolic link's flags; the
// path buffer. The substitute name is what Windows follows.
bool LinkTarget(const std::vector<unsigned char>& data, std::wstring* target, bool* relative) {
  const auto read = [&data](std::size_t at, auto* value) {
    if (at + sizeof *value > data.size()) return false;
    std::memcpy(value, data.data() + at, sizeof *value);
    return true;
  };
  DWORD tag = 0, flags = 0;
  WORD length = 0, nameOffset = 0, nameLength = 0;
  if (!read(0, &tag) || !read(4, &length) || !read(8, &nameOffset) || !read(10, &nameLength)) {
    return false;
  }
  std::size_t buffer = 16;
  if (tag == IO_REPARSE_TAG_SYMLINK) {
    if (!read(16, &flags)) return false;
    buffer = 20;
  } else if (tag != IO_REPARSE_TAG_MOUNT_POINT) {
    return false;
  }
  const std::size_t end = std::min<std::size_t>(8 + length, data.size());
  if (nameLength == 0 || nameLength % 2 || buffer + nameOffset + nameLength > end) return false;
  target->resize(nameLength / 2);
  std::memcpy(target->data(), data.data() + buffer + nameOffset, nameLength);
  *relative = tag == IO_REPARSE_TAG_SYMLINK && (flags & SYMLINK_FLAG_RELATIVE);
  return target->find(L'\0') == std::wstring::npos;
}
#endif
