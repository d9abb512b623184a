// The system calls of the Linux file back end, each through one entry of this table, so that
// a test can fail any of them: before a call is made, the hook (null in the program) is asked
// with the call's name, and a nonzero answer is the errno that the call fails with, unmade
// (but for a close, which Linux makes whatever it answers).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

namespace quipdex::platform::sys {

inline int (*fault)(const char* call) = nullptr;

// The name of the call that set errno last, as errno is the error it set: a failed call's
// answer names it.
inline const char* failed = "";

// The call, unless the hook fails it: then -1, with the hook's errno.
template <typename Call>
auto made(const char* name, Call call) -> decltype(call()) {
  if (fault != nullptr) {
    if (const int error = fault(name); error != 0) {
      errno = error;
      failed = name;
      return static_cast<decltype(call())>(-1);
    }
  }
  const auto result = call();
  if (result == static_cast<decltype(result)>(-1)) failed = name;
  return result;
}

inline int open(const char* path, int flags, mode_t mode = 0) {
  return made("open", [&] { return ::open(path, flags, mode); });
}
inline int openat(int dir, const char* path, int flags) {
  return made("openat", [&] { return ::openat(dir, path, flags); });
}
// A close that fails has let the descriptor go all the same, as Linux's does.
inline int close(int fd) {
  const int closed = ::close(fd);
  return made("close", [&] { return closed; });
}
inline ssize_t read(int fd, void* into, std::size_t count) {
  return made("read", [&] { return ::read(fd, into, count); });
}
inline ssize_t write(int fd, const void* from, std::size_t count) {
  return made("write", [&] { return ::write(fd, from, count); });
}
inline off_t lseek(int fd, off_t offset, int whence) {
  return made("lseek", [&] { return ::lseek(fd, offset, whence); });
}
inline int fstat(int fd, struct stat* st) {
  return made("fstat", [&] { return ::fstat(fd, st); });
}
inline int stat(const char* path, struct stat* st) {
  return made("stat", [&] { return ::stat(path, st); });
}
inline int lstat(const char* path, struct stat* st) {
  return made("lstat", [&] { return ::lstat(path, st); });
}
inline int fstatat(int dir, const char* path, struct stat* st, int flags) {
  return made("fstatat", [&] { return ::fstatat(dir, path, st, flags); });
}
inline int fstatfs(int fd, struct statfs* fs) {
  return made("fstatfs", [&] { return ::fstatfs(fd, fs); });
}
inline int fcntl(int fd, int command, struct flock* lock) {
  return made("fcntl", [&] { return ::fcntl(fd, command, lock); });
}
inline int fcntl(int fd, int command, const struct flock* lock) {
  return made("fcntl", [&] { return ::fcntl(fd, command, lock); });
}
inline int fcntl(int fd, int command, int argument = 0) {
  return made("fcntl", [&] { return ::fcntl(fd, command, argument); });
}
inline int flock(int fd, int operation) {
  return made("flock", [&] { return ::flock(fd, operation); });
}
inline int ftruncate(int fd, off_t length) {
  return made("ftruncate", [&] { return ::ftruncate(fd, length); });
}
inline ssize_t getxattr(const char* path, const char* name, void* value, std::size_t size) {
  return made("getxattr", [&] { return ::getxattr(path, name, value, size); });
}
inline int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  return made("linkat", [&] { return ::linkat(fromDir, from, toDir, to, flags); });
}
inline int link(const char* from, const char* to) {
  return made("link", [&] { return ::link(from, to); });
}
inline int rename(const char* from, const char* to) {
  return made("rename", [&] { return ::rename(from, to); });
}
inline int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  return made("renameat2", [&] { return ::renameat2(fromDir, from, toDir, to, flags); });
}
inline int unlink(const char* path) {
  return made("unlink", [&] { return ::unlink(path); });
}
inline int unlinkat(int dir, const char* path, int flags) {
  return made("unlinkat", [&] { return ::unlinkat(dir, path, flags); });
}
inline ssize_t getdents64(int dir, void* into, std::size_t size) {
  return made("getdents64", [&] { return ::getdents64(dir, into, size); });
}
inline ssize_t readlinkat(int dir, const char* path, char* into, std::size_t size) {
  return made("readlinkat", [&] { return ::readlinkat(dir, path, into, size); });
}
inline ssize_t getrandom(void* into, std::size_t size, unsigned flags) {
  return made("getrandom", [&] { return ::getrandom(into, size, flags); });
}
// The working directory in a buffer of the C library's, of any size; null with errno.
inline char* getcwd() {
  failed = "getcwd";
  if (fault != nullptr) {
    if (const int error = fault("getcwd"); error != 0) {
      errno = error;
      return nullptr;
    }
  }
  return ::getcwd(nullptr, 0);
}

}  // namespace quipdex::platform::sys
