// The file means of Linux, under the layer that finds DOS names, reads ahead, makes new files
// out of sight and keeps the rotation's turn (dos_file_rules.h). Paths are taken exactly as
// spelt; drive C: is the root, its current directory the working directory. Attributes come
// from the owner-write bit and the user.DOSATTRIB extended attribute; locks of other
// processes are found by probing; a new file is made with O_TMPFILE and named with linkat
// where the file system has them, else under a temporary name and renamed; the turn is an
// open-file-description lock of kTurnByte, or a flock on the directory before the file is
// there. A handle is the file's descriptor.
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/host_errors.h"
#include "platform/linux/linux_calls.h"
#include "platform/linux/linux_platform.h"
#include "platform/posix/posix_io.h"
#include "platform/temporary_names.h"

namespace quipdex::platform {

using namespace host_call;

// A file beyond 4 GiB is read, sought and cut as any other on a 32-bit processor too (the
// build asks for 64-bit offsets).
static_assert(sizeof(off_t) == 8, "off_t must be 64-bit");

namespace {

// The symbolic links that the kernel follows in one path at most.
constexpr int kMostLinks = 40;

// ---- The error table --------------------------------------------------------------------------

constexpr HostErrorRow<int> kHostErrors[] = {
    // For some calls only.
    {{EINTR}, kClosing, {kNoError, kNoError}},  // the descriptor is gone anyway
    // A full disk or a file grown to its limit: the write takes fewer bytes than given.
    {{ENOSPC, EDQUOT, EFBIG}, kWriting, {kNoError, kNoError}},
    {{ENOSPC, EDQUOT}, kMaking, {kAccessDenied, kCannotMakeEntry}},  // a full directory
    {{EEXIST}, kMaking | kNaming, {kFileExists, kFileExists}},
    {{EOPNOTSUPP, EISDIR, EINVAL}, kMakingUnnamed, {kNotSupported, kNotSupported}},
    // For every call. EBUSY and ETXTBSY: a mount point, a running program.
    {{ENOENT}, kEvery, {kFileNotFound, kFileNotFound}},
    {{ENOTDIR, ELOOP, ENAMETOOLONG}, kEvery, {kPathNotFound, kPathNotFound}},
    {{EACCES, EPERM, EISDIR, ETXTBSY, EBUSY}, kEvery, {kAccessDenied, kAccessDenied}},
    {{EMFILE, ENFILE}, kEvery, {kNoHandleLeft, kNoHandleLeft}},
    {{EROFS}, kEvery, {kFailedOnDriveFault, kWriteProtected}},
    {{ENOMEDIUM}, kEvery, {kFailedOnDriveFault, kDriveNotReady}},
    {{EMEDIUMTYPE}, kEvery, {kFailedOnDriveFault, kUnknownMedia}},
    {{ENXIO, ENODEV}, kEvery, {kFailedOnDriveFault, kUnknownUnit}},
};

}  // namespace

// The rows first; anything else (EIO among them) is another fault of the disk.
DosMeaning meaningOf(int hostError, unsigned calls) {
  return meaningIn(kHostErrors, hostError, calls)
      .value_or(DosMeaning{kFailedOnDriveFault, kGeneralFailure});
}

namespace {

// ---- Names and attributes ----------------------------------------------------------------------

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

// The DOS attributes in the bytes of a user.DOSATTRIB record, in its text form or the binary
// form of newer file servers; 0 when they cannot be read.
std::uint32_t attributesIn(const unsigned char* data, std::size_t n) {
  if (n == 0) return 0;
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
  return attributes &
         (kReadOnlyAttribute | kHiddenAttribute | kSystemAttribute | kArchiveAttribute);
}

// The DOS attributes of the file at the path; 0 when it has no record.
std::uint32_t dosAttributes(const char* path) {
  unsigned char data[256];
  const ssize_t got = sys::getxattr(path, "user.DOSATTRIB", data, sizeof data);
  return got > 0 ? attributesIn(data, static_cast<std::size_t>(got)) : 0;
}

// The host path of the directory that holds the entry of a host path.
std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return path.substr(0, slash == 0 ? 1 : slash);
}

// A file without the owner's write permission is read-only; the attribute record tells the
// rest.
std::uint8_t attributesOf(const char* path, const struct stat& st) {
  const auto readOnly = (st.st_mode & S_IWUSR) == 0 ? kReadOnlyAttribute : 0;
  return static_cast<std::uint8_t>(readOnly | dosAttributes(path));
}

HostEntry::Kind kindOf(const struct stat& st) {
  return S_ISREG(st.st_mode)   ? HostEntry::Kind::diskFile
         : S_ISDIR(st.st_mode) ? HostEntry::Kind::directory
                               : HostEntry::Kind::other;
}

// Calls `visit` with each entry of the open directory, read straight from the kernel into a
// buffer on the stack: a directory stream would take a buffer of the directory's block size
// from the heap. 0 once all are read, else -1 with errno.
template <typename Visit>
int eachEntry(int dir, Visit visit) {
  alignas(dirent64) char entries[4096];
  ssize_t got;
  while ((got = sys::getdents64(dir, entries, sizeof entries)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      at += entry->d_reclen;
      visit(*entry);
    }
  }
  return got < 0 ? -1 : 0;
}

// Errors of a lock call that say the file system takes no such lock, rather than that
// another holds it.
bool noLocksHere(int error) {
  return error == ENOLCK || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS ||
         error == EBADF;
}

// Whether the file system keeps flock locks as locks of the whole file's bytes, as NFS and
// SMB do: there a flock probe meets every record lock, the program's own turn among them.
bool flockIsARecordLock(int fd) {
  struct statfs fs {};
  if (sys::fstatfs(fd, &fs) != 0) return false;
  const auto type = static_cast<unsigned long>(fs.f_type);
  return type == NFS_SUPER_MAGIC || type == SMB_SUPER_MAGIC || type == CIFS_SUPER_MAGIC ||
         type == SMB2_SUPER_MAGIC;
}

// The lock of kTurnByte alone, for writing.
struct flock turnLock(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(kTurnByte);
  lock.l_len = 1;
  return lock;
}

void wake(int) {}

// A blocking lock call, made until it is had, fails for another reason than the wait, or
// `milliseconds` have passed; true when the time ran out. A timer interrupts the call
// (SIGALRM, caught without restarting it) every tenth of a second, so that a signal that came
// before the call began is followed by another; the timer, the signal's disposition and its
// mask are put back after, and a signal that came meanwhile was taken by the empty handler.
template <typename Call>
bool timedOut(std::uint32_t milliseconds, Call call, int& result) {
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  struct sigaction caught {};
  caught.sa_handler = wake;
  sigemptyset(&caught.sa_mask);
  struct sigaction before {};
  ::sigaction(SIGALRM, &caught, &before);
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  sigset_t mask;
  ::sigprocmask(SIG_UNBLOCK, &alarm, &mask);
  const itimerval ticks{{0, 100000}, {0, 100000}};
  itimerval kept{};
  ::setitimer(ITIMER_REAL, &ticks, &kept);
  bool late = false;
  while ((result = call()) != 0 && errno == EINTR) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const auto waited =
        (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (waited >= static_cast<long>(milliseconds)) {
      late = true;
      break;
    }
  }
  const int error = errno;
  const itimerval off{};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  ::sigaction(SIGALRM, &before, nullptr);
  if (kept.it_value.tv_sec != 0 || kept.it_value.tv_usec != 0) {
    ::setitimer(ITIMER_REAL, &kept, nullptr);
  }
  errno = error;
  return late;
}

}  // namespace

