// The hosts that the conformance table of host_file_system.h runs on, each behind the same
// small fixture: the host's file means, the path to hand it for an entry of a fresh test
// directory, and the test side's own ways to arrange and look at entries there, beside the
// host rather than through it. The in-memory fake runs everywhere; the real host is the one
// the tests are built for.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "platform/host.h"
#include "platform/host_file_system.h"
#include "platform/services.h"
#include "support/host_temp_dir.h"

namespace quipdex::testing {

// A lock that another process holds on a file's bytes.
enum class OtherLock : std::uint8_t {
  exclusive,  // for writing, on the first bytes
  shared,     // for reading, on the first bytes
  whole,      // for writing, on every byte the file can have, the turn's byte among them
};

// What another process holds of a file for as long as it lives: a lock, an open handle.
class Held {
 public:
  virtual ~Held() = default;
};

using Milliseconds = std::chrono::milliseconds;

// ---- The fake --------------------------------------------------------------------------------

// Its test directory is C:\T, the current directory of C:. Another process's lock is a row
// of its fault table for lockedByOther, which every probe finds: a lock for writing.
class FakeHost {
 public:
  // Its failures name no host call: it makes none.
  static constexpr bool kRealHost = false;
  static constexpr const char* kNoDirectoryTurnWithinProcess = nullptr;

  FakeHost() {
    disk_.addDirectory("C:\\T");
    disk_.directories[platform::kDriveC] = "T";
  }

  platform::HostFileSystem& host() { return disk_; }
  std::string directory() const { return "C:/T"; }
  std::string path(const std::string& name) const { return "C:/T/" + name; }
  std::string rootPath() const { return "C:"; }
  std::string workingPath() const { return "C:/T"; }

  void makeFile(const std::string& name, const std::string& bytes) {
    disk_.addFile(dosName(name), bytes);
  }
  void makeDirectory(const std::string& name) {
    disk_.addDirectory(dosName(name));
    directories_.push_back(name);
  }
  std::string bytesOf(const std::string& name) const { return disk_.contents(dosName(name)); }
  bool exists(const std::string& name) const { return disk_.exists(dosName(name)); }
  // The names of the entries in the test directory, hidden ones too: its files, and those of
  // the directories made there that are still there (the host makes none).
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    const std::string inside = path("");
    for (const auto& [file, data] : disk_.everything()) {
      if (file.starts_with(inside) && file.find('/', inside.size()) == std::string::npos) {
        names.push_back(file.substr(inside.size()));
      }
    }
    for (const std::string& directory : directories_) {
      if (directory.find('/') == std::string::npos && exists(directory)) names.push_back(directory);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Sets the DOS attribute bits; false where the test side cannot.
  bool setAttributes(const std::string& name, std::uint8_t bits) {
    disk_.setAttributes(dosName(name), bits);
    return true;
  }
  // The path of an entry that is neither a disk file nor a directory; empty where there is none.
  std::string otherKindPath() { return {}; }
  static const char* noOtherKind() { return "the fake has disk files and directories only"; }

  // Why the test side cannot hold such a lock; null where it can.
  static const char* cannotLock(OtherLock kind) {
    return kind == OtherLock::exclusive
               ? nullptr
               : "another process's lock on the fake is a fault row of lockedByOther, which "
                 "every probe finds and no turn meets: a lock of some bytes for writing";
  }
  std::unique_ptr<Held> lock(const std::string& /*name*/, OtherLock /*kind*/) {
    return std::make_unique<FaultRow>(disk_);
  }
  // The fake has no other process whose handle could keep a file.
  std::unique_ptr<Held> holdOpen(const std::string& /*name*/) { return std::make_unique<Held>(); }

  // The fake's time passes only as its calls note it: a turn's wait is noted, not waited.
  void expectWaited(std::uint32_t milliseconds, Milliseconds /*elapsed*/) const {
    ASSERT_FALSE(disk_.turnWaits.empty());
    EXPECT_EQ(disk_.turnWaits.back(), milliseconds);
  }

 private:
  class FaultRow final : public Held {
   public:
    explicit FaultRow(platform::FakeFileSystem& disk) : disk_(disk) {
      disk_.fail(platform::FakeFileSystem::Call::lockedByOther, platform::kAccessDenied,
                 platform::kLockViolation);
    }
    ~FaultRow() override {
      std::erase_if(disk_.faults, [](const platform::FakeFileSystem::Fault& row) {
        return row.call == platform::FakeFileSystem::Call::lockedByOther;
      });
    }

   private:
    platform::FakeFileSystem& disk_;
  };

  static std::string dosName(const std::string& name) { return "C:\\T\\" + name; }

  platform::FakeFileSystem disk_;
  std::vector<std::string> directories_;  // made by the test side
};

// ---- The real host -----------------------------------------------------------------------------

// Its test directory is a fresh HostTempDir; the host is made after it and goes before it,
// so that every handle it still has is closed before the directory is removed.
class RealHostBase {
 public:
  static constexpr bool kRealHost = true;

