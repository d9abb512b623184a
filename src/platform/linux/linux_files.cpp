// The DOS file services on Linux. A prepared name is resolved on the host component by
// component; attributes come from the owner-write bit and the user.DOSATTRIB extended
// attribute; locks of other processes are found by probing; reads are served from a
// read-ahead block, as a disk cache would serve them.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>

#include "platform/linux/linux_platform.h"

namespace quipdex::platform {

namespace {

constexpr int kProbeAttempts = 12;  // about 100 ms of waiting in all

constexpr std::uint32_t kReadOnly = 0x01;
constexpr std::uint32_t kHidden = 0x02;
constexpr std::uint32_t kSystem = 0x04;
constexpr std::uint32_t kArchive = 0x20;

constexpr std::uint16_t kInvalidDrive = 0x0F;

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The host path that a prepared name spells on drive C:, with "/" separating; false for a
// name on another drive.
bool hostPath(const std::string& name, std::string& host) {
  if (name.size() < 3 || lower(name[0]) != 'c' || name[1] != ':' || !isSeparator(name[2])) {
    return false;
  }
  host.reserve(name.size() - 2);
  host.assign(1, '/');
  host.append(name, 3);
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  return true;
}

std::uint32_t le16(const unsigned char* p) {
  return p[0] | (p[1] << 8);
}
std::uint32_t le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// "0x" and hexadecimal digits; false for anything else.
bool parseHexText(std::string_view text, std::uint32_t& value) {
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  value = 0;
  for (const char c : text.substr(2)) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return true;
}

// The DOS attributes kept in user.DOSATTRIB, in its text form or the binary form of newer
// file servers; 0 when there are none or they cannot be read.
std::uint32_t dosAttributes(const char* path) {
  unsigned char data[256];
  const ssize_t got = ::getxattr(path, "user.DOSATTRIB", data, sizeof data);
  if (got <= 0) return 0;
  const auto n = static_cast<std::size_t>(got);
  const auto* nul = static_cast<const unsigned char*>(std::memchr(data, 0, n));
  std::uint32_t attributes = 0;
  if (nul == nullptr || nul == data + n - 1) {
    const std::size_t length = nul == nullptr ? n : n - 1;
    if (!parseHexText({reinterpret_cast<const char*>(data), length}, attributes)) return 0;
  } else {
    std::size_t at = static_cast<std::size_t>(nul - data) + 1;
    at += at % 2;
    if (at + 4 > n) return 0;
    const std::uint32_t version = le16(data + at);
    const std::size_t block = (at + 4 + 3) / 4 * 4;
    if (version == 1) {
      if (block + 4 > n) return 0;
      attributes = le32(data + block);
    } else if (version >= 2 && version <= 5) {
      if (block + 8 > n) return 0;
      const std::uint32_t validFlags = le32(data + block);
      if (version >= 3 && (validFlags & 1) == 0) return 0;
      attributes = le32(data + block + 4);
    } else {
      return 0;
    }
  }
  return attributes & (kReadOnly | kHidden | kSystem | kArchive);
}

bool isReadOnly(const char* path, const struct stat& st) {
  return (st.st_mode & S_IWUSR) == 0 || (dosAttributes(path) & kReadOnly) != 0;
}

}  // namespace

// ---- State -------------------------------------------------------------------------------------

struct LinuxFiles::OpenHandle {
  int fd;
  std::uint64_t position = 0;  // the position the caller sees
  bool positionKnown = true;   // false once writes go to the end of the file
  std::size_t aheadFill = 0;   // the read-ahead block, while this handle has it
  std::size_t aheadPosition = 0;
  std::size_t aheadWanted = kReadAhead;  // a block that holds the whole file when it is small
  NewFile* newFile = nullptr;            // the file was made by create and has no name yet
  bool written = false;                  // a write (or a cut) went through this handle
  bool writeFailed = false;              // a write took fewer bytes than given, or failed
};

// A file that create made: unnamed at first (O_TMPFILE), and given its name at the close
// after its first write, so that nobody ever meets it empty and a write that fails leaves
// nothing behind. Until then an open of its name finds it here.
struct LinuxFiles::NewFile {
  std::string path;  // where it goes
  int fd;            // held while no handle is on it
  bool open = true;  // a handle is on it
};

// Where a prepared name lands on the host.
struct LinuxFiles::Resolved {
  std::string path;  // host path of the entry, or where a new one would be made
  bool exists = false;
  struct stat st {};

