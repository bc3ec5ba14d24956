// Windows' side of the files the tool trusts, by their owners and DACLs.
// Linux does the same with file owners, modes and ACLs (trusted_file.h).
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <string>
#include <vector>

// Opens path for reading, sharing it for reading only, so that no one can
// change or replace it while it is open; and only if it is a regular file
// that no one else can have put there or changed: the file, every folder
// from its drive's or share's root down to it (a relative path's from the
// working folder's) and every link on its way are owned by the operator,
// Administrators, SYSTEM or TrustedInstaller, and no one else may write the
// file, change a link, or replace an entry of a folder on its way (create a
// folder or file beside ours replaces nothing, inherit-only entries speak
// only of what is made later, and a root's own right to be deleted deletes
// nothing of what it holds). A drive that keeps no access rights (FAT,
// exFAT) is refused; on a network drive the owners and rights are the
// server's, and a refusal says so.
// The path is walked by handle, name by name, each name looked up in the
// folder held open and found trusted, junctions and symbolic links followed
// by the walk itself: nothing is looked up twice, so nothing can be swapped
// between a check and a use.
// Returns the handle, or INVALID_HANDLE_VALUE with *reason saying why.
HANDLE OpenTrustedFile(const wchar_t* path, const char** reason);

// What the walk asks of the file system: Windows' own behind OpenTrustedFile,
// a made-up one where a test needs links that Wine cannot make.
enum class Held { File, Folder, Root, Link };
class TrustWalkSystem {
 public:
  virtual ~TrustWalkSystem() = default;
  // A root as the walk names it ("C:\", "\\server\share\",
  // "\\?\Volume{...}\"), opened; INVALID_HANDLE_VALUE with *error otherwise.
  virtual HANDLE OpenRoot(const std::wstring& root, DWORD* error) = 0;
  // Opens the entry name in the folder held: the entry itself, not what a
  // link there names.
  virtual HANDLE OpenEntry(HANDLE folder, const std::wstring& name, DWORD* error) = 0;
  // Its attributes and, for a reparse point, its tag.
  virtual bool Attributes(HANDLE entry, DWORD* attributes, DWORD* tag) = 0;
  // Its reparse data (REPARSE_DATA_BUFFER): ERROR_SUCCESS, or an error
  // (ERROR_NOT_A_REPARSE_POINT where there is none to read).
  virtual DWORD ReadLink(HANDLE entry, std::vector<unsigned char>* data) = 0;
  // Why it is not trusted as what, by what its handle reads (TrustRefusal).
  virtual const char* Refusal(HANDLE entry, Held what) = 0;
  // The entry again, for reading, sharing it for reading only; with
  // followReparse, through whatever serves a reparse point that is no link.
  virtual HANDLE OpenForReading(HANDLE entry, bool followReparse, DWORD* error) = 0;
  virtual void Close(HANDLE handle) = 0;
};
// The walk of a full path (as GetFullPathNameW gives it, or "\\?\" forms).
HANDLE OpenTrustedFile(const std::wstring& fullPath, TrustWalkSystem& system, const char** reason);

// Whether the file's DACL lets anyone but its owner, the operator, SYSTEM
// and Administrators read it.
bool OthersMayRead(HANDLE file);

// The judgements behind both, on an owner and a DACL as read: why a file, a
// folder on its way, a volume's root or a link is not trusted (null when it
// is), and whether the DACL lets others read.
const char* RightsRefusal(PSID owner, PACL dacl, Held what);
bool RightsLetOthersRead(PSID owner, PACL dacl);

// What a handle reads of what it holds.
struct Seen {
  DWORD volumeFlags = 0;  // GetVolumeInformationByHandleW's (FILE_PERSISTENT_ACLS)
  bool remote = false;    // on a network share or a mapped network drive
  PSID owner = nullptr;
  PACL dacl = nullptr;
};
// Why it is not trusted as what (null when it is): RightsRefusal's reasons,
// said as the server's on a network drive, and the drive that keeps no
// access rights.
const char* TrustRefusal(const Seen& seen, Held what);

// A link's target from its reparse data (a symbolic link's or a
// junction's): *target as Windows follows it ("\??\C:\..." or, when
// *relative, from the folder that holds the link). False if the data is
// no link the walk can follow.
bool LinkTarget(const std::vector<unsigned char>& data, std::wstring* target, bool* relative);
#endif
