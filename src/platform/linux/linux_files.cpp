// The file means of Linux, under the layer that reads ahead and keeps new files unnamed
// (dos_file_rules.h). A prepared name is resolved on the host component by component; attributes
// come from the owner-write bit and the user.DOSATTRIB extended attribute; locks of other
// processes are found by probing; a new file is made with O_TMPFILE and named with linkat.
// A handle is the file's descriptor.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/dos_bytes.h"
#include "platform/host_errors.h"
#include "platform/linux/linux_io.h"
#include "platform/linux/linux_platform.h"

namespace quipdex::platform {

using namespace host_call;

// A file beyond 4 GiB is read, sought and cut as any other on a 32-bit processor too (the
// build asks for 64-bit offsets).
static_assert(sizeof(off_t) == 8, "off_t must be 64-bit");

namespace {

// The symbolic links that the kernel follows in one path at most.
constexpr int kMostLinks = 40;

// Names tried for a temporary before the directory's answer stands.
constexpr int kMostTemporaryNames = 64;

// ---- The error table --------------------------------------------------------------------------

constexpr HostErrorRow<int> kHostErrors[] = {
    // For some calls only.
    {{EINTR}, kClosing, {kNoError, kNoError}},  // the descriptor is gone anyway
    // A full disk or a file grown to its limit: the write takes fewer bytes than given.
    {{ENOSPC, EDQUOT, EFBIG}, kWriting, {kNoError, kNoError}},
    {{ENOSPC, EDQUOT}, kMaking, {kAccessDenied, kCannotMakeEntry}},  // a full directory
    {{EEXIST}, kNaming, {kFileExists, kFileExists}},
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

// The host path that a prepared name spells on drive C:, with "/" separating; false for a
// name on another drive. Whole components of the working directory at its start, as
// currentDirectory reports them (`working`), are turned back exactly: there a "/" stands for
// a backslash in a host name.
bool hostPath(const std::string& name, std::string_view working, std::string& host) {
  if (name.size() < 3 || toSmall(name[0]) != 'c' || name[1] != ':' || !isSeparator(name[2])) {
    return false;
  }
  const std::string_view rest = std::string_view(name).substr(3);
  std::size_t mirrored = 0;  // the bytes of `rest` that are components of the working directory
  if (name[2] == '\\') {
    mirrored = static_cast<std::size_t>(std::ranges::mismatch(rest, working).in1 - rest.begin());
    while (mirrored > 0 && !((mirrored == working.size() || working[mirrored] == '\\') &&
                             (mirrored == rest.size() || isSeparator(rest[mirrored])))) {
      --mirrored;
    }
  }
  host.reserve(name.size() - 2);
  host.assign(1, '/');
  host.append(rest);
  for (std::size_t i = 1; i < host.size(); ++i) {
    char& c = host[i];
    if (c == '\\') {
      c = '/';
    } else if (c == '/' && i <= mirrored) {
      c = '\\';
    }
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
  const ssize_t got = ::getxattr(path, "user.DOSATTRIB", data, sizeof data);
  return got > 0 ? attributesIn(data, static_cast<std::size_t>(got)) : 0;
}

// The directory that holds the entry of a host path.
std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return path.substr(0, slash == 0 ? 1 : slash);
}

// A file without the owner's write permission is read-only; the attribute record tells the
// rest, and is read only where it may tell more.
std::uint8_t attributesOf(const char* path, const struct stat& st) {
  if ((st.st_mode & S_IWUSR) == 0) return kReadOnlyAttribute;
  return static_cast<std::uint8_t>(dosAttributes(path));
}

HostEntry::Kind kindOf(const struct stat& st) {
  return S_ISREG(st.st_mode)   ? HostEntry::Kind::diskFile
         : S_ISDIR(st.st_mode) ? HostEntry::Kind::directory
                               : HostEntry::Kind::other;
}

// Calls `visit` with each entry of the open directory, read straight from the kernel into a
// buffer on the stack: a directory stream would take a buffer of the directory's block size
// from the heap.
template <typename Visit>
void eachEntry(int dir, Visit visit) {
  alignas(dirent64) char entries[4096];
  for (ssize_t got; (got = ::getdents64(dir, entries, sizeof entries)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      at += entry->d_reclen;
      visit(*entry);
    }
  }
}

// Devices, FIFOs and sockets are never opened: an open could wait, or set a device going.
bool opensSafely(const struct stat& st) {
  return kindOf(st) != HostEntry::Kind::other;
}

}  // namespace

std::string LinuxFileSystem::Resolved::directory() const {
  return directoryOf(path);
}

// An answer with the error code; after a drive fault the extended error is the fault.
Answer LinuxFileSystem::fail(std::uint16_t error, std::uint16_t extended) {
  extendedError_ = extended;
  return {0, error};
}

// The one way from a host error to the DOS answer.
Answer LinuxFileSystem::failWith(int hostError, unsigned calls) {
  const DosMeaning meaning = meaningOf(hostError, calls);
  return meaning.error == kNoError ? Answer{} : fail(meaning.error, meaning.extended);
}

// ---- Drives and names --------------------------------------------------------------------------

int LinuxFileSystem::currentDrive() {
  return kDriveC;
}

bool LinuxFileSystem::driveExists(int drive) {
  return drive == kDriveC;
}

Answer LinuxFileSystem::currentDirectory(int drive, std::string& directory) {
  if (drive != kDriveC) return fail(kInvalidDrive, kInvalidDrive);
  if (workingPrefix_.empty()) {
    // In a buffer of the C library's of any size: where the kernel refuses a directory longer
    // than its page, the library finds the names walking up the tree.
    char* const working = ::getcwd(nullptr, 0);
    if (working == nullptr) return fail(kInvalidDrive, kInvalidDrive);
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
const char* LinuxFileSystem::fromWorkingDirectory(const std::string& path) const {
  const std::string_view base = workingPrefix_;
  if (base.empty()) return path.c_str();
  if (path.size() > base.size() && path.starts_with(base)) return path.c_str() + base.size();
  if (path.size() + 1 == base.size() && base.starts_with(path)) return ".";
  if (path.size() < PATH_MAX) return path.c_str();
  // The components that the path shares with the working directory, whole, ending in "/".
  const auto same = static_cast<std::size_t>(std::ranges::mismatch(path, base).in1 - path.begin());
  const bool above = same == path.size() && base[same] == '/';
  const std::size_t shared = above ? same + 1 : base.rfind('/', same - 1) + 1;
  climbed_.clear();
  for (std::size_t at = shared; at < base.size(); at = base.find('/', at) + 1) {
    climbed_ += "../";
  }
  if (above) {
    climbed_.pop_back();
  } else {
    climbed_.append(path, shared);
  }
  return climbed_.size() < PATH_MAX ? climbed_.c_str() : path.c_str();
}

// Finds `component` in the host directory `directory`: exactly (unless already known to be
// missing), else ignoring case, the first in byte order among several, where the directory
// may be listed. `out` says where it is or would be made.
Answer LinuxFileSystem::findEntry(const std::string& directory, std::string_view component,
                                  bool anyCase, Resolved& out, bool knownMissing) {
  const std::string base = directory == "/" ? "/" : directory + "/";
  out.path = base;
  out.path += component;
  out.exists = !knownMissing && ::stat(fromWorkingDirectory(out.path), &out.st) == 0;
  if (out.exists || !anyCase) return {};
  if (!knownMissing && errno != ENOENT) return failWith(errno, kAnyCall);
  const int dir = retried(
      [&] { return ::open(fromWorkingDirectory(directory), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  // A directory that may be searched but not listed: only the exact name is there.
  if (dir < 0 && (errno == EACCES || errno == EPERM)) return {};
  if (dir < 0) return failWith(errno, kAnyCall);
  std::string match;
  eachEntry(dir, [&](const dirent64& entry) {
    const std::string_view entryName = entry.d_name;
    if (equalIgnoringCase(entryName, component) && (match.empty() || entryName < match)) {
      match.assign(entryName);
    }
  });
  ::close(dir);
  if (!match.empty()) {
    out.path = base + match;
    out.exists = ::stat(fromWorkingDirectory(out.path), &out.st) == 0;
  }
  return {};
}

// Resolves a prepared name: each directory must exist (else path not found), matched exactly
// or else ignoring case; the last component likewise, or exactly only when `anyCase` is
// false. A dangling symbolic link resolves to the file that writing through it makes.
Answer LinuxFileSystem::resolve(const std::string& name, Resolved& out, bool anyCase) {
  looked_.name.clear();
  if (const Answer found = findPath(name, out, anyCase); !found.ok() || out.exists) return found;
  return followLinks(out);
}

// The name resolved as the look just before found it, where that look was at this name.
Answer LinuxFileSystem::resolveAgain(const std::string& name, Resolved& out) {
  if (looked_.name.empty() || looked_.name != name) return resolve(name, out);
  looked_.name.clear();
  out = std::move(looked_.found);
  return {};
}

// The entry that a prepared name names, as resolve finds it but for links. The whole name as
// written is tried first, which is one look in the usual case.
Answer LinuxFileSystem::findPath(const std::string& name, Resolved& out, bool anyCase) {
  if (!hostPath(name, workingDirectory_, out.path)) return fail(kPathNotFound, kPathNotFound);
  if (out.path == "/") {  // the root itself
    out.exists = ::stat("/", &out.st) == 0;
    return {};
  }
  if (out.path.back() == '/' || out.path.find("//") != std::string::npos) {
    return fail(kPathNotFound, kPathNotFound);
  }
  out.exists = ::stat(fromWorkingDirectory(out.path), &out.st) == 0;
  if (out.exists) return {};
  const bool missing = errno == ENOENT;
  const std::string host = out.path;  // the look-ups below rewrite out.path
  const std::string directory = out.directory();
  const std::string_view last = std::string_view(host).substr(host.rfind('/') + 1);
  struct stat st {};
  if (missing && ::stat(fromWorkingDirectory(directory), &st) == 0 && S_ISDIR(st.st_mode)) {
    return findEntry(directory, last, anyCase, out, true);
  }

  // Some directory differs in case, or is missing: one component at a time, from the working
  // directory where the name lies below it, whose components are the host's own already.
  std::string at(1, '/');
  std::string_view rest = std::string_view(host).substr(1);
  if (workingPrefix_.size() > 1 && host.starts_with(workingPrefix_)) {
    at.assign(workingPrefix_, 0, workingPrefix_.size() - 1);
    rest = std::string_view(host).substr(workingPrefix_.size());
  }
  for (;;) {
    const std::size_t end = rest.find('/');
    if (end == std::string_view::npos) return findEntry(at, rest, anyCase, out);
    if (const Answer found = findEntry(at, rest.substr(0, end), true, out); !found.ok()) {
      return found;
    }
    if (!out.exists || !S_ISDIR(out.st.st_mode)) return fail(kPathNotFound, kPathNotFound);
    at = out.path;
    rest.remove_prefix(end + 1);
  }
}

// An entry that is a symbolic link: where its target is, at the end of a chain of links,
// which for a missing target is where the kernel makes a file written through the link. Its
// directory must exist, else the path is not found; too many links are a loop, as for the
// kernel.
Answer LinuxFileSystem::followLinks(Resolved& out) {
  int links = 0;
  for (char target[4096];; ++links) {
    const ssize_t got = ::readlink(fromWorkingDirectory(out.path), target, sizeof target);
    if (got <= 0) break;  // no link (any more), or nothing there
    if (links == kMostLinks) return failWith(ELOOP, kAnyCall);
    if (static_cast<std::size_t>(got) == sizeof target) return failWith(ENAMETOOLONG, kAnyCall);
    const std::string_view to(target, static_cast<std::size_t>(got));
    if (to.front() == '/') {
      out.path = to;
    } else {
      const std::size_t slash = out.path.rfind('/');
      out.path.replace(slash + 1, std::string::npos, to);
    }
  }
  if (links == 0) return {};
  struct stat st {};
  if (::stat(fromWorkingDirectory(out.directory()), &st) != 0) {
    return errno == ENOENT ? fail(kPathNotFound, kPathNotFound) : failWith(errno, kAnyCall);
  }
  if (!S_ISDIR(st.st_mode)) return fail(kPathNotFound, kPathNotFound);
  return {};
}

// ---- Opening, making and naming ----------------------------------------------------------------

Answer LinuxFileSystem::open(const std::string& name, Access access, HostEntry& entry) {
  Resolved r;
  if (const Answer resolved = resolve(name, r); !resolved.ok()) return resolved;
  if (!r.exists) {
    looked_ = {name, std::move(r)};  // the create that follows makes it there
    return fail(kFileNotFound, kFileNotFound);
  }
  if (!opensSafely(r.st)) return fail(kAccessDenied, kAccessDenied);
  entry.attributes = access == Access::read ? 0 : attributesOf(fromWorkingDirectory(r.path), r.st);

  const int flags = access == Access::read ? O_RDONLY : access == Access::write ? O_WRONLY : O_RDWR;
  const auto openAs = [&](int as) {
    return retried([&] {
      return ::open(fromWorkingDirectory(r.path), as | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    });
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
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return failWith(error, kAnyCall);
  }
  entry.kind = kindOf(st);
  entry.size = static_cast<std::uint64_t>(st.st_size);
  return {static_cast<std::uint64_t>(fd), kNoError};
}

// A conflicting lock of another process: record locks first, then flock locks.
bool LinuxFileSystem::lockedByOther(Handle handle, bool writing) {
  struct flock probe {};
  probe.l_type = writing ? F_WRLCK : F_RDLCK;
  probe.l_whence = SEEK_SET;
  if (::fcntl(handle, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) return true;
  if (::flock(handle, (writing ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
    ::flock(handle, LOCK_UN);
    return false;
  }
  // Anything but a lock held elsewhere: no lock support, so no conflict.
  return errno == EWOULDBLOCK;
}

Answer LinuxFileSystem::create(const std::string& name, HostEntry& entry) {
  Resolved r;
  if (const Answer resolved = resolve(name, r, false); !resolved.ok()) return resolved;
  entry.kind = HostEntry::Kind::diskFile;
  if (r.exists) {
    if (!opensSafely(r.st)) return fail(kAccessDenied, kAccessDenied);
    entry.kind = kindOf(r.st);
    entry.attributes = attributesOf(fromWorkingDirectory(r.path), r.st);
    entry.size = static_cast<std::uint64_t>(r.st.st_size);
  }
  const int fd = retried([&] {
    return ::open(fromWorkingDirectory(r.path),
                  O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  });
  if (fd < 0) return failWith(errno, kMaking);
  return {static_cast<std::uint64_t>(fd), kNoError};
}

// An unnamed file (O_TMPFILE), or where the file system has none or the kernel links none
// into place, a file of a hidden name of its own. It is named where the name is found, in any
// case, at the end of its links; a name not there is made in its prepared spelling. A file of
// another owner, which a new file could not take the owner of, is written in place.
Answer LinuxFileSystem::createUnnamed(const std::string& name, HostEntry& named) {
  Resolved r;
  if (const Answer resolved = resolveAgain(name, r); !resolved.ok()) return resolved;
  if (r.exists) named.kind = kindOf(r.st);
  if (r.exists && S_ISREG(r.st.st_mode)) {
    if (r.st.st_uid != ::geteuid() && ::geteuid() != 0) return fail(kNotSupported, kNotSupported);
    if (const Answer followed = followLinks(r); !followed.ok()) return followed;
  }
  const std::string directory = r.directory();
  int fd = -1;
  std::string temporary;
  if (!descriptorsUnlinkable_) {
    fd = retried([&] {
      return ::open(fromWorkingDirectory(directory), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    });
    if (fd < 0 && meaningOf(errno, kMakingUnnamed).error != kNotSupported) {
      return failWith(errno, kMaking);
    }
  }
  if (fd < 0) {
    if (const Answer made = makeTemporary(directory, fd, temporary); !made.ok()) return made;
  }
  if (unnamed_.size() <= static_cast<std::size_t>(fd)) unnamed_.resize(fd + 1);
  unnamed_[fd] = {std::move(r.path), std::move(temporary)};
  return {static_cast<std::uint64_t>(fd), kNoError};
}

// A new file ".QDXnnnnnnnn.TMP" in the directory, which no DOS name can name, locked with
// flock for as long as it lives: one that can be locked is what a killed run left, and the
// first file made here by a run removes those. A leftover's remover may unlink the new file
// before the lock is taken; it is made again then.
Answer LinuxFileSystem::makeTemporary(const std::string& directory, int& fd,
                                      std::string& temporary) {
  removeLeftovers(directory);
  for (int attempt = 0;; ++attempt) {
    temporary = temporaryName(directory);
    fd = retried([&] {
      return ::open(fromWorkingDirectory(temporary),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    });
    if (fd < 0) {
      if (errno != EEXIST || attempt == kMostTemporaryNames) return failWith(errno, kMaking);
      continue;
    }
    // Without lock support no leftover is ever taken for one: nothing is removed.
    retried([&] { return ::flock(fd, LOCK_EX); });
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_nlink > 0) return {};
    ::close(fd);
  }
}

// A name of the temporaries' form in the directory, different at every call.
std::string LinuxFileSystem::temporaryName(const std::string& directory) {
  std::uint32_t seed = static_cast<std::uint32_t>(::getpid()) * 2654435761u ^
                       static_cast<std::uint32_t>(std::time(nullptr)) ^ ++temporaries_ * 40503u;
  char leaf[] = ".QDX00000000.TMP";
  for (int i = 0; i < 8; ++i, seed >>= 4)
    leaf[4 + i] = "0123456789ABCDEF"[seed & 0xF];
  return (directory == "/" ? directory : directory + "/") + leaf;
}

// Removes the temporaries that killed runs left in the directory: those that nobody holds
// locked. Once per directory and run; a directory that cannot be listed keeps them.
void LinuxFileSystem::removeLeftovers(const std::string& directory) {
  if (cleanedDirectory_ == directory) return;
  cleanedDirectory_ = directory;
  const int dir = retried(
      [&] { return ::open(fromWorkingDirectory(directory), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (dir < 0) return;
  eachEntry(dir, [&](const dirent64& entry) {
    const std::string_view leaf = entry.d_name;
    if (leaf.size() != 16 || !leaf.starts_with(".QDX") || !leaf.ends_with(".TMP")) return;
    const int fd = ::openat(dir, entry.d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat held {};
    struct stat named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
        ::fstatat(dir, entry.d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
      ::unlinkat(dir, entry.d_name, 0);
    }
    ::close(fd);
  });
  ::close(dir);
}

// Links the descriptor at the path, itself where the process may link it; else through
// /proc, which costs a look-up of the process's own entries there. 0, or -1 with errno.
int LinuxFileSystem::linkDescriptor(int fd, const std::string& path) {
  int linked = ::linkat(fd, "", AT_FDCWD, fromWorkingDirectory(path), AT_EMPTY_PATH);
  if (linked != 0 && errno == ENOENT) {
    constexpr std::string_view kOwnDescriptors = "/proc/self/fd/";
    char link[32];
    kOwnDescriptors.copy(link, kOwnDescriptors.size());
    *std::to_chars(link + kOwnDescriptors.size(), link + sizeof link - 1, fd).ptr = '\0';
    linked = ::linkat(AT_FDCWD, link, AT_FDCWD, fromWorkingDirectory(path), AT_SYMLINK_FOLLOW);
  }
  return linked;
}

// The unnamed file's bytes, position and flags into a file of a hidden name of its own,
// under the same descriptor: for a kernel that links no descriptor into place (before 6.10
// for a process without CAP_DAC_READ_SEARCH, where /proc is missing).
Answer LinuxFileSystem::moveToTemporary(int fd, Unnamed& file) {
  descriptorsUnlinkable_ = true;
  int moved = -1;
  if (const Answer made = makeTemporary(directoryOf(file.path), moved, file.temporary);
      !made.ok()) {
    return made;
  }
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  bool copied = at >= 0 && ::lseek(fd, 0, SEEK_SET) == 0;
  char bytes[4096];
  for (ssize_t got;
       copied && (got = retried([&] { return ::read(fd, bytes, sizeof bytes); })) != 0;) {
    copied = got > 0 && write(static_cast<Handle>(moved), reinterpret_cast<std::uint8_t*>(bytes),
                              static_cast<std::size_t>(got))
                                .value == static_cast<std::uint64_t>(got);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  copied = copied && flags >= 0 && ::lseek(moved, at, SEEK_SET) == at &&
           ::fcntl(moved, F_SETFL, flags & O_APPEND) == 0 && ::dup3(moved, fd, O_CLOEXEC) == fd;
  ::close(moved);
  if (!copied) {
    ::unlink(fromWorkingDirectory(file.temporary));
    file.temporary.clear();
    return fail(kFailedOnDriveFault, kGeneralFailure);
  }
  return {};
}

// What a file that another takes the place of keeps: its permissions, its owner (where the
// process may give it), its DOS attributes. A read-only file is never replaced; one that has
// gone meanwhile leaves nothing to keep.
Answer LinuxFileSystem::keepAttributes(const std::string& path, int fd) {
  struct stat st {};
  if (::stat(fromWorkingDirectory(path), &st) != 0)
    return errno == ENOENT ? Answer{} : failWith(errno, kAnyCall);
  // The attribute record read once: for the read-only test and to be kept.
  unsigned char attributes[256];
  const ssize_t got =
      ::getxattr(fromWorkingDirectory(path), "user.DOSATTRIB", attributes, sizeof attributes);
  // None, none possible there, or the file gone meanwhile: nothing to keep.
  if (got < 0 && errno != ENODATA && errno != ENOTSUP && errno != ERANGE && errno != ENOENT) {
    return failWith(errno, kAnyCall);
  }
  const std::uint32_t dos = got > 0 ? attributesIn(attributes, static_cast<std::size_t>(got)) : 0;
  if (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0 || (dos & kReadOnlyAttribute) != 0) {
    return fail(kAccessDenied, kAccessDenied);
  }
  if (::fchmod(fd, st.st_mode & 07777) != 0) return failWith(errno, kAnyCall);
  struct stat own {};
  if (::fstat(fd, &own) != 0) return failWith(errno, kAnyCall);
  if ((own.st_uid != st.st_uid || own.st_gid != st.st_gid) &&
      ::fchown(fd, st.st_uid, st.st_gid) != 0) {
    return failWith(errno, kAnyCall);
  }
  if (got > 0 &&
      ::fsetxattr(fd, "user.DOSATTRIB", attributes, static_cast<std::size_t>(got), 0) != 0) {
    return failWith(errno, kAnyCall);
  }
  return {};
}

// An unnamed file is linked at its place, or for a replacement at a temporary name first,
// which then is renamed over the file it replaces. A file of a hidden name is linked at its
// place (a link never replaces) or renamed over the file, and its own name goes.
Answer LinuxFileSystem::nameFile(Handle handle, const std::string& /*name*/, bool replace) {
  const int fd = handle;
  Unnamed& file = unnamed_[fd];
  const char* path = fromWorkingDirectory(file.path);
  if (file.temporary.empty()) {
    if (!replace && linkDescriptor(fd, file.path) == 0) {
      discard(handle);
      return {};
    }
    if (replace) {  // locked first, as every temporary is while it lives
      const std::string directory = directoryOf(file.path);
      removeLeftovers(directory);
      retried([&] { return ::flock(fd, LOCK_EX); });
      for (int attempt = 0; file.temporary.empty(); ++attempt) {
        std::string temporary = temporaryName(directory);
        if (linkDescriptor(fd, temporary) == 0) {
          file.temporary = std::move(temporary);
        } else if (errno != EEXIST || attempt == kMostTemporaryNames) {
          break;
        }
      }
    }
    if (file.temporary.empty()) {
      if (errno != ENOENT) return failWith(errno, kMaking | kNaming);
      if (const Answer moved = moveToTemporary(fd, file); !moved.ok()) return moved;
    }
  }
  if (replace) {
    if (const Answer kept = keepAttributes(file.path, fd); !kept.ok()) return kept;
    if (::rename(fromWorkingDirectory(file.temporary), path) != 0)
      return failWith(errno, kMaking | kNaming);
  } else {
    if (::link(fromWorkingDirectory(file.temporary), path) != 0)
      return failWith(errno, kMaking | kNaming);
    // A name left behind by a failure here is a leftover that the next run removes.
    ::unlink(fromWorkingDirectory(file.temporary));
  }
  file = {};
  ::close(fd);
  return {};
}

void LinuxFileSystem::discard(Handle handle) {
  // A name left behind by a failure here is a leftover that the next run removes.
  if (!unnamed_[handle].temporary.empty())
    ::unlink(fromWorkingDirectory(unnamed_[handle].temporary));
  unnamed_[handle] = {};
  ::close(handle);
}

Answer LinuxFileSystem::close(Handle handle) {
  if (::close(handle) != 0) return failWith(errno, kClosing);
  return {};
}

void LinuxFileSystem::appendAtEnd(Handle handle) {
  const int flags = ::fcntl(handle, F_GETFL);
  if (flags >= 0) ::fcntl(handle, F_SETFL, flags | O_APPEND);
}

// ---- Transfers ---------------------------------------------------------------------------------

Answer LinuxFileSystem::read(Handle handle, std::uint8_t* into, std::size_t count) {
  const ssize_t got = retried([&] { return ::read(handle, into, count); });
  if (got < 0) return failWith(errno, kAnyCall);
  return {static_cast<std::uint64_t>(got), kNoError};
}

Answer LinuxFileSystem::write(Handle handle, const std::uint8_t* from, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = retried([&] { return ::write(handle, from + done, count - done); });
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
  if (::fstat(handle, &st) != 0) return failWith(errno, kAnyCall);
  return {static_cast<std::uint64_t>(st.st_size), kNoError};
}

Answer LinuxFileSystem::cut(Handle handle, std::uint64_t at) {
  if (::ftruncate(handle, static_cast<off_t>(at)) != 0) return failWith(errno, kAnyCall);
  return {};
}

Answer LinuxFileSystem::seek(Handle handle, std::int64_t offset, Origin origin) {
  const int whence = origin == Origin::start     ? SEEK_SET
                     : origin == Origin::current ? SEEK_CUR
                                                 : SEEK_END;
  const off_t at = ::lseek(handle, static_cast<off_t>(offset), whence);
  if (at < 0) return failWith(errno, kAnyCall);
  return {static_cast<std::uint64_t>(at), kNoError};
}

// ---- Directory entries -------------------------------------------------------------------------

Answer LinuxFileSystem::findFirst(const std::string& name, std::string& found, HostEntry& entry) {
  Resolved r;
  if (const Answer resolved = resolve(name, r); !resolved.ok()) return resolved;
  if (!r.exists) return fail(kFileNotFound, kFileNotFound);
  entry.kind = kindOf(r.st);
  if (S_ISREG(r.st.st_mode)) entry.attributes = dosAttributes(fromWorkingDirectory(r.path));
  found = r.name();
  return {};
}

// The attributes of a disk file only: the rules ask nothing more of anything else.
Answer LinuxFileSystem::lookUp(const std::string& name, HostEntry& entry) {
  Resolved r;
  if (const Answer resolved = resolve(name, r); !resolved.ok()) return resolved;
  if (!r.exists) return fail(kFileNotFound, kFileNotFound);
  entry.kind = kindOf(r.st);
  if (S_ISREG(r.st.st_mode)) entry.attributes = attributesOf(fromWorkingDirectory(r.path), r.st);
  looked_ = {name, std::move(r)};  // the remove that follows removes it
  return {};
}

// The entry that the look-up of the same name found just before, which spares the search.
Answer LinuxFileSystem::remove(const std::string& name) {
  Resolved r;
  if (const Answer resolved = resolveAgain(name, r); !resolved.ok()) return resolved;
  if (!r.exists) return fail(kFileNotFound, kFileNotFound);
  if (::unlink(fromWorkingDirectory(r.path)) != 0) return failWith(errno, kAnyCall);
  return {};
}

void LinuxFileSystem::pause(std::uint32_t microseconds) {
  timespec wait{static_cast<time_t>(microseconds / 1000000),
                static_cast<long>(microseconds % 1000000) * 1000L};
  retried([&] { return ::nanosleep(&wait, &wait); });
}

}  // namespace quipdex::platform