  platform::HostFileSystem& host() { return *host_; }

  void makeFile(const std::string& name, const std::string& bytes) { dir_.write(name, bytes); }
  void makeDirectory(const std::string& name) {
    std::filesystem::create_directory(dir_.path() / name);
  }
  std::string bytesOf(const std::string& name) const { return dir_.read(name); }
  bool exists(const std::string& name) const { return dir_.exists(name); }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 protected:
  HostTempDir dir_;
  std::unique_ptr<platform::HostFileSystem> host_ = platform::makeHostFileSystem();
};

#if defined(_WIN32)

// Handed prepared names: the DOS name of the test directory, in capitals. Another process's
// lock or open handle is a handle of the test side's own, which Windows checks as another
// process's: share modes and byte-range locks are a handle's.
class WindowsHost final : public RealHostBase {
 public:
  static constexpr const char* kNoDirectoryTurnWithinProcess =
      "the directory's turn is a mutex, which the thread that owns it has again at once";

  std::string directory() const {
    std::string name = dir_.dosName("X");
    if (name.empty()) return {};
    name.resize(name.size() - 2);
    for (char& c : name) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return name;
  }
  std::string path(const std::string& name) const {
    std::string joined = directory() + "\\" + name;
    std::replace(joined.begin(), joined.end(), '/', '\\');
    return joined;
  }
  // Not asked of a host that finds any spelling itself.
  std::string rootPath() const { return {}; }
  std::string workingPath() const { return {}; }

  bool setAttributes(const std::string& name, std::uint8_t bits) {
    // The DOS bits are the host's own.
    return SetFileAttributesW((dir_.path() / name).c_str(),
                              bits == 0 ? FILE_ATTRIBUTE_NORMAL : DWORD{bits}) != 0;
  }
  // A device name, in any directory.
  std::string otherKindPath() { return path("NUL"); }
  static const char* noOtherKind() { return nullptr; }

  static const char* cannotLock(OtherLock) { return nullptr; }
  std::unique_ptr<Held> lock(const std::string& name, OtherLock kind) {
    auto held = std::make_unique<Handle>(dir_.path() / name);
    OVERLAPPED from{};
    const DWORD flags =
        LOCKFILE_FAIL_IMMEDIATELY | (kind == OtherLock::shared ? 0 : LOCKFILE_EXCLUSIVE_LOCK);
    const DWORD low = kind == OtherLock::whole ? MAXDWORD : 4;
    const DWORD high = kind == OtherLock::whole ? MAXDWORD : 0;
    if (held->handle == INVALID_HANDLE_VALUE ||
        !LockFileEx(held->handle, flags, 0, low, high, &from)) {
      ADD_FAILURE() << "the test side's lock of " << name << ": error " << GetLastError();
    }
    return held;
  }
  std::unique_ptr<Held> holdOpen(const std::string& name) {
    auto held = std::make_unique<Handle>(dir_.path() / name);
    if (held->handle == INVALID_HANDLE_VALUE) {
      ADD_FAILURE() << "the test side's open of " << name << ": error " << GetLastError();
    }
    return held;
  }

