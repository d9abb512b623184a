// The file layer on the real Linux back end, in a fresh temporary directory, where it goes
// beyond what every disk shares (file_services_test.cpp): new files out of sight until their
// contents, names in any case, attributes from the owner-write bit and user.DOSATTRIB, locks
// of other processes, the entries that are no regular files, and a disk that is full or
// write-protected.
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "files/file_layer.h"
#include "platform/host_file_system.h"
#include "support/error_of.h"
#include "support/file_modes.h"
#include "support/forwarding_host.h"
#include "support/host_temp_dir.h"

namespace quipdex {
namespace {

using quipdex::testing::errorOf;
using quipdex::testing::kModes;
using quipdex::testing::modeName;

class LinuxFilesTest : public ::testing::Test {
 protected:
  // The error number of an open in that mode, 0 when it opened (and it is closed again).
  int openError(const std::string& name, FileMode mode) {
    const int error = errorOf([&] { files.openFile(name, 1, mode); });
    files.closeAllFiles();
    return error;
  }

  // Sets user.DOSATTRIB; false when the file system has no user extended attributes.
  bool setDosAttrib(const std::string& name, const std::string& value) {
    const std::string path = (dir.path() / name).string();
    if (::setxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) == 0) {
      return true;
    }
    EXPECT_TRUE(errno == ENOTSUP || errno == EOPNOTSUPP) << "setxattr: " << std::strerror(errno);
    return false;
  }

  std::string readAll(const std::string& name) {
    files.openFile(name, 1, FileMode::read);
    std::string all;
    while (!files.atEnd(1))
      all += files.readLine(1) + "|";
    files.closeAllFiles();
    return all;
  }

