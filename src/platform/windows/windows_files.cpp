// The DOS file services on Windows. Drives, names in any case, short names, attributes,
// share modes and most error codes are the host's own; what is left here is the error
// table, the read-only check that wine run as root leaves out, the refusal of devices, the
// probe for others' byte-range locks, and the new file that appears only with its contents.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/windows/windows_platform.h"

namespace quipdex::platform {

namespace {

constexpr Handle kFirstHandle = 5;  // 0 to 4 are the standard devices
constexpr std::uint16_t kInvalidHandle = 0x06;
constexpr std::uint16_t kInvalidDrive = 0x0F;
constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr int kProbeAttempts = 12;  // about 100 ms of waiting in all

HANDLE hostOf(HostHandle handle) {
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

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

// The full host path of a name, "" when it has none.
std::string fullPathOf(const std::string& name) {
  char buffer[MAX_PATH];
  const DWORD length = GetFullPathNameA(name.c_str(), sizeof buffer, buffer, nullptr);
  return length == 0 || length >= sizeof buffer ? std::string{} : std::string(buffer, length);
}

// Whether the host takes the name for a device (CON, NUL, COM1, ... with any extension and
// in any directory): it then spells its full path "\\.\NAME".
bool namesDevice(const std::string& name) {
  return fullPathOf(name).starts_with("\\\\.\\");
}

// The directory part of a name, with its closing separator.
std::string directoryOf(const std::string& name) {
  const std::size_t end = name.find_last_of("\\/");
  return end == std::string::npos ? std::string{} : name.substr(0, end + 1);
}

// Whether another process holds a byte-range lock that conflicts with the access: a shared
// lock for reading, an exclusive one for writing, tried over the whole file and let go at
// once. Another run's probe holds only for a moment; a real lock stays.
bool lockedByOther(HANDLE file, bool writing) {
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (writing ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  for (int attempt = 0;; ++attempt) {
    OVERLAPPED from{};
    if (LockFileEx(file, flags, 0, MAXDWORD, MAXDWORD, &from)) {
      OVERLAPPED again{};
      UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &again);
      return false;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return false;
    if (attempt == kProbeAttempts) return true;
    Sleep(attempt < 4 ? 1 : 10);
  }
}

}  // namespace

// ---- The error table ---------------------------------------------------------------------------

// A Win32 error code below 59h is the DOS extended error code of the same failure; the
// drive faults among them go the way of a critical error, and sharing and lock violations
// are access denials. A few larger codes have a DOS meaning; the rest is a general failure.
HostRefusal refusalOf(std::uint32_t hostError, bool creating) {
  const auto driveFault = [](std::uint16_t fault) {
    return HostRefusal{kFailedOnDriveFault, fault};
  };
  switch (hostError) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return {kAccessDenied, static_cast<std::uint16_t>(hostError)};
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      if (creating) return {kAccessDenied, kCannotMakeEntry};
      return driveFault(kGeneralFailure);
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
      return {kPathNotFound, kPathNotFound};
    case ERROR_CRC:
    case ERROR_UNRECOGNIZED_MEDIA:
    case ERROR_UNRECOGNIZED_VOLUME:
      return driveFault(kUnknownMedia);
    case ERROR_DEV_NOT_EXIST:
      return driveFault(kUnknownUnit);
    case ERROR_NO_MEDIA_IN_DRIVE:
      return driveFault(kDriveNotReady);
    default:
      break;
  }
  if (hostError >= kWriteProtected && hostError <= kGeneralFailure) {
    return driveFault(static_cast<std::uint16_t>(hostError));
  }
  if (hostError != 0 && hostError < 0x59) {
    const auto code = static_cast<std::uint16_t>(hostError);
    return {code, code};
  }
  return driveFault(kGeneralFailure);
}

// ---- State -------------------------------------------------------------------------------------

struct WindowsFiles::OpenHandle {
  HANDLE host;
  NewFile* newFile = nullptr;  // the file was made by create and has no name yet
  bool written = false;        // a write (or a cut) went through this handle
  bool writeFailed = false;    // a write took fewer bytes than given, or failed
  bool appends = false;        // every write lands at the end
};

// A file that create made: hidden and system under a name of its own in the same directory
// at first, and given its name at the close after its first write, so that nobody ever
// meets it empty and a write that fails leaves nothing behind. Until then an open of its
// name finds it here.
struct WindowsFiles::NewFile {
  std::string name;       // the prepared name it gets
  std::string fullPath;   // the same as the host spells it in full
  std::string temporary;  // where it is meanwhile
  HANDLE host;            // held while no handle is on it
  bool open = true;       // a handle is on it
};

WindowsFiles::WindowsFiles() {
  // Names are bytes in the OEM code page, as they were on the PC.
  SetFileApisToOEM();
}

WindowsFiles::~WindowsFiles() {
  // A file made but never written still gets its name, empty, unless one has it by now.
  while (!newFiles_.empty()) {
    NewFile& file = *newFiles_.back();
    nameNewFile(file, file.host, false, false);
  }
  for (const auto& h : handles_) {  // those of new files were closed as they got their names
    if (h && !h->newFile) CloseHandle(h->host);
  }
}

Answer WindowsFiles::fail(std::uint16_t error) {
  if (error != kFailedOnDriveFault) extendedError_ = error;
  return {0, error};
}

// The one translation of host errors into the DOS answers.
Answer WindowsFiles::failWith(std::uint32_t hostError, bool creating) {
  const HostRefusal refusal = refusalOf(hostError, creating);
  extendedError_ = refusal.extended;
  return {0, refusal.error};
}

WindowsFiles::OpenHandle* WindowsFiles::handleOf(Handle handle) {
  const std::size_t at = handle - kFirstHandle;
  return handle >= kFirstHandle && at < handles_.size() ? handles_[at].get() : nullptr;
}

// Gives the host handle the first free handle number.
Answer WindowsFiles::adopt(HostHandle host, NewFile* newFile) {
  auto slot = std::find(handles_.begin(), handles_.end(), nullptr);
  if (slot == handles_.end()) slot = handles_.insert(slot, nullptr);
  *slot = std::make_unique<OpenHandle>();
  (*slot)->host = hostOf(host);
  (*slot)->newFile = newFile;
  return {kFirstHandle + static_cast<std::uint64_t>(slot - handles_.begin()), kNoError};
}

void WindowsFiles::forget(NewFile& file) {
  std::erase_if(newFiles_, [&](const auto& f) { return f.get() == &file; });
}

// ---- Drives and directories --------------------------------------------------------------------

// The drive of the working directory; a working directory without a drive letter (a UNC
// path) gives a drive that does not exist.
int WindowsFiles::currentDrive() {
  char buffer[MAX_PATH];
  const DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
  if (length < 2 || length >= sizeof buffer || buffer[1] != ':') return -1;
  const char letter = lower(buffer[0]);
  return letter >= 'a' && letter <= 'z' ? letter - 'a' : -1;
}

bool WindowsFiles::driveExists(int drive) {
  if (drive < 0 || drive >= 26) return false;
  const char root[] = {static_cast<char>('A' + drive), ':', '\\', '\0'};
  const UINT type = GetDriveTypeA(root);
  return type != DRIVE_UNKNOWN && type != DRIVE_NO_ROOT_DIR;
}

// Windows's own current directory of the drive. A directory that the OEM code page cannot
// spell cannot be named.
Answer WindowsFiles::currentDirectory(int drive, std::string& directory) {
  if (!driveExists(drive)) return fail(kInvalidDrive);
  const wchar_t name[] = {static_cast<wchar_t>(L'A' + drive), L':', L'\0'};
  wchar_t wide[MAX_PATH];
  const DWORD length = GetFullPathNameW(name, MAX_PATH, wide, nullptr);
  if (length < 3 || length >= MAX_PATH || wide[1] != L':' || wide[2] != L'\\') {
    return fail(kInvalidDrive);
  }
  const int count = static_cast<int>(length - 3);
  BOOL unspeakable = FALSE;
  std::string oem(static_cast<std::size_t>(count) * 2, '\0');
  const int bytes = count == 0
                        ? 0
                        : WideCharToMultiByte(CP_OEMCP, 0, wide + 3, count, oem.data(),
                                              static_cast<int>(oem.size()), nullptr, &unspeakable);
  if ((count > 0 && bytes <= 0) || unspeakable) return fail(kInvalidDrive);
  oem.resize(static_cast<std::size_t>(bytes));
  if (!oem.empty() && oem.back() == '\\') oem.pop_back();
  directory = std::move(oem);
  return {};
}

// ---- Opening and closing -----------------------------------------------------------------------

// A file that create made and that has no name yet, under its name in any case.
WindowsFiles::NewFile* WindowsFiles::newFileNamed(const std::string& name) {
  if (newFiles_.empty()) return nullptr;
  for (const auto& file : newFiles_) {
    if (!file->open && file->name == name) return file.get();
  }
  const std::string full = fullPathOf(name);
  for (const auto& file : newFiles_) {
    if (!file->open && equalIgnoringCase(file->fullPath, full)) return file.get();
  }
  return nullptr;
}

Answer WindowsFiles::open(const std::string& name, Access access) {
  if (NewFile* file = newFileNamed(name)) {
    file->open = true;  // never written yet, so still at its start
    return adopt(file->host, file);
  }
  const HANDLE host = CreateFileA(name.c_str(), accessMask(access), kShareReadWrite, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (host == INVALID_HANDLE_VALUE) return failWith(GetLastError(), false);
  // Only disk files exist here: a device or a pipe is closed again at once.
  BY_HANDLE_FILE_INFORMATION info{};
  const bool writing = access != Access::read;
  if (GetFileType(host) != FILE_TYPE_DISK || !GetFileInformationByHandle(host, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      (writing && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)) {
    CloseHandle(host);
    return fail(kAccessDenied);
  }
  if (lockedByOther(host, writing)) {
    CloseHandle(host);
    extendedError_ = kLockViolation;
    return {0, kAccessDenied};
  }
  return adopt(host);
}

Answer WindowsFiles::create(const std::string& name) {
  if (namesDevice(name)) return fail(kAccessDenied);
  const DWORD attributes = GetFileAttributesA(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // Someone else made it in the meantime: it is left as it is.
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
      return fail(kAccessDenied);
    }
    return open(name, Access::readWrite);
  }
  if (const DWORD error = GetLastError(); error != ERROR_FILE_NOT_FOUND) {
    return failWith(error, true);
  }
  // A name of its own beside it, hidden and system: "QDX" and five hexadecimal digits.
  const std::string directory = directoryOf(name);
  DWORD seed = GetCurrentProcessId() * 2654435761u ^ GetTickCount();
  for (int attempt = 0;; ++attempt) {
    char temporary[16];
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::memcpy(temporary, "QDX", 3);
    for (int i = 0; i < 5; ++i)
      temporary[3 + i] = kDigits[(seed >> (4 * i)) & 0xF];
    std::memcpy(temporary + 8, ".TMP", 5);
    const std::string path = directory + temporary;
    const HANDLE host = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                    kShareReadWrite | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, nullptr);
    if (host != INVALID_HANDLE_VALUE) {
      newFiles_.push_back(
          std::make_unique<NewFile>(NewFile{name, fullPathOf(name), path, host, true}));
      return adopt(host, newFiles_.back().get());
    }
    const DWORD error = GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 64) {
      return failWith(error, true);
    }
    seed = seed * 1103515245u + 12345u;
  }
}

// Gives the new file its name, with a rename that never replaces. When someone else made a
// file of that name in the meantime, written contents go into that one instead: over it, or
// at its end for a handle that appends. The host handle is closed at the end.
Answer WindowsFiles::nameNewFile(NewFile& file, HostHandle handle, bool written, bool append) {
  const HANDLE host = hostOf(handle);
  const std::string name = file.name;
  const std::string temporary = file.temporary;
  forget(file);
  SetFileAttributesA(temporary.c_str(), FILE_ATTRIBUTE_ARCHIVE);
  if (MoveFileExA(temporary.c_str(), name.c_str(), 0)) {
    CloseHandle(host);
    return {};
  }
  DWORD error = GetLastError();
  FILE_DISPOSITION_INFO drop{TRUE};
  const auto discard = [&] {
    SetFileInformationByHandle(host, FileDispositionInfo, &drop, sizeof drop);
    CloseHandle(host);
  };
  const bool taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
  if (!taken || !written) {
    discard();
    return taken ? Answer{} : failWith(error, true);
  }
  FILE_STANDARD_INFO size{};
  GetFileInformationByHandleEx(host, FileStandardInfo, &size, sizeof size);
  const HANDLE target = CreateFileA(name.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE,
                                    kShareReadWrite, nullptr, OPEN_EXISTING, 0, nullptr);
  if (target == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    discard();
    return failWith(error, false);
  }
  error = 0;
  char bytes[4096];
  LARGE_INTEGER start{};
  SetFilePointerEx(host, start, nullptr, FILE_BEGIN);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(host, bytes, sizeof bytes, &got, nullptr)) {
      error = GetLastError();
      break;
    }
    if (got == 0) break;
    DWORD put = 0;
    if (!WriteFile(target, bytes, got, &put, nullptr) || put != got) {
      error = put != got && GetLastError() == 0 ? ERROR_DISK_FULL : GetLastError();
      break;
    }
  }
  if (error == 0 && !append && !SetEndOfFile(target)) error = GetLastError();
  CloseHandle(target);
  discard();
  return error == 0 ? Answer{} : failWith(error, false);
}