// The one way from a host error to the DOS answer, which names the call that failed.
Answer LinuxFileSystem::failWith(int hostError, unsigned calls) {
  const DosMeaning meaning = meaningOf(hostError, calls);
  if (meaning.error == kNoError) return {};
  return failure(meaning.error, meaning.extended, hostError, sys::failed);
}

// ---- Drives and paths --------------------------------------------------------------------------

int LinuxFileSystem::currentDrive() {
  return kDriveC;
}

bool LinuxFileSystem::driveExists(int drive) {
  return drive == kDriveC;
}

Answer LinuxFileSystem::currentDirectory(int drive, std::string& directory) {
  if (drive != kDriveC) return failure(kInvalidDrive, kInvalidDrive);
  if (workingPrefix_.empty()) {
    // In a buffer of the C library's of any size: where the kernel refuses a directory longer
    // than its page, the library finds the names walking up the tree.
    char* const working = sys::getcwd();
    if (working == nullptr) return failure(kInvalidDrive, kInvalidDrive, errno, sys::failed);
    // "\\" separates; a backslash inside a host name is reported as "/", which the names
    // built from it never separate at, so ".." climbs out of a host directory whole.
    workingDirectory_ = working + 1;
    for (char& c : workingDirectory_) {
      c = c == '/' ? '\\' : c == '\\' ? '/' : c;
    }
    workingPrefix_ = working;
    std::free(working);
    if (workingPrefix_.size() > 1) workingPrefix_ += '/';
  }
  directory = workingDirectory_;
  return {};
}