  testing::HostTempDir dir;
  testing::HostDos host;
  FileLayer files{host};
};

// ---- New files -----------------------------------------------------------------------------

bool hasUnnamedFiles(const testing::HostTempDir& dir) {
  const int probe = ::open(dir.path().c_str(), O_TMPFILE | O_RDWR, 0600);
  if (probe < 0) return false;
  ::close(probe);
  return true;
}

// A new file is made unnamed and gets its name at the close, with its contents: nobody meets
// it empty.
TEST_F(LinuxFilesTest, NewFilesAppearOnlyWithTheirContents) {
  if (!hasUnnamedFiles(dir)) GTEST_SKIP() << "the file system has no unnamed files";
  files.openFile("NEW.LIN", 1, FileMode::write);
  files.writeLine(1, "7");
  EXPECT_FALSE(dir.exists("NEW.LIN")) << "visible before its contents";
  files.closeAllFiles();
  EXPECT_EQ(dir.read("NEW.LIN"), "7\r\n");
}

// ---- Names in any case ---------------------------------------------------------------------

TEST_F(LinuxFilesTest, CreatedFilesHaveTheCapitalSpellingOnly) {
  files.openFile("n1.out", 1, FileMode::write);
  files.writeLine(1, "reply");
  files.closeAllFiles();
  EXPECT_TRUE(dir.exists("N1.OUT"));
  EXPECT_FALSE(dir.exists("n1.out"));
}

TEST_F(LinuxFilesTest, LowerCaseFilesOnDiskAreFound) {
  dir.write("q.txt", "saying\r\n");
  std::filesystem::create_directory(dir.path() / "sub");
  dir.write("sub/inner.txt", "inner\r\n");
  EXPECT_EQ(readAll("Q.TXT"), "saying|");
  EXPECT_EQ(readAll("SUB\\INNER.TXT"), "inner|");
  EXPECT_EQ(files.findFile("Q.TXT"), "Q.TXT");
  EXPECT_EQ(files.findFile("sub/inner.txt"), "INNER.TXT");

  // Writing goes into the file that is there, under its own name.
  files.openFile("Q.TXT", 1, FileMode::write);
  files.writeLine(1, "new");
  files.closeAllFiles();
  EXPECT_EQ(dir.read("q.txt"), "new\r\n");
  EXPECT_FALSE(dir.exists("Q.TXT"));

  files.deleteFile("Q.TXT");
  EXPECT_FALSE(dir.exists("q.txt"));
  EXPECT_EQ(files.findFile("Q.TXT"), "");
}

TEST_F(LinuxFilesTest, FirstInByteOrderAmongCaseVariants) {
  dir.write("ab.TXT", "third\r\n");
  dir.write("aB.txt", "second\r\n");
  dir.write("Ab.txt", "first\r\n");
  EXPECT_EQ(readAll("AB.TXT"), "first|");
  EXPECT_EQ(files.findFile("ab.txt"), "AB.TXT");
  files.deleteFile("AB.TXT");
  EXPECT_FALSE(dir.exists("Ab.txt"));
  EXPECT_EQ(readAll("AB.TXT"), "second|");
}

TEST_F(LinuxFilesTest, AbsoluteName) {
  const std::string name = dir.dosName("ABS.TXT");
  if (name.empty()) GTEST_SKIP() << "the temporary directory has no DOS name: " << dir.path();
  dir.write("abs.txt", "absolute\r\n");
  EXPECT_EQ(readAll(name), "absolute|");
  EXPECT_EQ(files.findFile(name), "ABS.TXT");
}

// The back end hands the kernel paths relative to the working directory where it can. Names
// inside it, above it, in a sibling whose name starts with its name, and with the root as the
// working directory all land where their absolute names do.
TEST_F(LinuxFilesTest, NamesInsideAndOutsideTheWorkingDirectory) {
  const std::string inside = dir.dosName("IN.TXT");
  if (inside.empty() || dir.path().filename().string().size() > 7) {
    GTEST_SKIP() << "the temporary directory has no short DOS name: " << dir.path();
  }
  const std::string here = inside.substr(0, inside.rfind('\\'));  // C:\...\QAB12CD
  const std::filesystem::path sibling = dir.path().string() + "9";
  std::filesystem::create_directory(sibling);
  testing::HostTempDir::writeFile(sibling / "OUT.TXT", "sibling\r\n");
  std::filesystem::create_directory(dir.path() / "SUB");
  dir.write("SUB/DEEP.TXT", "deep\r\n");
  dir.write("IN.TXT", "in\r\n");

  EXPECT_EQ(readAll("IN.TXT"), "in|");
  EXPECT_EQ(readAll(inside), "in|");
  EXPECT_EQ(readAll("SUB\\DEEP.TXT"), "deep|");
  EXPECT_EQ(readAll(here + "9\\OUT.TXT"), "sibling|");
  EXPECT_EQ(files.findFile(here + "9\\OUT.TXT"), "OUT.TXT");
  files.openFile(here + "9\\NEW.TXT", 1, FileMode::write);
  files.writeLine(1, "made");
  files.closeAllFiles();
  EXPECT_EQ(testing::HostTempDir::readFile(sibling / "NEW.TXT"), "made\r\n");
  EXPECT_FALSE(dir.exists("NEW.TXT"));
  files.deleteFile(here + "9\\OUT.TXT");
  EXPECT_FALSE(std::filesystem::exists(sibling / "OUT.TXT"));

  // From the working directory SUB: its parent is outside it.
  std::filesystem::current_path(dir.path() / "SUB");
  {
    testing::HostDos inSub;
    FileLayer subFiles(inSub);
    subFiles.openFile("..\\IN.TXT", 1, FileMode::read);
    EXPECT_EQ(subFiles.readLine(1), "in");
    subFiles.closeAllFiles();
    subFiles.openFile("UP.TXT", 1, FileMode::write);
    subFiles.closeAllFiles();
    EXPECT_TRUE(dir.exists("SUB/UP.TXT"));
  }
  // From the root: every name is inside the working directory.
  std::filesystem::current_path("/");
  {
    testing::HostDos atRoot;
    FileLayer rootFiles(atRoot);
    rootFiles.openFile(inside.substr(3), 1, FileMode::read);
    EXPECT_EQ(rootFiles.readLine(1), "in");
    rootFiles.closeAllFiles();
    EXPECT_EQ(rootFiles.findFile(here.substr(3) + "\\SUB\\DEEP.TXT"), "DEEP.TXT");
  }
  std::filesystem::current_path(dir.path());
  std::filesystem::remove_all(sibling);
}

// ---- Attributes ----------------------------------------------------------------------------

TEST_F(LinuxFilesTest, ReadOnlyByAttributeRefusesWritingAndDeletion) {
  dir.write("RO.TXT", "kept\r\n");
  if (!setDosAttrib("RO.TXT", "0x1")) GTEST_SKIP() << "no user extended attributes here";
  EXPECT_EQ(openError("RO.TXT", FileMode::read), 0);
  EXPECT_EQ(openError("RO.TXT", FileMode::write), 75);
  EXPECT_EQ(openError("RO.TXT", FileMode::append), 75);
  EXPECT_EQ(errorOf([&] { files.deleteFile("RO.TXT"); }), 75);
  EXPECT_EQ(dir.read("RO.TXT"), "kept\r\n");
}

TEST_F(LinuxFilesTest, HiddenAndSystemFilesAreNotFoundButOpen) {
  struct Case {
    const char* name;
    std::string value;
    bool visible;
  };
  const Case cases[] = {
      {"HID.TXT", "0x2", false},       {"HIDNUL.TXT", std::string("0x2\0", 4), false},
      {"SYS.TXT", "0x4", false},       {"HIDARC.TXT", "0x22", false},
      {"ARC.TXT", "0x20", true},       {"OTHER.TXT", "0x10", true},  // only the four DOS bits count
      {"GARBAGE.TXT", "hidden", true}, {"BADHEX.TXT", "0x2g", true},
      {"BARE.TXT", "0x", true},
  };
  for (const Case& c : cases) {
    dir.write(c.name, "line\r\n");
    if (!setDosAttrib(c.name, c.value)) GTEST_SKIP() << "no user extended attributes here";
    EXPECT_EQ(files.findFile(c.name), c.visible ? c.name : "") << c.name;
    EXPECT_EQ(readAll(c.name), "line|") << c.name;
    EXPECT_EQ(errorOf([&] { files.deleteFile(c.name); }), c.visible ? 0 : 53) << c.name;
    EXPECT_EQ(dir.exists(c.name), !c.visible) << c.name;
  }
}

// The binary form: a NUL-ended hex string, the version at the next even offset, the level,
// then the info block at the next multiple of 4.
std::string binaryDosAttrib(const std::string& hex, std::uint16_t version,
                            std::initializer_list<std::uint32_t> fields) {
  std::string b = hex + '\0';
  if (b.size() % 2 != 0) b += '\0';
  const auto put16 = [&](std::uint16_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8);
  };
  put16(version);
  put16(version);  // the level
  while (b.size() % 4 != 0)
    b += '\0';
  for (std::uint32_t v : fields) {
    for (int i = 0; i < 4; ++i)
      b += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  b += std::string(16, '\0');  // time stamps and the like
  return b;
}

TEST_F(LinuxFilesTest, BinaryDosAttrib) {
  struct Case {
    const char* name;
    std::string value;
    bool hidden;
    bool readOnly;
  };
  // The hex strings deliberately disagree with the info block: the block decides.
  const Case cases[] = {
      {"V1.TXT", binaryDosAttrib("0x0", 1, {0x02}), true, false},
      {"V1EMPTY.TXT", binaryDosAttrib("", 1, {0x02}), true, false},
      {"V1ODD.TXT", binaryDosAttrib("0x20", 1, {0x01}), false, true},
      {"V1ARC.TXT", binaryDosAttrib("0x2", 1, {0x20}), false, false},
      {"V2.TXT", binaryDosAttrib("0x0", 2, {0x00, 0x02}), true, false},
      {"V3VALID.TXT", binaryDosAttrib("0x0", 3, {0x01, 0x02}), true, false},
      {"V3RO.TXT", binaryDosAttrib("0x22", 3, {0x0F, 0x01}), false, true},
      {"V3NOFLAG.TXT", binaryDosAttrib("0x2", 3, {0x00, 0x03}), false, false},
      {"V4VALID.TXT", binaryDosAttrib("0x0", 4, {0x01, 0x04}), true, false},
      {"V5NOFLAG.TXT", binaryDosAttrib("0x0", 5, {0x02, 0x02}), false, false},
      {"V6.TXT", binaryDosAttrib("0x0", 6, {0x01, 0x02}), false, false},
      {"SHORT.TXT", binaryDosAttrib("0x0", 3, {}).substr(0, 10), false, false},
  };
  for (const Case& c : cases) {
    dir.write(c.name, "line\r\n");
    if (!setDosAttrib(c.name, c.value)) GTEST_SKIP() << "no user extended attributes here";
    EXPECT_EQ(files.findFile(c.name), c.hidden ? "" : c.name) << c.name;
    EXPECT_EQ(openError(c.name, FileMode::read), 0) << c.name;
    EXPECT_EQ(openError(c.name, FileMode::write), c.readOnly ? 75 : 0) << c.name;
  }
}

// ---- Locks of other processes --------------------------------------------------------------

enum class LockKind { recordWrite, recordRead, recordRange, ofdWrite, ofdRead, flockEx, flockSh };

// A child process that holds a lock on a file until it is let go.
class LockHolder {
 public:
  LockHolder(const std::filesystem::path& path, LockKind kind) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(release_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release_[1]);
      const bool reading = kind == LockKind::recordRead || kind == LockKind::ofdRead;
      const int fd = ::open(path.c_str(), reading ? O_RDONLY : O_RDWR);
      bool ok = fd >= 0;
      struct flock lock {};
      lock.l_whence = SEEK_SET;
      lock.l_type = reading ? F_RDLCK : F_WRLCK;
      switch (kind) {
        case LockKind::recordWrite:
        case LockKind::recordRead:
          ok = ok && ::fcntl(fd, F_SETLK, &lock) == 0;
          break;
        case LockKind::recordRange:
          lock.l_start = 2;
          lock.l_len = 3;
          ok = ok && ::fcntl(fd, F_SETLK, &lock) == 0;
          break;
        case LockKind::ofdWrite:
        case LockKind::ofdRead:
          ok = ok && ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
          break;
        case LockKind::flockEx:
          ok = ok && ::flock(fd, LOCK_EX) == 0;
          break;
        case LockKind::flockSh:
          ok = ok && ::flock(fd, LOCK_SH) == 0;
          break;
      }
      const char answer = ok ? '1' : '0';
      if (::write(ready[1], &answer, 1) != 1) ::_exit(2);
      char ignored;
      while (::read(release_[0], &ignored, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release_[0]);
    char answer = '0';
    held_ = pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == '1';
    ::close(ready[0]);
  }
  ~LockHolder() { letGo(); }