Answer WindowsFiles::close(Handle handle) {
  OpenHandle* h = handleOf(handle);
  if (h == nullptr) return fail(kInvalidHandle);
  const std::unique_ptr<OpenHandle> closing = std::move(handles_[handle - kFirstHandle]);
  if (NewFile* file = closing->newFile) {
    file->open = false;
    file->host = closing->host;
    if (closing->writeFailed) {  // the file never appears
      FILE_DISPOSITION_INFO drop{TRUE};
      SetFileInformationByHandle(closing->host, FileDispositionInfo, &drop, sizeof drop);
      CloseHandle(closing->host);
      forget(*file);
      return {};
    }
    return closing->written ? nameNewFile(*file, closing->host, true, closing->appends) : Answer{};
  }
  if (!CloseHandle(closing->host)) return failWith(GetLastError(), false);
  return {};
}

// The handle is opened again with append access alone, so that the host puts every write
// at the end of the file.
void WindowsFiles::appendAtEnd(Handle handle) {
  OpenHandle* h = handleOf(handle);
  if (h == nullptr || h->appends) return;
  const DWORD access = FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE |
                       (h->newFile != nullptr ? DELETE : 0);
  const DWORD share = kShareReadWrite | (h->newFile != nullptr ? FILE_SHARE_DELETE : 0);
  const HANDLE appending = ReOpenFile(h->host, access, share, 0);
  if (appending == INVALID_HANDLE_VALUE) return;
  CloseHandle(h->host);
  h->host = appending;
  h->appends = true;
}