// The host path for a system call: relative to the working directory when it lies inside it,
// which spares the kernel the walk from the root on every call. The process never changes its
// working directory, and the one read for the current directory is the one meant. A path
// outside it that is too long for the kernel climbs up from it with "..", so that a short
// name never fails for the depth of the working directory.
std::string LinuxFileSystem::callPath(const std::string& path) const {
  const std::string_view base = workingPrefix_;
  if (base.empty()) return path;
  if (path.size() > base.size() && path.starts_with(base)) return path.substr(base.size());
  if (path.size() + 1 == base.size() && base.starts_with(path)) return ".";
  if (path.size() < PATH_MAX) return path;
  // The components that the path shares with the working directory, whole, ending in "/".
  const auto same = static_cast<std::size_t>(std::ranges::mismatch(path, base).in1 - path.begin());
  const bool above = same == path.size() && base[same] == '/';
  const std::size_t shared = above ? same + 1 : base.rfind('/', same - 1) + 1;
  std::string climbed;
  for (std::size_t at = shared; at < base.size(); at = base.find('/', at) + 1) {
    climbed += "../";
  }
  if (above) {
    climbed.pop_back();
  } else {
    climbed.append(path, shared);
  }
  return climbed.size() < PATH_MAX ? climbed : path;
}

bool LinuxFileSystem::findsAnySpelling() {
  return false;
}

// The working directory's host path holds its components as currentDirectory gave them, "/"
// separating where that gave "\\".
Answer LinuxFileSystem::pathOf(int drive, std::size_t components, std::string& path) {
  if (drive != kDriveC) return failure(kInvalidDrive, kInvalidDrive);
  if (components > 0 && workingPrefix_.empty()) {
    std::string reported;
    if (const Answer read = currentDirectory(drive, reported); !read.ok()) return read;
  }
  std::size_t end = 1;
  for (std::size_t i = 0; i < components && end < workingPrefix_.size(); ++i) {
    end = workingPrefix_.find('/', end) + 1;
  }
  path.assign(workingPrefix_.empty() ? "/" : workingPrefix_, 0, std::max<std::size_t>(1, end - 1));
  return {};
}

// A missing entry is told from a missing directory on the way by a look at its directory.
Answer LinuxFileSystem::look(const std::string& path, bool attributes, HostEntry& entry,
                             std::string* /*listed*/) {
  entry = {};
  const std::string call = callPath(path);
  struct stat st {};
  if (sys::stat(call.c_str(), &st) != 0) {
    const int error = errno;
    if (error != ENOENT || path == "/") return failWith(error, kAnyCall);
    struct stat directory {};
    const bool inDirectory =
        sys::stat(callPath(parentOf(path)).c_str(), &directory) == 0 && S_ISDIR(directory.st_mode);
    return inDirectory ? failWith(ENOENT, kAnyCall)
                       : failure(kPathNotFound, kPathNotFound, ENOENT, sys::failed);
  }
  entry.kind = kindOf(st);
  entry.size = static_cast<std::uint64_t>(st.st_size);
  entry.attributes = attributes                    ? attributesOf(call.c_str(), st)
                     : (st.st_mode & S_IWUSR) == 0 ? kReadOnlyAttribute
                                                   : 0;
  return {};
}