  bool held() const { return held_; }

  void letGo() {
    if (pid_ <= 0) return;
    ::close(release_[1]);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_[2] = {-1, -1};
  bool held_ = false;
};

TEST_F(LinuxFilesTest, LockOfAnotherProcessGives70) {
  struct Case {
    const char* what;
    LockKind kind;
    int read, write, append;
  };
  const Case cases[] = {
      {"record write lock", LockKind::recordWrite, 70, 70, 70},
      {"record read lock", LockKind::recordRead, 0, 70, 70},
      {"record lock on a few bytes", LockKind::recordRange, 70, 70, 70},
      {"open-file write lock", LockKind::ofdWrite, 70, 70, 70},
      {"open-file read lock", LockKind::ofdRead, 0, 70, 70},
      {"exclusive flock", LockKind::flockEx, 70, 70, 70},
      {"shared flock", LockKind::flockSh, 0, 70, 70},
  };
  for (const Case& c : cases) {
    dir.write("LOCKED.TXT", "locked\r\n");
    {
      LockHolder holder(dir.path() / "LOCKED.TXT", c.kind);
      ASSERT_TRUE(holder.held()) << c.what;
      EXPECT_EQ(openError("LOCKED.TXT", FileMode::read), c.read) << c.what;
      EXPECT_EQ(openError("LOCKED.TXT", FileMode::write), c.write) << c.what;
      EXPECT_EQ(openError("LOCKED.TXT", FileMode::append), c.append) << c.what;
    }
    EXPECT_EQ(dir.read("LOCKED.TXT"), "locked\r\n") << c.what << ": refused opens change nothing";
    for (FileMode mode : {FileMode::read, FileMode::append}) {
      EXPECT_EQ(openError("LOCKED.TXT", mode), 0) << c.what << ", let go, " << modeName(mode);
    }
  }
}

// Another run's lock holds for a moment only (its own probe): a lock let go a few
// milliseconds later is waited for, whichever kind it is.
// Another process's lock that goes while the run waits is waited out: the holder lets go at the
// run's first pause, so the lock is found by the first probe and gone by the next.
TEST_F(LinuxFilesTest, LockOfAMomentIsWaitedFor) {
  dir.write("BRIEF.TXT", "brief\r\n");
  for (const LockKind kind : {LockKind::recordWrite, LockKind::ofdWrite, LockKind::flockEx}) {
    for (FileMode mode : kModes) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(kind) << ", " << modeName(mode));
      LockHolder holder(dir.path() / "BRIEF.TXT", kind);
      ASSERT_TRUE(holder.held());
      struct LettingGo final : testing::ForwardingHost {
        using ForwardingHost::ForwardingHost;
        void pause(std::uint32_t) override {
          ++pauses;
          holder->letGo();
        }
        LockHolder* holder = nullptr;
        int pauses = 0;
      } host{this->host.backEnd};
      host.holder = &holder;
      platform::DosFileRules dos(host);
      FileLayer waiting(dos);
      EXPECT_EQ(errorOf([&] {
                  waiting.openFile("BRIEF.TXT", 1, mode);
                  waiting.closeAllFiles();
                }),
                0);
      EXPECT_EQ(host.pauses, 1);
    }
  }
}