// ---- Reading, writing, seeking -----------------------------------------------------------------

Answer WindowsFiles::read(Handle handle, std::uint8_t* into, std::uint16_t count) {
  OpenHandle* h = handleOf(handle);
  if (h == nullptr) return fail(kInvalidHandle);
  DWORD got = 0;
  if (!ReadFile(h->host, into, count, &got, nullptr)) return failWith(GetLastError(), false);
  return {got, kNoError};
}

Answer WindowsFiles::write(Handle handle, const std::uint8_t* from, std::uint16_t count) {
  OpenHandle* h = handleOf(handle);
  if (h == nullptr) return fail(kInvalidHandle);
  h->written = true;
  if (count == 0) {
    // A file that already ends there (a new one always does) needs no cut.
    LARGE_INTEGER at{};
    LARGE_INTEGER size{};
    const LARGE_INTEGER none{};
    if (!SetFilePointerEx(h->host, none, &at, FILE_CURRENT) || !GetFileSizeEx(h->host, &size)) {
      return failWith(GetLastError(), false);
    }
    if (at.QuadPart != size.QuadPart && !SetEndOfFile(h->host)) {
      return failWith(GetLastError(), false);
    }
    return {};
  }
  DWORD done = 0;
  while (done < count) {
    DWORD put = 0;
    const bool ok = WriteFile(h->host, from + done, count - done, &put, nullptr);
    done += put;
    if (ok && put > 0) continue;
    // A full disk takes fewer bytes than given.
    h->writeFailed = true;
    const DWORD error = ok ? 0 : GetLastError();
    if (error == 0 || error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) break;
    return failWith(error, false);
  }
  return {done, kNoError};
}