  // The directory that holds the entry, and the entry's name as that directory holds it.
  std::string directory() const {
    const std::size_t slash = path.rfind('/');
    return path.substr(0, slash == 0 ? 1 : slash);
  }
  std::string_view name() const { return std::string_view(path).substr(path.rfind('/') + 1); }
};

LinuxFiles::LinuxFiles() = default;

LinuxFiles::~LinuxFiles() {
  // A file made but never written still gets its name, empty, unless one has it by now.
  while (!newFiles_.empty())
    nameNewFile(*newFiles_.back(), false);
  for (const auto& h : handles_) {  // those of new files were closed as they got their names
    if (h && !h->newFile) ::close(h->fd);
  }
}

LinuxFiles::OpenHandle& LinuxFiles::adopt(int fd) {
  if (handles_.size() <= static_cast<std::size_t>(fd)) handles_.resize(fd + 1);
  handles_[fd] = std::make_unique<OpenHandle>();
  handles_[fd]->fd = fd;
  return *handles_[fd];
}

void LinuxFiles::forget(NewFile& file) {
  std::erase_if(newFiles_, [&](const auto& f) { return f.get() == &file; });
}

// Links the new file into its directory. When someone else made a file of that name in the
// meantime, written contents go into that one instead: over it, or at its end for a handle
// that appends.
Answer LinuxFiles::nameNewFile(NewFile& file, bool written) {
  const int fd = file.fd;
  const std::string path = file.path;
  forget(file);
  // The descriptor itself where the process may link it; else through /proc, which costs a
  // look-up of the process's own entries there.
  int linked = ::linkat(fd, "", AT_FDCWD, local(path), AT_EMPTY_PATH);
  if (linked != 0 && errno == ENOENT) {
    char link[32] = "/proc/self/fd/";
    *std::to_chars(link + 14, link + sizeof link - 1, fd).ptr = '\0';
    linked = ::linkat(AT_FDCWD, link, AT_FDCWD, local(path), AT_SYMLINK_FOLLOW);
  }
  if (linked == 0) {
    ::close(fd);
    return {};
  }
  if (errno != EEXIST || !written) {
    const int error = errno;
    ::close(fd);
    return error == EEXIST ? Answer{} : failWith(error, true);
  }
  const bool append = (::fcntl(fd, F_GETFL) & O_APPEND) != 0;
  const int target =
      ::open(local(path), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (append ? O_APPEND : 0));
  if (target < 0) {
    const int error = errno;
    ::close(fd);
    return failWith(error, false);
  }
  char bytes[4096];
  off_t at = 0;
  int error = 0;
  for (;;) {
    const ssize_t got = ::pread(fd, bytes, sizeof bytes, at);
    if (got <= 0) {
      if (got < 0) error = errno;
      break;
    }
    const ssize_t put = append ? ::write(target, bytes, static_cast<std::size_t>(got))
                               : ::pwrite(target, bytes, static_cast<std::size_t>(got), at);
    if (put != got) {
      error = put < 0 ? errno : ENOSPC;
      break;
    }
    at += got;
  }
  if (error == 0 && !append && ::ftruncate(target, at) != 0) error = errno;
  ::close(target);
  ::close(fd);
  return error == 0 ? Answer{} : failWith(error, false);
}

// An answer with the error code; after a drive fault the extended error keeps the fault.
Answer LinuxFiles::fail(std::uint16_t error) {
  if (error != kFailedOnDriveFault) extendedError_ = error;
  return {0, error};
}

// The one translation of host errors into the DOS answers.
Answer LinuxFiles::failWith(int hostError, bool creating) {
  switch (hostError) {
    case ENOENT:
      return fail(kFileNotFound);
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return fail(kPathNotFound);
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
      return fail(kAccessDenied);
    case EMFILE:
    case ENFILE:
      return fail(kNoHandleLeft);
    case ENOSPC:
    case EDQUOT:
      if (creating) {
        extendedError_ = kCannotMakeEntry;
        return {0, kAccessDenied};
      }
      break;
    default:
      break;
  }
  std::uint16_t fault = kGeneralFailure;
  switch (hostError) {
    case EROFS:
      fault = kWriteProtected;
      break;
    case ENOMEDIUM:
      fault = kDriveNotReady;
      break;
    case EMEDIUMTYPE:
      fault = kUnknownMedia;
      break;
    case ENXIO:
    case ENODEV:
      fault = kUnknownUnit;
      break;
    default:
      break;
  }
  extendedError_ = fault;
  return {0, kFailedOnDriveFault};
}

LinuxFiles::OpenHandle* LinuxFiles::handleOf(Handle handle) {
  return handle < handles_.size() ? handles_[handle].get() : nullptr;
}

// ---- Drives and names --------------------------------------------------------------------------

int LinuxFiles::currentDrive() {
  return 2;
}

bool LinuxFiles::driveExists(int drive) {
  return drive == 2;
}

Answer LinuxFiles::currentDirectory(int drive, std::string& directory) {
  if (drive != 2) return fail(kInvalidDrive);
  if (workingPrefix_.empty()) {
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return fail(kInvalidDrive);
    // A host directory name holding a backslash cannot be written as a DOS path.
    if (std::strchr(buffer, '\\') != nullptr) return fail(kInvalidDrive);
    workingDirectory_ = buffer + 1;
    for (char& c : workingDirectory_) {
      if (c == '/') c = '\\';
    }
    workingPrefix_ = buffer;
    if (workingPrefix_.size() > 1) workingPrefix_ += '/';
  }
  directory = workingDirectory_;
  return {};
}

// The host path for a system call: relative to the working directory when it lies inside it,
// which spares the kernel the walk from the root on every call. The process never changes its
// working directory, and the one read for the current directory is the one meant.
const char* LinuxFiles::local(const std::string& path) const {
  const std::string_view base = workingPrefix_;
  if (base.empty()) return path.c_str();
  if (path.size() > base.size() && path.starts_with(base)) return path.c_str() + base.size();
  if (path.size() + 1 == base.size() && base.starts_with(path)) return ".";
  return path.c_str();
}

// Finds `component` in the host directory `directory`: exactly (unless already known to be
// missing), else ignoring case, the first in byte order among several. `out` says where it
// is or would be made.
std::uint16_t LinuxFiles::findEntry(const std::string& directory, std::string_view component,
                                    bool anyCase, Resolved& out, bool knownMissing) {
  const std::string base = directory == "/" ? "/" : directory + "/";
  out.path = base;
  out.path += component;
  out.exists = !knownMissing && ::stat(local(out.path), &out.st) == 0;
  if (out.exists || !anyCase) return kNoError;
  if (!knownMissing && errno != ENOENT) return failWith(errno, false).error;
  // The entries straight from the kernel into a buffer on the stack: a directory stream
  // would ask for the directory's block size and take 32 KiB from the heap.
  const int dir = ::open(local(directory), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return failWith(errno, false).error;
  std::string match;
  alignas(dirent64) char entries[4096];
  for (ssize_t got; (got = ::getdents64(dir, entries, sizeof entries)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      const std::string_view entryName = entry->d_name;
      if (equalIgnoringCase(entryName, component) && (match.empty() || entryName < match)) {
        match.assign(entryName);
      }
      at += entry->d_reclen;
    }
  }
  ::close(dir);
  if (!match.empty()) {
    out.path = base + match;
    out.exists = ::stat(local(out.path), &out.st) == 0;
  }
  return kNoError;
}

// Resolves a prepared name: each directory must exist (else path not found), matched exactly
// or else ignoring case; the last component likewise, or exactly only when `anyCase` is
// false. The whole name as written is tried first, which is one look in the usual case.
std::uint16_t LinuxFiles::resolve(const std::string& name, Resolved& out, bool anyCase) {
  if (!hostPath(name, out.path)) return kPathNotFound;
  if (out.path == "/") {  // the root itself
    out.exists = ::stat("/", &out.st) == 0;
    return kNoError;
  }
  if (out.path.back() == '/' || out.path.find("//") != std::string::npos) return kPathNotFound;
  out.exists = ::stat(local(out.path), &out.st) == 0;
  if (out.exists) return kNoError;
  const int missing = errno;
  const std::string host = out.path;  // the look-ups below rewrite out.path
  const std::string directory = out.directory();
  const std::string_view last = std::string_view(host).substr(host.rfind('/') + 1);
  struct stat st {};
  if (missing == ENOENT && ::stat(local(directory), &st) == 0 && S_ISDIR(st.st_mode)) {
    return findEntry(directory, last, anyCase, out, true);
  }

  // Some directory differs in case, or is missing: one component at a time.
  std::string at(1, '/');
  std::string_view rest = std::string_view(host).substr(1);
  for (;;) {
    const std::size_t end = rest.find('/');
    if (end == std::string_view::npos) return findEntry(at, rest, anyCase, out);
    if (const std::uint16_t error = findEntry(at, rest.substr(0, end), true, out);
        error != kNoError) {
      return error;
    }
    if (!out.exists || !S_ISDIR(out.st.st_mode)) return kPathNotFound;
    at = out.path;
    rest.remove_prefix(end + 1);
  }
}

// ---- Opening and closing -----------------------------------------------------------------------

// A file that create made and that has no name yet, under its exact name, also when someone
// else has given a file that name in the meantime.
LinuxFiles::NewFile* LinuxFiles::newFileNamed(const std::string& name) {
  if (newFiles_.empty()) return nullptr;
  const auto closedAt = [&](const std::string& path) -> NewFile* {
    for (const auto& file : newFiles_) {
      if (!file->open && file->path == path) return file.get();
    }
    return nullptr;
  };
  // Usually the name is spelt as when the file was made: then no look-up is needed.
  if (std::string host; hostPath(name, host)) {
    if (NewFile* file = closedAt(host)) return file;
  }
  Resolved r;
  return resolve(name, r, false) == kNoError ? closedAt(r.path) : nullptr;
}

Answer LinuxFiles::open(const std::string& name, Access access) {
  if (NewFile* file = newFileNamed(name)) {
    file->open = true;  // never written yet, so still at its start
    adopt(file->fd).newFile = file;
    return {static_cast<std::uint64_t>(file->fd), kNoError};
  }
  Resolved r;
  if (const std::uint16_t error = resolve(name, r); error != kNoError) return fail(error);
  if (!r.exists) return fail(kFileNotFound);
  // Directories, devices, FIFOs and sockets cannot be opened as files.
  if (!S_ISREG(r.st.st_mode)) return fail(kAccessDenied);
  const bool writing = access != Access::read;
  if (writing && isReadOnly(local(r.path), r.st)) return fail(kAccessDenied);

  const int flags = access == Access::read ? O_RDONLY : access == Access::write ? O_WRONLY : O_RDWR;
  const int fd = ::open(local(r.path), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return failWith(errno, false);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(kAccessDenied);
  }

  // A conflicting lock of another process: record locks first, then flock locks.
  struct flock probe {};
  probe.l_type = writing ? F_WRLCK : F_RDLCK;
  probe.l_whence = SEEK_SET;
  bool locked = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  for (int attempt = 0; !locked; ++attempt) {
    if (::flock(fd, (writing ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
      ::flock(fd, LOCK_UN);
      break;
    }
    if (errno != EWOULDBLOCK) break;  // no lock support: no conflict
    // Another run's probe holds for a moment, even on a busy machine; a real lock stays.
    if (attempt == kProbeAttempts) {
      locked = true;
      break;
    }
    const timespec pause{0, 250000L << std::min(attempt, 6)};
    ::nanosleep(&pause, nullptr);
  }
  if (locked) {
    ::close(fd);
    extendedError_ = kLockViolation;
    return {0, kAccessDenied};
  }

  // A small file is read in one block of its size, which spares the heap a 64 KiB block.
  adopt(fd).aheadWanted =
      std::min<std::size_t>(kReadAhead, (static_cast<std::size_t>(st.st_size) / 512 + 1) * 512);
  return {static_cast<std::uint64_t>(fd), kNoError};
}

Answer LinuxFiles::create(const std::string& name) {
  Resolved r;
  if (const std::uint16_t error = resolve(name, r, false); error != kNoError) return fail(error);
  if (r.exists && !S_ISREG(r.st.st_mode)) return fail(kAccessDenied);
  if (r.exists && isReadOnly(local(r.path), r.st)) return fail(kAccessDenied);
  if (!r.exists) {
    const int fd = ::open(local(r.directory()), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) {
      newFiles_.push_back(std::make_unique<NewFile>(NewFile{r.path, fd}));
      adopt(fd).newFile = newFiles_.back().get();
      return {static_cast<std::uint64_t>(fd), kNoError};
    }
    // A file system without unnamed files: the file gets its name at once.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return failWith(errno, true);
  }
  const int fd = ::open(local(r.path), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return failWith(errno, true);
  adopt(fd);
  return {static_cast<std::uint64_t>(fd), kNoError};
}

Answer LinuxFiles::close(Handle handle) {
  OpenHandle* h = handleOf(handle);
  if (h == nullptr) return fail(0x06);  // invalid handle
  if (aheadOwner_ == handle) aheadOwner_ = kNoHandle;
  if (NewFile* file = h->newFile) {
    const bool written = h->written;
    const bool failed = h->writeFailed;
    handles_[handle].reset();
    file->open = false;
    if (failed) {  // the file never appears
      ::close(file->fd);
      forget(*file);
      return {};
    }
    return written ? nameNewFile(*file, true) : Answer{};
  }
  const int result = ::close(h->fd);
  const int error = errno;
  handles_[handle].reset();
  if (result != 0 && error != EINTR) return failWith(error, false);
  return {};
}

void LinuxFiles::appendAtEnd(Handle handle) {
  if (OpenHandle* h = handleOf(handle)) {
    dropReadAhead(*h);
    const int flags = ::fcntl(h->fd, F_GETFL);
    if (flags >= 0) ::fcntl(h->fd, F_SETFL, flags | O_APPEND);
    h->positionKnown = false;
  }
}

// ---- Reading, writing, seeking -----------------------------------------------------------------

// Gives the descriptor back the position the DOS caller sees, before anything but a read.
void LinuxFiles::dropReadAhead(OpenHandle& h) {
  if (h.aheadPosition < h.aheadFill) ::lseek(h.fd, static_cast<off_t>(h.position), SEEK_SET);
  h.aheadFill = 0;
  h.aheadPosition = 0;
}

Answer LinuxFiles::read(Handle handle, std::uint8_t* into, std::uint16_t count) {
  OpenHandle* h = handleOf(handle);
  if (h == nullptr) return fail(0x06);
  if (aheadOwner_ != handle) {  // one block serves one handle at a time
    if (OpenHandle* previous = handleOf(aheadOwner_)) dropReadAhead(*previous);
    aheadOwner_ = handle;
    h->aheadFill = 0;
    h->aheadPosition = 0;
  }
  if (h->aheadFill - h->aheadPosition >= count) {  // the usual case: all of it read ahead
    std::memcpy(into, ahead_.get() + h->aheadPosition, count);
    h->aheadPosition += count;
    h->position += count;
    return {count, kNoError};
  }
  std::size_t done = 0;
  bool atEnd = false;  // a read of a regular file that gives less than asked ends at its end
  while (done < count) {
    if (h->aheadPosition == h->aheadFill) {
      if (atEnd) break;
      // Taken from the heap at the first read: only the pages that reads fill get touched.
      if (aheadSize_ < h->aheadWanted) {
        ahead_ = std::make_unique_for_overwrite<std::uint8_t[]>(h->aheadWanted);
        aheadSize_ = h->aheadWanted;
      }
      ssize_t got;
      do {
        got = ::read(h->fd, ahead_.get(), aheadSize_);
      } while (got < 0 && errno == EINTR);
      if (got < 0) return failWith(errno, false);
      if (got == 0) break;
      h->aheadFill = static_cast<std::size_t>(got);
      h->aheadPosition = 0;
      atEnd = h->aheadFill < aheadSize_;
    }
    const std::size_t n = std::min<std::size_t>(count - done, h->aheadFill - h->aheadPosition);
    std::memcpy(into + done, ahead_.get() + h->aheadPosition, n);
    h->aheadPosition += n;
    done += n;
  }
  h->position += done;
  return {done, kNoError};
}

Answer LinuxFiles::write(Handle handle, const std::uint8_t* from, std::uint16_t count) {
  OpenHandle* h = handleOf(handle);
  if (h == nullptr) return fail(0x06);
  dropReadAhead(*h);
  h->written = true;
  if (count == 0) {
    const off_t at =
        h->positionKnown ? static_cast<off_t>(h->position) : ::lseek(h->fd, 0, SEEK_CUR);
    if (at < 0) return failWith(errno, false);
    // A file that already ends there (a new one always does) needs no cut, which would cost
    // a journal entry.
    struct stat st {};
    const bool endsThere = ::fstat(h->fd, &st) == 0 && st.st_size == at;
    if (!endsThere && ::ftruncate(h->fd, at) != 0) return failWith(errno, false);
    return {};
  }
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(h->fd, from + done, count - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    // A full disk or a file grown to its limit takes fewer bytes than given.
    h->writeFailed = true;
    if (put == 0 || errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;
    return failWith(errno, false);
  }
  h->position += done;
  return {done, kNoError};
}

Answer LinuxFiles::seek(Handle handle, std::int64_t offset, Origin origin) {
  OpenHandle* h = handleOf(handle);
  if (h == nullptr) return fail(0x06);
  dropReadAhead(*h);
  const int whence = origin == Origin::start     ? SEEK_SET
                     : origin == Origin::current ? SEEK_CUR
                                                 : SEEK_END;
  const off_t at = ::lseek(h->fd, static_cast<off_t>(offset), whence);
  if (at < 0) return failWith(errno, false);
  h->position = static_cast<std::uint64_t>(at);
  return {h->position, kNoError};
}

// ---- Searching and deleting --------------------------------------------------------------------

Answer LinuxFiles::findFirst(const std::string& name, std::string& found) {
  Resolved r;
  if (const std::uint16_t error = resolve(name, r); error != kNoError) return fail(error);
  if (!r.exists || !S_ISREG(r.st.st_mode) ||
      (dosAttributes(local(r.path)) & (kHidden | kSystem)) != 0) {
    return fail(kFileNotFound);
  }
  found = r.name();
  return {};
}

Answer LinuxFiles::remove(const std::string& name) {
  Resolved r;
  if (const std::uint16_t error = resolve(name, r); error != kNoError) return fail(error);
  if (!r.exists) return fail(kFileNotFound);
  if (!S_ISREG(r.st.st_mode) || isReadOnly(local(r.path), r.st)) return fail(kAccessDenied);
  if (::unlink(local(r.path)) != 0) return failWith(errno, false);
  return {};
}

}  // namespace quipdex::platform
