// The file layer on the real Windows back end, in a fresh temporary directory, where it goes
// beyond what every disk shares (file_services_test.cpp): new files out of sight until their
// contents, names as bytes of the OEM code page, the drives, the device names, and other
// handles' deny modes and byte-range locks. Another holder is a second handle of this
// process, opened through the C runtime: Windows checks share modes and locks per handle.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/locking.h>
#include <sys/stat.h>

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "files/file_layer.h"
#include "platform/temporary_names.h"
#include "support/error_of.h"
#include "support/file_modes.h"
#include "support/host_temp_dir.h"

namespace quipdex {
namespace {

using quipdex::testing::errorOf;
using quipdex::testing::kModes;
using quipdex::testing::modeName;

class WindowsFilesTest : public ::testing::Test {
 protected:
  // The error number of an open in that mode, 0 when it opened (and it is closed again).
  int openError(const std::string& name, FileMode mode) {
    const int error = errorOf([&] { files.openFile(name, 1, mode); });
    files.closeAllFiles();
    return error;
  }

  // The entries of the directory, hidden ones too.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::HostTempDir dir;
  testing::HostDos host;
  FileLayer files{host};
};

// Another handle on a file, opened with a share mode through the C runtime.
class OtherHandle {
 public:
  OtherHandle(const std::filesystem::path& path, int share) {
    _wsopen_s(&fd_, path.c_str(), _O_RDWR | _O_BINARY, share, _S_IREAD | _S_IWRITE);
  }
  ~OtherHandle() {
    if (fd_ >= 0) _close(fd_);
  }
  OtherHandle(const OtherHandle&) = delete;
  OtherHandle& operator=(const OtherHandle&) = delete;

  bool held() const { return fd_ >= 0; }
  void letGo() {
    _close(fd_);
    fd_ = -1;
  }
  // An exclusive byte-range lock on the first bytes.
  bool lockFirstBytes(long count) { return _locking(fd_, _LK_NBLCK, count) == 0; }

 private:
  int fd_ = -1;
};

// ---- New files -----------------------------------------------------------------------------

// A new file waits under a name of its own (hidden and system) and gets its name at the
// close, with its contents: nobody meets it empty, and nothing else is left.
TEST_F(WindowsFilesTest, NewFilesAppearOnlyWithTheirContents) {
  files.openFile("NEW.LIN", 1, FileMode::write);
  files.writeLine(1, "7");
  EXPECT_FALSE(dir.exists("NEW.LIN")) << "visible before its contents";
  EXPECT_EQ(entries().size(), 1u) << "one file waits for its name";
  files.closeAllFiles();
  EXPECT_EQ(dir.read("NEW.LIN"), "7\r\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"NEW.LIN"});
}

// A temporary that is discarded leaves nothing; one whose name is taken meanwhile keeps its
// own and can be read for its bytes; a temporary's name is made once only. Windows has no
// file without a name.
TEST_F(WindowsFilesTest, TemporariesAreDiscardedWholeAndNeverReplaceAName) {
  platform::HostFileSystem& means = host.backEnd;
  EXPECT_EQ(means.createUnnamed("NEW.TXT").error, platform::kNotSupported);
  const std::string gone = platform::temporaryLeaf(1);
  const platform::Answer made = means.createTemporary(gone);
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(means.createTemporary(gone).error, platform::kFileExists);
  const auto handle = static_cast<platform::Handle>(made.value);
  const std::uint8_t bytes[] = {'x', 'y'};
  ASSERT_EQ(means.write(handle, bytes, 2).value, 2u);
  means.discard(handle);
  EXPECT_TRUE(entries().empty());

  const platform::Answer other = means.createTemporary(platform::temporaryLeaf(2));
  ASSERT_TRUE(other.ok());
  const auto taken = static_cast<platform::Handle>(other.value);
  ASSERT_EQ(means.write(taken, bytes, 2).value, 2u);
  dir.write("TAKEN.TXT", "theirs");
  EXPECT_EQ(means.nameFile(taken, "TAKEN.TXT").error, platform::kFileExists);
  ASSERT_TRUE(means.seek(taken, 0, platform::Origin::start).ok());
  std::uint8_t back[4] = {};
  EXPECT_EQ(means.read(taken, back, sizeof back).value, 2u);
  EXPECT_EQ(back[1], 'y');
  means.discard(taken);
  EXPECT_EQ(dir.read("TAKEN.TXT"), "theirs");
  EXPECT_EQ(entries(), std::vector<std::string>{"TAKEN.TXT"});
}

// ---- Names and drives ----------------------------------------------------------------------

// A byte above 127 means what it means in the OEM code page: 82h is e acute in code pages
// 437 and 850 alike.
TEST_F(WindowsFilesTest, NamesAreBytesOfTheOemCodePage) {
  files.openFile("N\x82.OUT", 1, FileMode::write);
  files.writeLine(1, "reply");
  files.closeAllFiles();
  std::vector<std::wstring> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().wstring());
  EXPECT_EQ(names, std::vector<std::wstring>{L"N\u00E9.OUT"});
  EXPECT_EQ(files.findFile("n\x82.out"), "N\x82.OUT");
}

// The current drive is the drive of the working directory, whose path is its current
// directory; a letter without a drive does not exist.
TEST_F(WindowsFilesTest, TheDrivesAreTheHostsOwn) {
  platform::DosFileServices& dos = host;
  const std::filesystem::path here = std::filesystem::current_path();
  const std::string drive = here.root_name().string();
  ASSERT_EQ(drive.size(), 2u);
  const int current = dos.currentDrive();
  EXPECT_EQ(current, (drive[0] & ~0x20) - 'A');
  EXPECT_TRUE(dos.driveExists(current));
  std::string directory;
  ASSERT_TRUE(dos.currentDirectory(current, directory).ok());
  EXPECT_EQ(directory, here.relative_path().string());
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string root = std::string(1, letter) + ":\\";
    std::error_code ignored;
    if (std::filesystem::exists(root, ignored)) continue;
    EXPECT_FALSE(dos.driveExists(letter - 'A')) << letter;
    EXPECT_EQ(dos.currentDirectory(letter - 'A', directory).error, platform::kInvalidDrive);
    EXPECT_EQ(errorOf([&] { files.openFile(root + "Q.TXT", 1, FileMode::read); }), 68) << letter;
    break;
  }
}

// ---- Devices -------------------------------------------------------------------------------

// Only disk files exist: the device names, with any extension and in any directory, are
// refused and never found, so a reply named CON is never written on the console.
TEST_F(WindowsFilesTest, DeviceNamesAreRefusedAndNotFound) {
  std::filesystem::create_directory(dir.path() / "SUB");
  for (const std::string name :
       {"CON", "NUL", "nul.txt", "AUX", "PRN.OUT", "COM1", "LPT1.LOG", "SUB\\NUL", "SUB"}) {
    for (FileMode mode : kModes) {
      EXPECT_EQ(openError(name, mode), 75) << name << ", " << modeName(mode);
    }
    EXPECT_EQ(files.findFile(name), "") << name;
    EXPECT_EQ(errorOf([&] { files.deleteFile(name); }), 53) << name;
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"SUB"});
}