Answer WindowsFiles::seek(Handle handle, std::int64_t offset, Origin origin) {
  OpenHandle* h = handleOf(handle);
  if (h == nullptr) return fail(kInvalidHandle);
  const DWORD method = origin == Origin::start     ? FILE_BEGIN
                       : origin == Origin::current ? FILE_CURRENT
                                                   : FILE_END;
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER at{};
  if (!SetFilePointerEx(h->host, distance, &at, method)) return failWith(GetLastError(), false);
  return {static_cast<std::uint64_t>(at.QuadPart), kNoError};
}

// ---- Searching and deleting --------------------------------------------------------------------

// The entry's short name when it has one, else its name: what a DOS directory holds.
Answer WindowsFiles::findFirst(const std::string& name, std::string& found) {
  if (namesDevice(name)) return fail(kFileNotFound);
  WIN32_FIND_DATAA entry{};
  const HANDLE search = FindFirstFileA(name.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return failWith(GetLastError(), false);
  FindClose(search);
  constexpr DWORD kUnseen = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                            FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;
  if ((entry.dwFileAttributes & kUnseen) != 0) return fail(kFileNotFound);
  found = entry.cAlternateFileName[0] != '\0' ? entry.cAlternateFileName : entry.cFileName;
  return {};
}

Answer WindowsFiles::remove(const std::string& name) {
  if (namesDevice(name)) return fail(kFileNotFound);
  const DWORD attributes = GetFileAttributesA(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return failWith(GetLastError(), false);
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return fail(kAccessDenied);
  }
  if (!DeleteFileA(name.c_str())) return failWith(GetLastError(), false);
  return {};
}

}  // namespace quipdex::platform