// ---- The rotation's turn -------------------------------------------------------------------

// The turn of a file as another run holds it: a lock of the turn's byte through a descriptor of
// its own, held until letGo. Through that descriptor it rewrites the file in its turn.
class TurnHolder {
 public:
  explicit TurnHolder(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    struct flock turn = turnByte(F_WRLCK);
    held_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &turn) == 0;
  }
  ~TurnHolder() { letGo(); }
  TurnHolder(const TurnHolder&) = delete;
  TurnHolder& operator=(const TurnHolder&) = delete;

  bool held() const { return held_; }
  bool rewrite(const std::string& bytes) {
    return ::pwrite(fd_, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
           ::ftruncate(fd_, static_cast<off_t>(bytes.size())) == 0;
  }
  void letGo() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // Whether another descriptor holds the turn of the file that the path names now.
  static bool heldElsewhere(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock probe = turnByte(F_WRLCK);
    const bool held = fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    if (fd >= 0) ::close(fd);
    return held;
  }

 private:
  static struct flock turnByte(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(platform::kTurnByte);
    lock.l_len = 1;
    return lock;
  }

  int fd_ = -1;
  bool held_ = false;
};

// Another program puts a new position file in place (a rename over the old one) while a run
// holds its turn, and a run that comes after it takes the turn of the new file. The first run's
// read then waits for that turn too, and it reads and rewrites what the other run left: the
// two never read and rewrite one file at the same time.
TEST_F(LinuxFilesTest, TheTurnGoesWithAPositionFileRenamedIntoPlace) {
  struct Case {
    FileMode mode;
    const char* reads;  // what the run reads
    const char* after;  // the position file once both runs went
  };
  const Case cases[] = {
      {FileMode::read, "10001", "10001\r\n"},
      {FileMode::write, "10001", "2\r\n"},  // read, then rewritten, as a delivery does
  };
  const std::filesystem::path position = dir.path() / "QUIPDEX.LIN";
  for (const Case& c : cases) {
    SCOPED_TRACE(modeName(c.mode));
    dir.write("QUIPDEX.LIN", "12344\r\n");
    files.takeTurn("QUIPDEX.LIN");
    if (!TurnHolder::heldElsewhere(position)) GTEST_SKIP() << "the file system takes no locks";
    dir.write("SIDE.TMP", "10000\r\n");
    std::filesystem::rename(dir.path() / "SIDE.TMP", position);
    TurnHolder other(position);
    ASSERT_TRUE(other.held());

    std::string got;
    int error = -1;
    std::thread run([&] {
      error = errorOf([&] {
        files.openFile("QUIPDEX.LIN", 1, FileMode::read);
        got = files.readLine(1);
        files.closeAllFiles();
        if (c.mode == FileMode::write) {
          files.openFile("QUIPDEX.LIN", 1, FileMode::write);
          files.writeLine(1, "2");
          files.closeAllFiles();
        }
      });
    });
    // Long enough for a run that does not wait to be done.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(other.rewrite("10001\r\n"));
    other.letGo();
    run.join();
    files.endTurn();
    EXPECT_EQ(error, 0);
    EXPECT_EQ(got, c.reads);
    EXPECT_EQ(dir.read("QUIPDEX.LIN"), c.after);
    EXPECT_FALSE(TurnHolder::heldElsewhere(position)) << "the turn is given back";
  }
}

