// The file means of Windows, under the layer that reads ahead, makes new files out of sight and
// keeps the rotation's turn (dos_file_rules.h). Drives, names in any case, short names,
// attributes, share modes and most error codes are the host's own, so it is handed prepared
// names whole; what is left here is the error table, what an entry or a handle is on (a
// device name is another kind of entry, which the rules never open), the probe for others'
// byte-range locks, the short name of an entry, the temporary that waits hidden under a name
// of its own and goes with the process, and the turn's locks.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/dos_bytes.h"
#include "platform/temporary_names.h"
#include "platform/windows/windows_platform.h"

namespace quipdex::platform {

using namespace host_call;

namespace {

constexpr Handle kFirstHandle = 5;  // 0 to 4 are the standard devices
constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

HANDLE native(HostHandle handle) {
  return static_cast<HANDLE>(handle);
}

DWORD accessMask(Access access) {
  switch (access) {
    case Access::read:
      return GENERIC_READ;
    case Access::write:
      return GENERIC_WRITE;
    case Access::readWrite:
      break;
  }
  return GENERIC_READ | GENERIC_WRITE;
}

// The working directory as the ...A functions spell it, "" when it cannot be read. Read at
// every call: a name is relative to the working directory of the moment it is used.
std::string workingDirectory() {
  std::string directory(MAX_PATH, '\0');
  for (;;) {
    const DWORD length =
        GetCurrentDirectoryA(static_cast<DWORD>(directory.size()), directory.data());
    if (length < directory.size()) {
      directory.resize(length);
      return directory;
    }
    directory.resize(length);  // the size it needs, its closing zero included
  }
}

// The name that the host is handed for a prepared name (a full name): relative to the
// working directory when it lies below it, as a plain program names its files there. The
// host limits full names to 260 characters, and a working directory that it accepts can be
// 258 long; a relative name is looked up from the working directory, in any case and by
// short names, as the full name was.
const char* hostName(const std::string& name) {
  const std::string working = workingDirectory();
  std::size_t base = working.size();
  if (base > 0 && isSeparator(working.back())) --base;  // the root, "X:\"
  if (base < 2 || name.size() <= base + 1 || !isSeparator(name[base])) return name.c_str();
  for (std::size_t i = 0; i < base; ++i) {
    if (toCapital(name[i]) != toCapital(working[i])) return name.c_str();
  }
  return name.c_str() + base + 1;
}

// The full host path of a host name, "" when it has none.
std::string fullPathOf(const char* name) {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameA(name, static_cast<DWORD>(path.size()), path.data(), nullptr);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length);  // the size it needs, its closing zero included
  }
}

// Whether the host takes a host name for a device (CON, NUL, COM1, ... with any extension and
// in any directory): it spells its full path "\\.\NAME" then.
bool namesDevice(const char* host) {
  return fullPathOf(host).starts_with("\\\\.\\");
}