// ---- Other handles: deny modes and byte-range locks ----------------------------------------

TEST_F(WindowsFilesTest, DenyModesAndLocksOfOthersGive70) {
  struct Case {
    const char* what;
    int share;
    bool lock;
    int read, write, append;
  };
  const Case cases[] = {
      {"denies reading and writing", _SH_DENYRW, false, 70, 70, 70},
      {"denies writing", _SH_DENYWR, false, 0, 70, 70},
      {"denies reading", _SH_DENYRD, false, 70, 0, 70},
      {"denies nothing", _SH_DENYNO, false, 0, 0, 0},
      {"locks a few bytes", _SH_DENYNO, true, 70, 70, 70},
  };
  for (const Case& c : cases) {
    dir.write("HELD.TXT", "locked\r\n");
    {
      OtherHandle other(dir.path() / "HELD.TXT", c.share);
      ASSERT_TRUE(other.held()) << c.what;
      if (c.lock) {
        ASSERT_TRUE(other.lockFirstBytes(4)) << c.what;
      }
      EXPECT_EQ(openError("HELD.TXT", FileMode::read), c.read) << c.what;
      EXPECT_EQ(openError("HELD.TXT", FileMode::write), c.write) << c.what;
      EXPECT_EQ(openError("HELD.TXT", FileMode::append), c.append) << c.what;
      // Held open without delete sharing: a sharing violation.
      EXPECT_EQ(errorOf([&] { files.deleteFile("HELD.TXT"); }), 75) << c.what;
    }
    if (c.write != 0) {
      EXPECT_EQ(dir.read("HELD.TXT"), "locked\r\n") << c.what << ": refused opens change nothing";
    }
    for (FileMode mode : {FileMode::read, FileMode::append}) {
      EXPECT_EQ(openError("HELD.TXT", mode), 0) << c.what << ", let go, " << modeName(mode);
    }
  }
}

// Another run holds a file it gives its name to for a moment only: an open, a create or a
// deletion that meets a sharing violation tries again for a while.
TEST_F(WindowsFilesTest, ADenyModeOfAMomentIsWaitedFor) {
  for (FileMode mode : kModes) {
    dir.write("BRIEF.TXT", "brief\r\n");
    OtherHandle other(dir.path() / "BRIEF.TXT", _SH_DENYRW);
    ASSERT_TRUE(other.held());
    std::thread later([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      other.letGo();
    });
    EXPECT_EQ(openError("BRIEF.TXT", mode), 0) << modeName(mode);
    later.join();
  }
  OtherHandle other(dir.path() / "BRIEF.TXT", _SH_DENYRW);
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    other.letGo();
  });
  EXPECT_EQ(errorOf([&] { files.deleteFile("BRIEF.TXT"); }), 0);
  later.join();
  EXPECT_FALSE(dir.exists("BRIEF.TXT"));
}

}  // namespace
}  // namespace quipdex