// ---- Paths and entries that are no regular files -------------------------------------------

TEST_F(LinuxFilesTest, FifoDirectoryAndDeviceAreRefusedAndNotFound) {
  ASSERT_EQ(::mkfifo((dir.path() / "PIPE.TXT").c_str(), 0666), 0);
  std::filesystem::create_directory(dir.path() / "SUB");
  const std::string device = "C:\\DEV\\NULL";
  for (const std::string name : {"PIPE.TXT", "SUB", "C:\\DEV\\NULL"}) {
    for (FileMode mode : kModes) {
      EXPECT_EQ(openError(name, mode), 75) << name << ", " << modeName(mode);
    }
    EXPECT_EQ(files.findFile(name), "") << name;
    EXPECT_EQ(errorOf([&] { files.deleteFile(name); }), 53) << name;
  }
  EXPECT_TRUE(dir.exists("PIPE.TXT"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "SUB"));
}

TEST_F(LinuxFilesTest, SymbolicLinksAreFollowed) {
  dir.write("target.txt", "through the link\r\n");
  std::filesystem::create_symlink("target.txt", dir.path() / "LINK.TXT");
  std::filesystem::create_symlink("nowhere.txt", dir.path() / "DANGLE.TXT");
  EXPECT_EQ(readAll("LINK.TXT"), "through the link|");
  EXPECT_EQ(files.findFile("link.txt"), "LINK.TXT");
  files.openFile("LINK.TXT", 1, FileMode::write);
  files.writeLine(1, "written");
  files.closeAllFiles();
  EXPECT_EQ(dir.read("target.txt"), "written\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "LINK.TXT"));

  EXPECT_EQ(openError("DANGLE.TXT", FileMode::read), 53);
  EXPECT_EQ(files.findFile("DANGLE.TXT"), "");
  EXPECT_EQ(errorOf([&] { files.deleteFile("DANGLE.TXT"); }), 53);

  // A new file is never made through a link: a dangling link of its name is replaced by the
  // file, which appears only with its contents, and what the link named is not made.
  for (FileMode mode : {FileMode::write, FileMode::append}) {
    std::filesystem::remove(dir.path() / "DANGLE.TXT");
    std::filesystem::create_symlink("nowhere.txt", dir.path() / "DANGLE.TXT");
    files.openFile("DANGLE.TXT", 1, mode);
    files.writeLine(1, "made");
    if (hasUnnamedFiles(dir)) {
      EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "DANGLE.TXT"))
          << "replaced before its contents, " << modeName(mode);
    }
    EXPECT_EQ(errorOf([&] { files.closeAllFiles(); }), 0) << modeName(mode);
    EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "DANGLE.TXT")) << modeName(mode);
    EXPECT_EQ(dir.read("DANGLE.TXT"), "made\r\n") << modeName(mode);
    EXPECT_FALSE(dir.exists("nowhere.txt")) << modeName(mode);
  }

  // A dangling link whose target's directory is missing: nothing to read, and the link goes
  // for a new file as any dangling link does.
  std::filesystem::create_symlink("nodir/nowhere.txt", dir.path() / "NODIR.TXT");
  EXPECT_EQ(openError("NODIR.TXT", FileMode::read), 53);
  EXPECT_EQ(files.findFile("NODIR.TXT"), "");
  EXPECT_EQ(errorOf([&] { files.deleteFile("NODIR.TXT"); }), 53);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "NODIR.TXT"));
  EXPECT_EQ(openError("NODIR.TXT", FileMode::write), 0);
  EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "NODIR.TXT"));
  EXPECT_FALSE(dir.exists("nodir"));
}