// Whether a name is a DOS name as it stands: up to eight bytes, and up to three after one
// dot, none of them a blank, a byte the DOS names refuse, or "?" (a character that the OEM
// code page has not).
bool isShortName(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::size_t base = std::min(dot, name.size());
  if (base == 0 || base > 8) return false;
  if (dot != std::string_view::npos && (name.size() - dot - 1 == 0 || name.size() - dot - 1 > 3)) {
    return false;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (i == dot) continue;
    // The bytes a DOS name refuses, and those a host name holds but a short one never: a
    // blank, a wildcard, a second dot, a separator.
    if (isRefusedInName(c) ||
        std::string_view(" *?./\\").find(static_cast<char>(c)) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// CreateFileA, sharing reading and writing unless told otherwise.
HANDLE openShared(const std::string& name, DWORD access, DWORD disposition,
                  DWORD share = kShareReadWrite, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  return CreateFileA(hostName(name), access, share, nullptr, disposition, flags, nullptr);
}

// The DOS attribute bits among the host's: the same bits, as the host kept DOS's.
std::uint8_t dosAttributesOf(DWORD attributes) {
  return static_cast<std::uint8_t>(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                 FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
}

// What an entry is, by the attributes a search or a look-up gives.
HostEntry::Kind kindOf(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return HostEntry::Kind::directory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return HostEntry::Kind::other;
  return HostEntry::Kind::diskFile;
}

// A function of a system library, which is loaded at the first call for it.
template <typename Function>
Function systemFunction(const char* library, const char* name) {
  const HMODULE module = LoadLibraryExA(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Bits from the system's random source: ProcessPrng, else RtlGenRandom where it is missing.
// Their libraries are loaded at the first draw, not imported, which would load them (and
// theirs) at every start (bench/LOG.md).
std::uint64_t randomBits() {
  using ProcessPrng = BOOL(WINAPI*)(PBYTE, SIZE_T);
  using RtlGenRandom = BOOLEAN(WINAPI*)(PVOID, ULONG);
  static const auto processPrng =
      systemFunction<ProcessPrng>("bcryptprimitives.dll", "ProcessPrng");
  static const auto rtlGenRandom =
      processPrng != nullptr ? nullptr
                             : systemFunction<RtlGenRandom>("advapi32.dll", "SystemFunction036");
  std::uint64_t value = 0;
  const bool drawn = processPrng != nullptr
                         ? processPrng(reinterpret_cast<PBYTE>(&value), sizeof value) != 0
                         : rtlGenRandom != nullptr && rtlGenRandom(&value, sizeof value) != 0;
  if (!drawn) {
    // Without either: the clock and the process, which the exclusive making of names keeps
    // apart.
    value = GetTickCount64() * 0x9E3779B97F4A7C15ull ^ GetCurrentProcessId();
  }
  return value;
}

// Takes an open file away from its name to a temporary name of the program's own beside it;
// a rename that never replaces, tried again under another name while one is taken.
bool renameAside(HANDLE file) {
  constexpr DWORD kLength = kTemporaryLength;
  alignas(FILE_RENAME_INFO)
      std::uint8_t buffer[sizeof(FILE_RENAME_INFO) + kLength * sizeof(WCHAR)]{};
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer);
  rename->FileNameLength = kLength * sizeof(WCHAR);
  for (int attempt = 0; attempt < kTemporaryTries; ++attempt) {
    const std::string aside = temporaryLeaf(randomBits());
    std::copy(aside.begin(), aside.end(), rename->FileName);
    if (SetFileInformationByHandle(file, FileRenameInfo, rename, sizeof buffer)) return true;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

// Marks the file for deletion when its last handle closes, or clears the mark.
bool markForDeletion(HostHandle host, bool deleted) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = deleted ? TRUE : FALSE;
  return SetFileInformationByHandle(native(host), FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

// Sets the file's attributes through its handle.
bool setAttributes(HostHandle host, DWORD attributes) {
  FILE_BASIC_INFO basic{};  // times of 0 stay as they are
  basic.FileAttributes = attributes;
  return SetFileInformationByHandle(native(host), FileBasicInfo, &basic, sizeof basic) != 0;
}

}  // namespace

// ---- The error table ---------------------------------------------------------------------------

namespace {

constexpr HostErrorRow<DWORD> kHostErrors[] = {
    // A full disk: a write takes fewer bytes than given; an entry cannot be made.
    {{ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL}, kWriting, {kNoError, kNoError}},
    {{ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL}, kMaking, {kAccessDenied, kCannotMakeEntry}},
    // A name taken: a new file's by now, or a temporary's, which is made exclusively.
    {{ERROR_ALREADY_EXISTS, ERROR_FILE_EXISTS}, kMaking | kNaming, {kFileExists, kFileExists}},
    // Another process's deny mode or byte-range lock: an access denial.
    {{ERROR_SHARING_VIOLATION}, kEvery, {kAccessDenied, kSharingViolation}},
    {{ERROR_LOCK_VIOLATION}, kEvery, {kAccessDenied, kLockViolation}},
    {{ERROR_INVALID_NAME, ERROR_BAD_PATHNAME, ERROR_DIRECTORY, ERROR_FILENAME_EXCED_RANGE},
     kEvery,
     {kPathNotFound, kPathNotFound}},
    {{ERROR_CRC, ERROR_UNRECOGNIZED_MEDIA, ERROR_UNRECOGNIZED_VOLUME},
     kEvery,
     {kFailedOnDriveFault, kUnknownMedia}},
    {{ERROR_DEV_NOT_EXIST}, kEvery, {kFailedOnDriveFault, kUnknownUnit}},
    {{ERROR_NO_MEDIA_IN_DRIVE}, kEvery, {kFailedOnDriveFault, kDriveNotReady}},
};

}  // namespace

// The rows first; then a code below 59h is the DOS extended error of the same failure, the
// drive faults among them (13h to 1Fh) going the way of a critical error; anything else is
// a general failure of the disk.
DosMeaning meaningOf(std::uint32_t hostError, unsigned calls) {
  if (const auto meaning = meaningIn(kHostErrors, static_cast<DWORD>(hostError), calls)) {
    return *meaning;
  }
  const auto code = static_cast<std::uint16_t>(hostError);
  if (hostError >= kWriteProtected && hostError <= kGeneralFailure) {
    return {kFailedOnDriveFault, code};
  }
  if (hostError != 0 && hostError < 0x59) return {code, code};
  return {kFailedOnDriveFault, kGeneralFailure};
}

// ---- Handles -----------------------------------------------------------------------------------

WindowsFileSystem::WindowsFileSystem() {
  // Names are bytes in the OEM code page, as they were on the PC.
  SetFileApisToOEM();
}

WindowsFileSystem::~WindowsFileSystem() {
  for (const Open& open : handles_) {
    if (open.host != nullptr) CloseHandle(native(open.host));
  }
}

// The one way from a host error to the DOS answer.
Answer WindowsFileSystem::failWith(std::uint32_t hostError, unsigned calls, const char* call) {
  const DosMeaning meaning = meaningOf(hostError, calls);
  if (meaning.error == kNoError) return {};
  return failure(meaning.error, meaning.extended, static_cast<int>(hostError), call);
}

// Gives the host handle the first free handle number.
Answer WindowsFileSystem::adopt(HostHandle host, Kind kind, std::string temporary) {
  auto slot = std::find_if(handles_.begin(), handles_.end(),
                           [](const Open& open) { return open.host == nullptr; });
  if (slot == handles_.end()) slot = handles_.insert(slot, Open{});
  slot->host = host;
  slot->kind = kind;
  slot->temporary = std::move(temporary);
  return {kFirstHandle + static_cast<std::uint64_t>(slot - handles_.begin()), kNoError};
}

HostHandle WindowsFileSystem::hostOf(Handle handle) const {
  const std::size_t at = handle - kFirstHandle;
  return handle >= kFirstHandle && at < handles_.size() ? handles_[at].host : nullptr;
}

void WindowsFileSystem::release(Handle handle) {
  if (hostOf(handle) != nullptr) handles_[handle - kFirstHandle] = Open{};
}

// What an open handle is on: anything but a file of a disk (a pipe, a device) is another
// kind, and so is a file whose information the host does not give. The attributes and the
// size are asked for alone, not the whole record of GetFileInformationByHandle, whose
// volume serial number wine finds slowly (bench/LOG.md).
HostEntry WindowsFileSystem::entryOf(HostHandle host) {
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  if (GetFileType(native(host)) != FILE_TYPE_DISK ||
      !GetFileInformationByHandleEx(native(host), FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(native(host), FileStandardInfo, &standard, sizeof standard)) {
    return {HostEntry::Kind::other, 0, 0};
  }
  return {kindOf(basic.FileAttributes), dosAttributesOf(basic.FileAttributes),
          static_cast<std::uint64_t>(standard.EndOfFile.QuadPart)};
}

// ---- Drives and directories --------------------------------------------------------------------

// The drive of the working directory; a working directory without a drive letter (a UNC
// path) gives a drive that does not exist.
int WindowsFileSystem::currentDrive() {
  const std::string working = workingDirectory();
  if (working.size() < 2 || working[1] != ':') return -1;
  const char letter = toCapital(working[0]);
  return letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1;
}

bool WindowsFileSystem::driveExists(int drive) {
  if (drive < 0 || drive >= 26) return false;
  const char root[] = {static_cast<char>('A' + drive), ':', '\\', '\0'};
  const UINT type = GetDriveTypeA(root);
  return type != DRIVE_UNKNOWN && type != DRIVE_NO_ROOT_DIR;
}

// Windows's own current directory of the drive. A directory that the OEM code page cannot
// spell cannot be named.
Answer WindowsFileSystem::currentDirectory(int drive, std::string& directory) {
  const wchar_t name[] = {static_cast<wchar_t>(L'A' + drive), L':', L'\0'};
  std::wstring wide(MAX_PATH, L'\0');
  DWORD length = 0;
  while ((length = GetFullPathNameW(name, static_cast<DWORD>(wide.size()), wide.data(), nullptr)) >=
         wide.size()) {
    wide.resize(length);  // the size it needs, its closing zero included
  }
  if (length < 3 || wide[1] != L':' || wide[2] != L'\\')
    return failure(kInvalidDrive, kInvalidDrive);
  const int count = static_cast<int>(length - 3);
  std::string oem;
  if (count > 0) {
    BOOL unspeakable = FALSE;
    oem.resize(static_cast<std::size_t>(count) * 2);
    const int bytes = WideCharToMultiByte(CP_OEMCP, 0, wide.data() + 3, count, oem.data(),
                                          static_cast<int>(oem.size()), nullptr, &unspeakable);
    if (bytes <= 0 || unspeakable) return failure(kInvalidDrive, kInvalidDrive);
    oem.resize(static_cast<std::size_t>(bytes));
  }
  if (!oem.empty() && oem.back() == '\\') oem.pop_back();
  directory = std::move(oem);
  return {};
}

// ---- Names ------------------------------------------------------------------------------------

// The host finds every spelling itself, short names included.
bool WindowsFileSystem::findsAnySpelling() {
  return true;
}

// Asked only of a host that does not find every spelling itself.
Answer WindowsFileSystem::pathOf(int, std::size_t, std::string&) {
  return failure(kNotSupported, kNotSupported);
}

Answer WindowsFileSystem::list(const std::string&, const std::function<void(std::string_view)>&) {
  return failure(kNotSupported, kNotSupported);
}

// A device name (CON, NUL, COM1, ... in any directory) is another kind of entry, without
// looking further: a printer or a serial line could keep a look waiting. An entry's name as a
// DOS directory lists it is the name itself when it is an 8.3 name, else the short name that
// the file system gives it, which a search finds.
Answer WindowsFileSystem::look(const std::string& name, bool /*attributes*/, HostEntry& entry,
                               std::string* listed) {
  entry = {};
  const char* host = hostName(name);
  if (namesDevice(host)) {
    entry.kind = HostEntry::Kind::other;
    return {};
  }
  if (listed == nullptr) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExA(host, GetFileExInfoStandard, &data)) {
      entry.kind = kindOf(data.dwFileAttributes);
      entry.attributes = dosAttributesOf(data.dwFileAttributes);
      entry.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
      return {};
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return failWith(error, kAnyCall, "GetFileAttributesExA");
    }
    // Some entries give no attributes by name (under wine, a pipe of the Unix file system):
    // a handle that reads attributes alone, which neither waits nor sets anything going,
    // tells what they are.
    const HANDLE opened =
        CreateFileA(host, FILE_READ_ATTRIBUTES, kShareReadWrite | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return failWith(error, kAnyCall, "GetFileAttributesExA");
    entry = entryOf(opened);
    CloseHandle(opened);
    return {};
  }
  WIN32_FIND_DATAA data{};
  const HANDLE search = FindFirstFileA(host, &data);
  if (search == INVALID_HANDLE_VALUE) return failWith(GetLastError(), kAnyCall, "FindFirstFileA");
  FindClose(search);
  entry.kind = kindOf(data.dwFileAttributes);
  entry.attributes = dosAttributesOf(data.dwFileAttributes);
  entry.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  *listed = data.cAlternateFileName[0] == '\0' || isShortName(data.cFileName)
                ? data.cFileName
                : data.cAlternateFileName;
  return {};
}

// ---- Opening, making and naming ----------------------------------------------------------------

// Every open shares reading and writing: the program denies nobody.
Answer WindowsFileSystem::open(const std::string& name, Access access, HostEntry& entry) {
  const HANDLE host = openShared(name, accessMask(access), OPEN_EXISTING);
  if (host == INVALID_HANDLE_VALUE) return failWith(GetLastError(), kAnyCall, "CreateFileA");
  entry = entryOf(host);
  return adopt(host);
}

// Whether another process holds a byte-range lock below kTurnByte that conflicts with the
// access: a shared lock for reading, an exclusive one for writing, tried over those bytes and
// let go at once.
bool WindowsFileSystem::lockedByOther(Handle handle, bool writing) {
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (writing ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  constexpr DWORD kBelowTurnHigh = static_cast<DWORD>(kTurnByte >> 32);
  OVERLAPPED from{};
  if (LockFileEx(native(hostOf(handle)), flags, 0, 0, kBelowTurnHigh, &from)) {
    OVERLAPPED again{};
    UnlockFileEx(native(hostOf(handle)), 0, 0, kBelowTurnHigh, &again);
    return false;
  }
  // Anything but a lock held elsewhere: no lock support, so no conflict.
  return GetLastError() == ERROR_LOCK_VIOLATION;
}

// The volume's serial number and the file's index, which the handles' names do not change.
bool WindowsFileSystem::sameFile(Handle one, Handle other) {
  BY_HANDLE_FILE_INFORMATION a{};
  BY_HANDLE_FILE_INFORMATION b{};
  if (hostOf(one) == nullptr || hostOf(other) == nullptr ||
      !GetFileInformationByHandle(native(hostOf(one)), &a) ||
      !GetFileInformationByHandle(native(hostOf(other)), &b)) {
    return true;
  }
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// No file on Windows is without a name: the rules make temporaries.
Answer WindowsFileSystem::createUnnamed(const std::string&) {
  return failure(kNotSupported, kNotSupported);
}

// A hidden system file of that name, made new, that goes when its handle closes, also when the
// process is killed, until its naming says otherwise. It is made with delete-on-close, which
// nothing can undo, and kept through a second handle: the first one's close leaves the file
// marked for deletion, a mark that nameFile clears. The handle holds delete access for that
// and shares deletion for the rename; it is closed as soon as the file has its name.
Answer WindowsFileSystem::createTemporary(const std::string& temporary) {
  constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE | DELETE;
  constexpr DWORD kShareAll = kShareReadWrite | FILE_SHARE_DELETE;
  const HANDLE made = CreateFileA(
      hostName(temporary), kAccess, kShareAll, nullptr, CREATE_NEW,
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (made == INVALID_HANDLE_VALUE) return failWith(GetLastError(), kMaking, "CreateFileA");
  const HANDLE kept = ReOpenFile(made, kAccess, kShareAll, 0);
  const DWORD keptError = GetLastError();
  CloseHandle(made);  // without a handle kept, the file is gone with it
  if (kept == INVALID_HANDLE_VALUE) return failWith(keptError, kMaking, "ReOpenFile");
  return adopt(kept, Kind::file, temporary);
}

// The archive bit, then with the mark for deletion cleared a rename that never replaces. A
// failure marks the file again and hides it; the layer discards it then, which removes it
// whatever those two calls answered.
Answer WindowsFileSystem::nameFile(Handle handle, const std::string& name) {
  const HostHandle host = hostOf(handle);
  if (host == nullptr) return failure(kInvalidHandle, kInvalidHandle);
  const std::string temporary = handles_[handle - kFirstHandle].temporary;
  if (!setAttributes(host, FILE_ATTRIBUTE_ARCHIVE)) {
    return failWith(GetLastError(), kMaking | kNaming, "SetFileInformationByHandle");
  }
  // Unmarked only for the rename itself: a run killed while it waits leaves nothing.
  if (!markForDeletion(host, false))
    return failWith(GetLastError(), kMaking | kNaming, "SetFileInformationByHandle");
  if (MoveFileExA(hostName(temporary), hostName(name), 0)) {
    CloseHandle(native(host));
    release(handle);
    return {};
  }
  const DWORD error = GetLastError();
  markForDeletion(host, true);
  setAttributes(host, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  return failWith(error, kMaking | kNaming, "MoveFileExA");
}

// The file is marked for deletion: its handle's close removes it. One whose mark could not be
// set again is removed by its name; where that fails too it stays hidden and system, which is
// all that can be done there.
void WindowsFileSystem::discard(Handle handle) {
  const HostHandle host = hostOf(handle);
  if (host == nullptr) return;
  CloseHandle(native(host));
  const std::string& temporary = handles_[handle - kFirstHandle].temporary;
  if (GetFileAttributesA(hostName(temporary)) != INVALID_FILE_ATTRIBUTES) {
    DeleteFileA(hostName(temporary));
  }
  release(handle);
}

// Opened again with append access alone, so that the host puts every write at the end of
// the file, at the position it had. A temporary is nobody else's until its
// naming, and its bytes go at the end of the named file when another has its name by then:
// it needs no append access.
void WindowsFileSystem::appendAtEnd(Handle handle) {
  const HostHandle host = hostOf(handle);
  if (host == nullptr || !handles_[handle - kFirstHandle].temporary.empty()) return;
  const DWORD access = FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES |
                       FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
  const HANDLE appending = ReOpenFile(native(host), access, kShareReadWrite, 0);
  if (appending == INVALID_HANDLE_VALUE) return;
  LARGE_INTEGER at{};
  SetFilePointerEx(native(host), LARGE_INTEGER{}, &at, FILE_CURRENT);
  SetFilePointerEx(appending, at, nullptr, FILE_BEGIN);
  CloseHandle(native(host));
  handles_[handle - kFirstHandle].host = appending;
}

// A directory's turn is a mutex that this thread owns: it is released before its handle goes.
Answer WindowsFileSystem::close(Handle handle) {
  const HostHandle host = hostOf(handle);
  if (host == nullptr) return failure(kInvalidHandle, kInvalidHandle);
  if (handles_[handle - kFirstHandle].kind == Kind::mutex) ReleaseMutex(native(host));
  release(handle);
  if (!CloseHandle(native(host))) return failWith(GetLastError(), kAnyCall, "CloseHandle");
  return {};
}

// ---- The rotation's turn -----------------------------------------------------------------------

// Tried again every millisecond until it is had or the wait runs out: a lock that waits for
// its turn by itself cannot be given a time limit under wine. Only another run's turn is
// waited for, a lock of that one byte: another program's lock that reaches beyond it (over the
// whole file, shared or not) is no turn, and the run goes on without one, its reads and writes
// answering for that lock as DOS would. That is seen with an exclusive lock of a byte beyond
// the turn's drawn at random, which no other run's probe meets.
Answer WindowsFileSystem::lockTurn(Handle handle, std::uint32_t milliseconds) {
  const HANDLE file = native(hostOf(handle));
  if (file == nullptr) return failure(kInvalidHandle, kInvalidHandle);
  const auto lockOf = [&](std::uint64_t byte) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(byte);
    at.OffsetHigh = static_cast<DWORD>(byte >> 32);
    return at;
  };
  constexpr DWORD kTry = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
  std::uint64_t beyondTurn = 0;  // drawn at the first conflict: a free turn needs none
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  for (;;) {
    OVERLAPPED turn = lockOf(kTurnByte);
    if (LockFileEx(file, kTry, 0, 1, 0, &turn)) return {};
    if (GetLastError() != ERROR_LOCK_VIOLATION) return failure(kNotSupported, kNotSupported);
    if (beyondTurn == 0)
      beyondTurn = kTurnByte + 1 + (randomBits() & ((std::uint64_t{1} << 40) - 1));
    OVERLAPPED beyond = lockOf(beyondTurn);
    if (!LockFileEx(file, kTry, 0, 1, 0, &beyond)) return failure(kNotSupported, kNotSupported);
    UnlockFileEx(file, 0, 1, 0, &beyond);
    if (GetTickCount64() >= deadline) return failure(kAccessDenied, kLockViolation);
    Sleep(1);
  }
}

// A mutex of this session named after the directory's identity (its volume's serial number
// and its file index), so that every name of one directory meets the same turn.
Answer WindowsFileSystem::lockDirectory(const std::string& directory, std::uint32_t milliseconds) {
  const HANDLE opened =
      CreateFileA(hostName(directory), FILE_READ_ATTRIBUTES, kShareReadWrite | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return failure(kNotSupported, kNotSupported);
  BY_HANDLE_FILE_INFORMATION identity{};
  const BOOL known = GetFileInformationByHandle(opened, &identity);
  CloseHandle(opened);
  if (!known) return failure(kNotSupported, kNotSupported);
  char mutexName[64];
  std::snprintf(mutexName, sizeof mutexName, "QuipdexTurn-%08lX-%08lX%08lX",
                static_cast<unsigned long>(identity.dwVolumeSerialNumber),
                static_cast<unsigned long>(identity.nFileIndexHigh),
                static_cast<unsigned long>(identity.nFileIndexLow));
  const HANDLE mutex = CreateMutexA(nullptr, FALSE, mutexName);
  if (mutex == nullptr) return failure(kNotSupported, kNotSupported);
  const DWORD waited = WaitForSingleObject(mutex, milliseconds);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return adopt(mutex, Kind::mutex);
  CloseHandle(mutex);
  return waited == WAIT_TIMEOUT ? failure(kAccessDenied, kLockViolation)
                                : failure(kNotSupported, kNotSupported);
}

// ---- Transfers ---------------------------------------------------------------------------------

// The layer's counts are at most its read-ahead block, which a DWORD holds; a disk file
// gives or takes all of a count at once, but for its end and a full disk.
Answer WindowsFileSystem::read(Handle handle, std::uint8_t* into, std::size_t count) {
  const HostHandle host = hostOf(handle);
  if (host == nullptr) return failure(kInvalidHandle, kInvalidHandle);
  DWORD got = 0;
  if (!ReadFile(native(host), into, static_cast<DWORD>(count), &got, nullptr)) {
    return failWith(GetLastError(), kAnyCall, "ReadFile");
  }
  return {got, kNoError};
}

Answer WindowsFileSystem::write(Handle handle, const std::uint8_t* from, std::size_t count) {
  const HostHandle host = hostOf(handle);
  if (host == nullptr) return failure(kInvalidHandle, kInvalidHandle);
  DWORD put = 0;
  if (!WriteFile(native(host), from, static_cast<DWORD>(count), &put, nullptr)) {
    if (const Answer failed = failWith(GetLastError(), kWriting, "WriteFile"); !failed.ok())
      return failed;
  }
  return {put, kNoError};  // fewer than given: the disk takes no more
}

Answer WindowsFileSystem::size(Handle handle) {
  const HostHandle host = hostOf(handle);
  if (host == nullptr) return failure(kInvalidHandle, kInvalidHandle);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(native(host), &size))
    return failWith(GetLastError(), kAnyCall, "GetFileSizeEx");
  return {static_cast<std::uint64_t>(size.QuadPart), kNoError};
}

// The end goes where the handle's position is, which is `at`.
Answer WindowsFileSystem::cut(Handle handle, std::uint64_t /*at*/) {
  const HostHandle host = hostOf(handle);
  if (host == nullptr) return failure(kInvalidHandle, kInvalidHandle);
  if (!SetEndOfFile(native(host))) return failWith(GetLastError(), kAnyCall, "SetEndOfFile");
  return {};
}

Answer WindowsFileSystem::seek(Handle handle, std::int64_t offset, Origin origin) {
  const HostHandle host = hostOf(handle);
  if (host == nullptr) return failure(kInvalidHandle, kInvalidHandle);
  const DWORD method = origin == Origin::start     ? FILE_BEGIN
                       : origin == Origin::current ? FILE_CURRENT
                                                   : FILE_END;
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER at{};
  if (!SetFilePointerEx(native(host), distance, &at, method)) {
    return failWith(GetLastError(), kAnyCall, "SetFilePointerEx");
  }
  return {static_cast<std::uint64_t>(at.QuadPart), kNoError};
}

// ---- Removal -----------------------------------------------------------------------------------

Answer WindowsFileSystem::remove(const std::string& name) {
  // A file that another process holds with delete sharing stays under the name it has at
  // its deletion until that process lets go of it (wherever a deletion does not free the
  // name at once), and a file made under its name meanwhile would be that one, gone with
  // it. So it leaves its name first, on a handle that deletes it when closed, also when the
  // run is killed. Where it cannot leave, its name must be free once the handle is closed.
  const HANDLE file = openShared(name, DELETE | SYNCHRONIZE, OPEN_EXISTING,
                                 kShareReadWrite | FILE_SHARE_DELETE, FILE_FLAG_DELETE_ON_CLOSE);
  if (file == INVALID_HANDLE_VALUE) return failWith(GetLastError(), kAnyCall, "CreateFileA");
  const bool aside = renameAside(file);
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (!aside && GetFileAttributesA(hostName(name)) != INVALID_FILE_ATTRIBUTES) {
    return failWith(error, kAnyCall, "SetFileInformationByHandle");
  }
  return {};
}

// ---- Waiting -----------------------------------------------------------------------------------

// Sleep counts milliseconds: a pause of less is one of a millisecond.
void WindowsFileSystem::pause(std::uint32_t microseconds) {
  Sleep((microseconds + 999) / 1000);
}

std::uint64_t WindowsFileSystem::randomNumber() {
  return randomBits();
}

}  // namespace quipdex::platform