  // The host counts a wait by GetTickCount64, whose count moves by the system timer's ticks,
  // up to 16 ms apart.
  void expectWaited(std::uint32_t milliseconds, Milliseconds elapsed) const {
    EXPECT_GE(elapsed + Milliseconds(16), Milliseconds(milliseconds));
    EXPECT_LT(elapsed, Milliseconds(milliseconds) + Milliseconds(3000));
  }

 private:
  // A handle that shares everything, deletion included, so that it keeps nobody out.
  struct Handle final : Held {
    explicit Handle(const std::filesystem::path& file)
        : handle(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~Handle() override {
      if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    HANDLE handle;
  };
};

using RealHost = WindowsHost;

#else

// Handed host paths: the test directory's absolute path, components joined with "/".
// Another process's lock is an open-file-description lock through a descriptor of the test
// side's own, which Linux checks as another process's: such a lock belongs to its open file.
class LinuxHost final : public RealHostBase {
 public:
  static constexpr const char* kNoDirectoryTurnWithinProcess = nullptr;

  std::string directory() const { return dir_.path().string(); }
  std::string path(const std::string& name) const { return directory() + "/" + name; }
  std::string rootPath() const { return "/"; }
  // The working directory as the kernel spells it, which is the test directory.
  std::string workingPath() const { return std::filesystem::current_path().string(); }

  // Read-only is the owner-write bit; hidden and system are user.DOSATTRIB's, set first, as
  // setting it needs write permission.
  bool setAttributes(const std::string& name, std::uint8_t bits) {
    const std::filesystem::path file = dir_.path() / name;
    if (const unsigned rest = bits & ~platform::kReadOnlyAttribute; rest != 0) {
      char text[8];
      const int length = std::snprintf(text, sizeof text, "0x%X", rest);
      if (::setxattr(file.c_str(), "user.DOSATTRIB", text, static_cast<std::size_t>(length), 0) !=
          0) {
        EXPECT_TRUE(errno == ENOTSUP || errno == EOPNOTSUPP) << "setxattr: " << errno;
        return false;
      }
    }
    if ((bits & platform::kReadOnlyAttribute) != 0) {
      std::filesystem::permissions(file, std::filesystem::perms(0444));
    }
    return true;
  }
  // A FIFO, which a look or an open that waited for a writer would hang on.
  std::string otherKindPath() {
    const std::string fifo = path("PIPE");
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0666), 0) << "mkfifo: " << errno;
    return fifo;
  }
  static const char* noOtherKind() { return nullptr; }

  static const char* cannotLock(OtherLock) { return nullptr; }
  std::unique_ptr<Held> lock(const std::string& name, OtherLock kind) {
    auto held = std::make_unique<Descriptor>(path(name));
    struct flock lock {};
    lock.l_type = kind == OtherLock::shared ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = kind == OtherLock::whole ? 0 : 4;  // 0: to the end, however far it grows
    if (held->fd < 0 || ::fcntl(held->fd, F_OFD_SETLK, &lock) != 0) {
      ADD_FAILURE() << "the test side's lock of " << name << ": errno " << errno;
    }
    return held;
  }
  std::unique_ptr<Held> holdOpen(const std::string& name) {
    auto held = std::make_unique<Descriptor>(path(name));
    if (held->fd < 0) ADD_FAILURE() << "the test side's open of " << name << ": errno " << errno;
    return held;
  }

  // The host counts a wait on the monotonic clock, the steady clock's.
  void expectWaited(std::uint32_t milliseconds, Milliseconds elapsed) const {
    EXPECT_GE(elapsed, Milliseconds(milliseconds));
    EXPECT_LT(elapsed, Milliseconds(milliseconds) + Milliseconds(3000));
  }

 private:
  struct Descriptor final : Held {
    explicit Descriptor(const std::string& file) : fd(::open(file.c_str(), O_RDWR | O_CLOEXEC)) {}
    ~Descriptor() override {
      if (fd >= 0) ::close(fd);
    }
    int fd;
  };
};

using RealHost = LinuxHost;

#endif

}  // namespace quipdex::testing