// A file rewritten in write mode is written in place: it stays the same file, with its
// permissions, owner, DOS attributes and hard links, and the link of the process's user that
// names it stays a link. Nothing else is left in either directory.
TEST_F(LinuxFilesTest, ARewrittenFileStaysTheSameFile) {
  std::filesystem::create_directory(dir.path() / "real");
  dir.write("real/target.lin", "12344\r\n");
  const std::filesystem::path target = dir.path() / "real/target.lin";
  std::filesystem::permissions(target, std::filesystem::perms(0640));
  std::filesystem::create_symlink("real/target.lin", dir.path() / "P.LIN");
  std::filesystem::create_hard_link(target, dir.path() / "real/second.lin");
  const bool attributes = setDosAttrib("real/target.lin", "0x2");
  const bool chowned = ::geteuid() == 0 && ::chown(target.c_str(), 65534, 65534) == 0;
  struct stat before {};
  ASSERT_EQ(::stat(target.c_str(), &before), 0);
  files.openFile("P.LIN", 1, FileMode::write);
  files.writeLine(1, "7");
  files.closeAllFiles();

  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "P.LIN"));
  EXPECT_EQ(dir.read("real/target.lin"), "7\r\n");
  EXPECT_EQ(dir.read("real/second.lin"), "7\r\n") << "the other hard link";
  struct stat after {};
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, chowned ? 65534u : ::geteuid());
  if (attributes) {
    EXPECT_EQ(files.findFile("P.LIN"), "") << "still hidden";
  }
  const auto entries = [](const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(entries(dir.path() / "real"), (std::vector<std::string>{"second.lin", "target.lin"}));
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"P.LIN", "real"}));
}

// A link is written through only where it belongs to the process's user or to the owner of
// the directory that holds it; any link is read through. Needs root, to give a link away.
TEST_F(LinuxFilesTest, ALinkOfAnotherUserIsNotWrittenThrough) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  dir.write("target.txt", "kept\r\n");
  struct Case {
    const char* link;
    uid_t linkOwner;
    uid_t directoryOwner;
    int writeError;
  };
  const Case cases[] = {
      {"THEIRS.TXT", 65534, 0, 75},     // another user's, in a directory of someone else
      {"OWNERS.TXT", 65533, 65533, 0},  // the directory owner's
      {"MINE.TXT", 0, 65533, 0},        // the process's own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    dir.write("target.txt", "kept\r\n");
    const std::filesystem::path link = dir.path() / c.link;
    std::filesystem::create_symlink("target.txt", link);
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    ASSERT_EQ(::chown(dir.path().c_str(), c.directoryOwner, c.directoryOwner), 0);
    EXPECT_EQ(readAll(c.link), "kept|");
    for (FileMode mode : {FileMode::write, FileMode::append}) {
      EXPECT_EQ(openError(c.link, mode), c.writeError) << modeName(mode);
    }
    EXPECT_EQ(dir.read("target.txt"), c.writeError == 0 ? "" : "kept\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    ASSERT_EQ(::chown(dir.path().c_str(), 0, 0), 0);
  }
}