Answer LinuxFileSystem::list(const std::string& directory,
                             const std::function<void(std::string_view name)>& visit) {
  const int dir = retried(
      [&] { return sys::open(callPath(directory).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (dir < 0) return failWith(errno, kAnyCall);
  const int listed = eachEntry(dir, [&](const dirent64& entry) {
    const std::string_view name = entry.d_name;
    if (name != "." && name != "..") visit(name);
  });
  const int error = errno;
  sys::close(dir);
  return listed == 0 ? Answer{} : failWith(error, kAnyCall);
}

// Opens an existing file for writing. A symbolic link at the end of the path is followed only
// where it belongs to the process's user or to the owner of the directory that holds it, as
// the kernel's protected-symlinks rule has it, here in every directory; each link is looked
// at through a descriptor of its own, so that the link checked is the link followed.
int LinuxFileSystem::openForWriting(std::string path, int flags) const {
  for (int links = 0;; ++links) {
    const int fd = retried([&] { return sys::open(callPath(path).c_str(), flags | O_NOFOLLOW); });
    if (fd >= 0 || errno != ELOOP) return fd;
    const int link = sys::open(callPath(path).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat own {};
    struct stat directory {};
    const bool isLink = link >= 0 && sys::fstat(link, &own) == 0 && S_ISLNK(own.st_mode);
    if (!isLink || links == kMostLinks ||
        sys::stat(callPath(parentOf(path)).c_str(), &directory) != 0) {
      if (link >= 0) sys::close(link);
      errno = ELOOP;
      return -1;
    }
    char target[4096];
    const ssize_t got = sys::readlinkat(link, "", target, sizeof target);
    sys::close(link);
    if (own.st_uid != ::geteuid() && own.st_uid != directory.st_uid) {
      errno = EACCES;
      return -1;
    }
    if (got <= 0 || static_cast<std::size_t>(got) == sizeof target) {
      errno = ENAMETOOLONG;
      return -1;
    }
    const std::string_view to(target, static_cast<std::size_t>(got));
    if (to.front() == '/') {
      path = to;
    } else {
      path.replace(path.rfind('/') + 1, std::string::npos, to);
    }
  }
}

// ---- Opening -----------------------------------------------------------------------------------

// The open never waits for what it opens, nor sets a device going: O_NONBLOCK, and no
// controlling terminal.
Answer LinuxFileSystem::open(const std::string& path, Access access, HostEntry& entry) {
  const int flags = access == Access::read ? O_RDONLY : access == Access::write ? O_WRONLY : O_RDWR;
  const auto openAs = [&](int as) {
    as |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (access == Access::read)
      return retried([&] { return sys::open(callPath(path).c_str(), as); });
    return openForWriting(path, as);
  };
  int fd = openAs(flags);
  // A file that allows only appending (the append-only inode flag, or a security module's rule)
  // refuses a read-write open unless every write is to go to its end.
  if (fd < 0 && errno == EPERM && access == Access::readWrite) {
    fd = openAs(flags | O_APPEND);
    if (fd < 0) errno = EPERM;
  }
  if (fd < 0) return failWith(errno, kAnyCall);
  // What was opened, which may differ from what the name held a moment before.
  struct stat st {};
  if (sys::fstat(fd, &st) != 0) {
    const int error = errno;
    sys::close(fd);
    return failWith(error, kAnyCall);
  }
  entry.kind = kindOf(st);
  entry.size = static_cast<std::uint64_t>(st.st_size);
  return {static_cast<std::uint64_t>(fd), kNoError};
}

// A conflicting lock of another process on the bytes below kTurnByte: record locks first, then
// flock locks. Where flock locks are record locks of the whole file (NFS, SMB), the record
// probe has seen them already, and the flock probe would meet the run's own turn.
bool LinuxFileSystem::lockedByOther(Handle handle, bool writing) {
  struct flock probe {};
  probe.l_type = writing ? F_WRLCK : F_RDLCK;
  probe.l_whence = SEEK_SET;
  probe.l_len = static_cast<off_t>(kTurnByte);
  if (sys::fcntl(handle, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) return true;
  if (sys::flock(handle, (writing ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
    sys::flock(handle, LOCK_UN);
    return false;
  }
  // Anything but a lock held elsewhere: no lock support, so no conflict.
  return errno == EWOULDBLOCK && !flockIsARecordLock(handle);
}

bool LinuxFileSystem::sameFile(Handle one, Handle other) {
  struct stat a {};
  struct stat b {};
  if (sys::fstat(one, &a) != 0 || sys::fstat(other, &b) != 0) return true;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// ---- New files ---------------------------------------------------------------------------------

Answer LinuxFileSystem::createUnnamed(const std::string& directory) {
  const int fd = retried(
      [&] { return sys::open(callPath(directory).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666); });
  if (fd < 0) return failWith(errno, kMaking | kMakingUnnamed);
  made(fd).clear();
  return {static_cast<std::uint64_t>(fd), kNoError};
}

// The temporary is marked with a lock of kTurnByte for as long as it lives: one that a killed
// run left has none, and the first temporary that a run makes in a directory removes those.
// Where the file system takes no locks no temporary is marked, and none is ever removed. A
// leftover's remover may take the new temporary in the moment before its mark: it is then
// answered as taken, and the rules try another name.
Answer LinuxFileSystem::createTemporary(const std::string& path) {
  removeLeftovers(parentOf(path));
  const int fd = retried([&] {
    return sys::open(callPath(path).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     0666);
  });
  if (fd < 0) return failWith(errno, kMaking);
  const struct flock mark = turnLock(F_WRLCK);
  sys::fcntl(fd, F_OFD_SETLK, &mark);
  struct stat st {};
  if (sys::fstat(fd, &st) != 0 || st.st_nlink == 0) {
    sys::close(fd);
    return failure(kFileExists, kFileExists);
  }
  made(fd) = path;
  return {static_cast<std::uint64_t>(fd), kNoError};
}

// The temporaries in the directory that no living run holds: those that killed runs left.
// Once a run for each directory in turn (a run names its files in one); only names of the
// temporaries' form whose check holds, regular files of the process's user, unmarked; a directory
// that cannot be listed keeps them.
void LinuxFileSystem::removeLeftovers(const std::string& directory) {
  if (cleanedDirectory_ == directory) return;
  cleanedDirectory_ = directory;
  const int dir = retried(
      [&] { return sys::open(callPath(directory).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (dir < 0) return;
  eachEntry(dir, [&](const dirent64& entry) {
    if (!isTemporaryLeaf(entry.d_name)) return;
    const int fd = sys::openat(dir, entry.d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat held {};
    struct stat named {};
    struct flock mark = turnLock(F_WRLCK);
    if (sys::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
        sys::fcntl(fd, F_OFD_GETLK, &mark) == 0 && mark.l_type == F_UNLCK &&
        sys::fstatat(dir, entry.d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
      sys::unlinkat(dir, entry.d_name, 0);
    }
    sys::close(fd);
  });
  sys::close(dir);
}

// Links the descriptor at the path, itself where the process may link it; else through
// /proc, which costs a look-up of the process's own entries there. 0, or -1 with errno.
int LinuxFileSystem::linkDescriptor(int fd, const std::string& path) const {
  int linked = sys::linkat(fd, "", AT_FDCWD, callPath(path).c_str(), AT_EMPTY_PATH);
  if (linked != 0 && errno == ENOENT) {
    constexpr std::string_view kOwnDescriptors = "/proc/self/fd/";
    char link[32];
    kOwnDescriptors.copy(link, kOwnDescriptors.size());
    *std::to_chars(link + kOwnDescriptors.size(), link + sizeof link - 1, fd).ptr = '\0';
    linked = sys::linkat(AT_FDCWD, link, AT_FDCWD, callPath(path).c_str(), AT_SYMLINK_FOLLOW);
  }
  return linked;
}

// Whether the entry at the path is a symbolic link, which a new file replaces.
bool LinuxFileSystem::isLink(const std::string& path) const {
  struct stat st {};
  return sys::lstat(callPath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Gives a temporary the name without replacing a file: a rename that refuses to replace; where
// the file system has none, a link (and the temporary's own name goes); where it has no links
// either (FAT), a rename after a look that the name is free. 0, or -1 with errno.
int LinuxFileSystem::renameNew(const std::string& from, const std::string& to) const {
  const std::string source = callPath(from);
  const std::string target = callPath(to);
  if (sys::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (sys::link(source.c_str(), target.c_str()) == 0) {
    // A kill here leaves the temporary's name too: a leftover that a later run removes.
    sys::unlink(source.c_str());
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return -1;
  struct stat st {};
  if (sys::lstat(target.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  if (errno != ENOENT) return -1;
  return sys::rename(source.c_str(), target.c_str());
}

// An unnamed file is linked at its name, a temporary renamed to it. A symbolic link of that
// name is replaced, never followed: a temporary's rename replaces it, and for an unnamed file
// it goes first. A descriptor that the kernel links nowhere (before 6.10 without
// CAP_DAC_READ_SEARCH, with /proc missing) cannot be named.
Answer LinuxFileSystem::nameFile(Handle handle, const std::string& path) {
  const int fd = handle;
  const std::string& temporary = made(fd);
  const auto answered = [](int result) { return result == 0 ? 0 : errno; };
  int error = answered(temporary.empty() ? linkDescriptor(fd, path) : renameNew(temporary, path));
  if (error == EEXIST && isLink(path)) {
    if (!temporary.empty()) {
      error = answered(sys::rename(callPath(temporary).c_str(), callPath(path).c_str()));
    } else if (sys::unlink(callPath(path).c_str()) != 0 && errno != ENOENT) {
      error = errno;
    } else {
      error = answered(linkDescriptor(fd, path));
    }
  }
  if (error != 0) {
    struct stat directory {};
    if (temporary.empty() && error == ENOENT &&
        sys::stat(callPath(parentOf(path)).c_str(), &directory) == 0) {
      return failure(kNotSupported, kNotSupported);
    }
    return failWith(error, kMaking | kNaming);
  }
  made(fd).clear();
  sys::close(fd);
  return {};
}

void LinuxFileSystem::discard(Handle handle) {
  // A name left behind by a failure here is a leftover that a later run removes.
  if (!made(handle).empty()) sys::unlink(callPath(made(handle)).c_str());
  made(handle).clear();
  sys::close(handle);
}

// The temporary name of the file made on the descriptor, empty for an unnamed one.
std::string& LinuxFileSystem::made(int fd) {
  if (temporaries_.size() <= static_cast<std::size_t>(fd)) {
    temporaries_.resize(static_cast<std::size_t>(fd) + 1);
  }
  return temporaries_[static_cast<std::size_t>(fd)];
}

// ---- The rotation's turn -----------------------------------------------------------------------

// Only another run's turn is waited for, a lock of that one byte: a lock of another program
// over the whole file is no turn, and the run goes on without one, its reads and writes
// answering for that lock as DOS would.
Answer LinuxFileSystem::lockTurn(Handle handle, std::uint32_t milliseconds) {
  const struct flock lock = turnLock(F_WRLCK);
  for (;;) {
    if (sys::fcntl(handle, F_OFD_SETLK, &lock) == 0) return {};
    if (errno != EAGAIN && errno != EACCES) break;
    struct flock holder = turnLock(F_WRLCK);
    if (sys::fcntl(handle, F_OFD_GETLK, &holder) != 0) break;
    if (holder.l_type == F_UNLCK) continue;  // given back meanwhile
    if (holder.l_start != lock.l_start || holder.l_len != 1) {
      return failure(kNotSupported, kNotSupported);
    }
    int result = -1;
    if (timedOut(
            milliseconds, [&] { return sys::fcntl(handle, F_OFD_SETLKW, &lock); }, result)) {
      return failure(kAccessDenied, kLockViolation);
    }
    if (result == 0) return {};
    break;
  }
  return noLocksHere(errno) ? failure(kNotSupported, kNotSupported) : failWith(errno, kAnyCall);
}

// A flock on the directory, through a descriptor opened for it alone.
Answer LinuxFileSystem::lockDirectory(const std::string& directory, std::uint32_t milliseconds) {
  const int dir = retried(
      [&] { return sys::open(callPath(directory).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (dir < 0) {
    // A directory that may be searched but not listed cannot be opened for its lock.
    return errno == EACCES || errno == EPERM ? failure(kNotSupported, kNotSupported)
                                             : failWith(errno, kAnyCall);
  }
  int result = sys::flock(dir, LOCK_EX | LOCK_NB);
  if (result != 0 && errno == EWOULDBLOCK &&
      timedOut(
          milliseconds, [&] { return sys::flock(dir, LOCK_EX); }, result)) {
    sys::close(dir);
    return failure(kAccessDenied, kLockViolation);
  }
  if (result == 0) return {static_cast<std::uint64_t>(dir), kNoError};
  const int error = errno;
  sys::close(dir);
  return noLocksHere(error) ? failure(kNotSupported, kNotSupported) : failWith(error, kAnyCall);
}

Answer LinuxFileSystem::close(Handle handle) {
  if (sys::close(handle) != 0) return failWith(errno, kClosing);
  return {};
}

void LinuxFileSystem::appendAtEnd(Handle handle) {
  const int flags = sys::fcntl(handle, F_GETFL);
  if (flags >= 0) sys::fcntl(handle, F_SETFL, flags | O_APPEND);
}

// ---- Transfers ---------------------------------------------------------------------------------

Answer LinuxFileSystem::read(Handle handle, std::uint8_t* into, std::size_t count) {
  const ssize_t got = retried([&] { return sys::read(handle, into, count); });
  if (got < 0) return failWith(errno, kAnyCall);
  return {static_cast<std::uint64_t>(got), kNoError};
}

Answer LinuxFileSystem::write(Handle handle, const std::uint8_t* from, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = retried([&] { return sys::write(handle, from + done, count - done); });
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0) {
      if (const Answer failed = failWith(errno, kWriting); !failed.ok()) return failed;
    }
    break;  // the disk takes no more
  }
  return {done, kNoError};
}

Answer LinuxFileSystem::size(Handle handle) {
  struct stat st {};
  if (sys::fstat(handle, &st) != 0) return failWith(errno, kAnyCall);
  return {static_cast<std::uint64_t>(st.st_size), kNoError};
}

Answer LinuxFileSystem::cut(Handle handle, std::uint64_t at) {
  if (sys::ftruncate(handle, static_cast<off_t>(at)) != 0) return failWith(errno, kAnyCall);
  return {};
}

Answer LinuxFileSystem::seek(Handle handle, std::int64_t offset, Origin origin) {
  const int whence = origin == Origin::start     ? SEEK_SET
                     : origin == Origin::current ? SEEK_CUR
                                                 : SEEK_END;
  const off_t at = sys::lseek(handle, static_cast<off_t>(offset), whence);
  if (at < 0) return failWith(errno, kAnyCall);
  return {static_cast<std::uint64_t>(at), kNoError};
}

// ---- Removal -----------------------------------------------------------------------------------

Answer LinuxFileSystem::remove(const std::string& path) {
  if (sys::unlink(callPath(path).c_str()) != 0) return failWith(errno, kAnyCall);
  return {};
}

// ---- Waiting and chance ------------------------------------------------------------------------

void LinuxFileSystem::pause(std::uint32_t microseconds) {
  sleepFor(std::chrono::microseconds(microseconds));
}

std::uint64_t LinuxFileSystem::randomNumber() {
  std::uint64_t value = 0;
  if (retried([&] { return sys::getrandom(&value, sizeof value, 0); }) ==
      static_cast<ssize_t>(sizeof value)) {
    return value;
  }
  // Without the random source (a kernel before 3.17): the clock and the process. The
  // exclusive making of each name keeps them apart all the same.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return (static_cast<std::uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15ull) ^
         (static_cast<std::uint64_t>(::getpid()) << 32) ^ static_cast<std::uint64_t>(now.tv_sec);
}

}  // namespace quipdex::platform