TEST_F(LinuxFilesTest, TheSameFileOpenTwice) {
  dir.write("q.txt", "A\r\nB\r\n");
  files.openFile("Q.TXT", 1, FileMode::read);
  files.openFile("./q.txt", 2, FileMode::read);  // read beside read
  EXPECT_EQ(files.readLine(1), "A");
  EXPECT_EQ(files.readLine(2), "A");  // each number reads from its own start
  EXPECT_EQ(errorOf([&] { files.openFile("q.txt", 3, FileMode::write); }), 55);
  EXPECT_EQ(errorOf([&] { files.deleteFile("Q.TXT"); }), 55);
  // The working directory as the host spells it, or written out in capitals: the same file.
  const std::string absolute = dir.dosName("Q.TXT");
  if (!absolute.empty()) {
    EXPECT_EQ(errorOf([&] { files.openFile(absolute, 3, FileMode::append); }), 55);
    EXPECT_EQ(errorOf([&] { files.deleteFile(absolute); }), 55);
  }
  files.closeAllFiles();
  EXPECT_EQ(dir.read("q.txt"), "A\r\nB\r\n");
}

// As on DOS, a handle is needed before the file is looked for: a missing file gives 67 too.
TEST_F(LinuxFilesTest, NoDescriptorLeftGives67) {
  dir.write("OLD.TXT", "old\r\n");
  struct Case {
    const char* name;
    FileMode mode;
    int expected;
  };
  const Case cases[] = {
      {"OLD.TXT", FileMode::read, 67},   {"OLD.TXT", FileMode::write, 67},
      {"OLD.TXT", FileMode::append, 67}, {"NEW.TXT", FileMode::read, 67},
      {"NEW.TXT", FileMode::write, 67},  {"NEW.TXT", FileMode::append, 67},
  };
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int lowestFree = ::dup(0);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowestFree);  // the next descriptor is one too many
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  int got[std::size(cases)];
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    got[i] = openError(cases[i].name, cases[i].mode);
  }
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(got[i], cases[i].expected) << cases[i].name << ", " << modeName(cases[i].mode);
  }
  EXPECT_EQ(dir.read("OLD.TXT"), "old\r\n");
}

TEST_F(LinuxFilesTest, WorkingDirectoryThatCannotBeReadGives68) {
  const std::filesystem::path gone = dir.path() / "GONE";
  std::filesystem::create_directory(gone);
  std::filesystem::current_path(gone);
  std::filesystem::remove(gone);
  testing::HostDos fresh;  // reads the working directory at its first use
  FileLayer inGone(fresh);
  EXPECT_EQ(errorOf([&] { inGone.openFile("A.TXT", 1, FileMode::write); }), 68);
  EXPECT_EQ(errorOf([&] { inGone.findFile("A.TXT"); }), 68);
  EXPECT_EQ(errorOf([&] { inGone.deleteFile("A.TXT"); }), 68);
  std::filesystem::current_path(dir.path());
}

// A backslash in the name of a host directory is part of that name: relative names land in
// the working directory, ".." climbs out of it whole, and an absolute name whose backslash
// separates means the directories it names.
TEST_F(LinuxFilesTest, BackslashInTheWorkingDirectorysName) {
  std::filesystem::create_directories(dir.path() / "odd\\name" / "sub");
  std::filesystem::create_directories(dir.path() / "odd" / "name");
  dir.write("UP.TXT", "up\r\n");
  dir.write("odd/name/A.TXT", "nested\r\n");
  const auto firstLine = [](FileLayer& in, const std::string& name) {
    std::string line;
    const int error = errorOf([&] {
      in.openFile(name, 1, FileMode::read);
      line = in.readLine(1);
    });
    in.closeAllFiles();
    return error == 0 ? line : "error " + std::to_string(error);
  };

  std::filesystem::current_path(dir.path() / "odd\\name");
  {
    testing::HostDos inOdd;
    FileLayer odd(inOdd);
    EXPECT_EQ(errorOf([&] {
                odd.openFile("A.TXT", 1, FileMode::write);
                odd.writeLine(1, "here");
                odd.closeAllFiles();
              }),
              0);
    EXPECT_EQ(dir.read("odd\\name/A.TXT"), "here\r\n");
    EXPECT_EQ(odd.findFile("a.txt"), "A.TXT");
    EXPECT_EQ(firstLine(odd, "SUB\\..\\A.TXT"), "here");
    EXPECT_EQ(firstLine(odd, "..\\UP.TXT"), "up");
    const std::string absolute = dir.dosName("ODD\\NAME\\A.TXT");
    if (!absolute.empty()) {
      EXPECT_EQ(firstLine(odd, absolute), "nested");
    }
    EXPECT_EQ(errorOf([&] { odd.deleteFile("A.TXT"); }), 0);
    EXPECT_FALSE(dir.exists("odd\\name/A.TXT"));
    EXPECT_EQ(dir.read("odd/name/A.TXT"), "nested\r\n");
  }
  // Below it, ".." climbs back into it.
  std::filesystem::current_path(dir.path() / "odd\\name" / "sub");
  {
    testing::HostDos inSub;
    FileLayer sub(inSub);
    dir.write("odd\\name/B.TXT", "b\r\n");
    EXPECT_EQ(firstLine(sub, "..\\B.TXT"), "b");
    EXPECT_EQ(firstLine(sub, "..\\..\\UP.TXT"), "up");
  }
  std::filesystem::current_path(dir.path());
}

// ---- A tiny file system: a full disk, a full directory, a write-protected disk -------------

// Runs in a child process with a mount namespace of its own, so that a small tmpfs can be
// mounted without touching the host; answers "label=result" lines, or "skip=reason".
std::string onTinyFileSystem(const std::filesystem::path& mountPoint) {
  const auto result = [](const std::function<void()>& call) {
    return std::to_string(errorOf(call));
  };
  if (::unshare(CLONE_NEWNS) != 0) return "skip=unshare: " + std::string(std::strerror(errno));
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("none", mountPoint.c_str(), "tmpfs", 0, "size=8k,nr_inodes=3") != 0) {
    return "skip=mount: " + std::string(std::strerror(errno));
  }
  std::string out;
  const auto note = [&](const std::string& label, const std::string& value) {
    out += label + "=" + value + "\n";
  };
  const auto hostWrite = [&](const char* name, const std::string& bytes) {
    const int fd = ::open((mountPoint / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (fd >= 0) ::close(fd);
    return done;
  };
  const auto size = [&](const char* name) {
    std::error_code ignored;
    return std::to_string(std::filesystem::file_size(mountPoint / name, ignored));
  };

  hostWrite("P.LIN", "12\r\n");
  hostWrite("BIG", std::string(1 << 16, 'b'));  // takes what is left
  {
    testing::HostDos host;
    FileLayer files(host);
    note("rewrite in place", result([&] {
           files.openFile("MNT\\P.LIN", 1, FileMode::write);
           files.writeLine(1, "13");
           files.closeAllFiles();
         }));
    const std::string now = testing::HostTempDir::readFile(mountPoint / "P.LIN");
    note("rewritten", now == "13\r\n" ? "13" : "other");

    note("grow past the free space", result([&] {
           files.openFile("MNT\\P.LIN", 1, FileMode::write);
           files.writeLine(1, std::string(5000, 'n'));
           files.closeAllFiles();
         }));
    note("grown size", size("P.LIN"));
    note("record gone", result([&] { files.writeLine(1, "x"); }));
    note("create in a full directory, write",
         result([&] { files.openFile("MNT\\NEW.TXT", 1, FileMode::write); }));
    note("create in a full directory, append",
         result([&] { files.openFile("MNT\\NEW.TXT", 1, FileMode::append); }));
    files.closeAllFiles();
  }

  if (::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    return out + "skip=remount: " + std::strerror(errno) + "\n";
  }
  {
    testing::HostDos host;
    FileLayer files(host);
    for (FileMode mode : kModes) {
      note(std::string("read-only disk, ") + modeName(mode), result([&] {
             files.openFile("MNT\\P.LIN", 1, mode);
             files.closeAllFiles();
           }));
    }
    note("read-only disk, create",
         result([&] { files.openFile("MNT\\NEW.TXT", 1, FileMode::write); }));
    note("read-only disk, delete", result([&] { files.deleteFile("MNT\\P.LIN"); }));
    files.closeAllFiles();
  }
  return out;
}

TEST_F(LinuxFilesTest, FullDiskFullDirectoryAndWriteProtectedDisk) {
  const std::filesystem::path mountPoint = dir.path() / "MNT";
  std::filesystem::create_directory(mountPoint);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    const std::string out = onTinyFileSystem(mountPoint);
    const ssize_t ignored = ::write(report[1], out.data(), out.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(report[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, n);
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;

  std::map<std::string, std::string> got;
  for (std::size_t at = 0; at < text.size();) {
    // The last line may come without its line end (a "skip=..." answer).
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    got[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    at = end + 1;
  }
  if (got.count("skip")) GTEST_SKIP() << "no private tmpfs here: " << got["skip"];
  const std::map<std::string, std::string> expected = {
      {"rewrite in place", "0"},
      {"rewritten", "13"},
      {"grow past the free space", "61"},
      {"grown size", "4096"},  // not cut: the page it had is filled, nothing more
      {"record gone", "52"},
      {"create in a full directory, write", "67"},
      {"create in a full directory, append", "67"},
      {"read-only disk, read", "0"},
      {"read-only disk, write", "70"},
      {"read-only disk, append", "70"},
      {"read-only disk, create", "70"},
      {"read-only disk, delete", "70"},
  };
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(std::filesystem::is_empty(mountPoint)) << "the mount stayed in the child";
}

}  // namespace
}  // namespace quipdex
