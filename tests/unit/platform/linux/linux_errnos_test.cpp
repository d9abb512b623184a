// The errnos of the Linux back end as the user meets them: a system call of a real operation
// of the file layer fails with an errno (through the back end's call table), and the error
// number that the layer raises and the files left in the directory are those that the user
// should see for that failure at that call.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "files/file_layer.h"
#include "platform/dos_file_rules.h"
#include "platform/host.h"
#include "platform/linux/linux_calls.h"
#include "support/error_of.h"
#include "support/forwarding_host.h"
#include "support/host_temp_dir.h"

namespace quipdex {
namespace {

using quipdex::testing::errorOf;
using quipdex::testing::HostTempDir;

// The step of an operation during which the fault is armed: the open, the line read or written
// (which waits in the buffer), the close (where a written line goes to the disk), a search or a
// deletion; or, at the open and the close of a new file, the back end's making of it unnamed
// and its naming.
enum class Step { opening, line, closing, finding, deleting, making, naming };

struct Case {
  const char* what;
  const char* name;    // the file the operation is on
  const char* before;  // its contents before; nullptr: none
  FileMode mode;       // the open's mode, but for a search or a deletion
  Step step;
  const char* call;  // the first call of this name in the step fails
  int error;
  int expected;                  // the error number raised; 0: none
  const char* after;             // the file's contents after; nullptr: none there
  const char* theirs = nullptr;  // another process makes the file with these at the call
};

// The fault of the case being run: the first call of its name while it is armed fails, once.
struct Fault {
  const Case* of = nullptr;
  bool armed = false;
  bool met = false;
  std::string calls;  // the calls made while armed, for a fault that is never met
};
Fault fault;

int failArmed(const char* call) {
  if (!fault.armed || fault.met) return 0;
  fault.calls += std::string(call) + " ";
  if (std::strcmp(call, fault.of->call) != 0) return 0;
  fault.met = true;
  if (fault.of->theirs != nullptr) HostTempDir::writeFile(fault.of->name, fault.of->theirs);
  return fault.of->error;
}

std::map<std::string, std::string> filesIn(const HostTempDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    files[name] = dir.read(name);
  }
  return files;
}

// The back end, with the fault armed while it makes or names a new file, where the case's
// step is that.
class ArmedHost final : public testing::ForwardingHost {
 public:
  ArmedHost(platform::HostFileSystem& to, Step step) : ForwardingHost(to), step_(step) {}
  Answer createUnnamed(const std::string& directory) override {
    return armedFor(Step::making, [&] { return ForwardingHost::createUnnamed(directory); });
  }
  Answer nameFile(Handle handle, const std::string& path) override {
    return armedFor(Step::naming, [&] { return ForwardingHost::nameFile(handle, path); });
  }

 private:
  template <typename Call>
  Answer armedFor(Step step, Call call) {
    fault.armed = step_ == step;
    const Answer answer = call();
    fault.armed = false;
    return answer;
  }
  Step step_;
};

// Runs the case's operation in a fresh directory: open, then one line read or written, then
// the close; or a search, or a deletion. Each step runs only when the one before raised
// nothing.
void expectCase(const Case& c) {
  SCOPED_TRACE(c.what);
  HostTempDir dir;
  if (c.before != nullptr) dir.write(c.name, c.before);
  int error = 0;
  {
    const auto backEnd = platform::makeHostFileSystem();
    ArmedHost armed(*backEnd, c.step);
    platform::DosFileRules dos(armed);
    FileLayer files{dos};
    const auto step = [&](Step s, const std::function<void()>& call) {
      if (error != 0) return;
      fault.armed = c.step == s;
      error = errorOf(call);
      fault.armed = false;
    };
    fault = {};
    fault.of = &c;
    platform::sys::fault = failArmed;
    if (c.step == Step::finding) {
      step(Step::finding, [&] { files.findFile(c.name); });
    } else if (c.step == Step::deleting) {
      step(Step::deleting, [&] { files.deleteFile(c.name); });
    } else {
      step(Step::opening, [&] { files.openFile(c.name, 1, c.mode); });
      if (c.mode == FileMode::read) {
        step(Step::line, [&] { files.readLine(1); });
      } else {
        step(Step::line, [&] { files.writeLine(1, "NEW"); });
      }
      step(Step::closing, [&] { files.closeAllFiles(); });
    }
    platform::sys::fault = nullptr;
    errorOf([&] { files.closeAllFiles(); });
  }
  EXPECT_TRUE(fault.met) << "no " << c.call << " in the step; its calls: " << fault.calls;
  EXPECT_EQ(error, c.expected);
  std::map<std::string, std::string> expected;
  if (c.after != nullptr) expected[c.name] = c.after;
  EXPECT_EQ(filesIn(dir), expected) << "nothing else is left in the directory";
}

constexpr FileMode kRead = FileMode::read;
constexpr FileMode kWrite = FileMode::write;
constexpr FileMode kAppend = FileMode::append;

TEST(LinuxErrnos, EachFailureAtItsCallGivesTheErrorTheUserShouldSee) {
  const char* const saying = "A\r\nB\r\n";
  const char* const position = "12\r\n";
  const char* const log = "OLD\r\n";
  const Case cases[] = {
      // The open table: file not found, access denied, no handle left, path not found.
      {"ENOENT at a read's open", "Q.TXT", saying, kRead, Step::opening, "open", ENOENT, 53,
       saying},
      {"EACCES at a read's open", "Q.TXT", saying, kRead, Step::opening, "open", EACCES, 75,
       saying},
      {"EISDIR at a read's open: access denied", "Q.TXT", saying, kRead, Step::opening, "open",
       EISDIR, 75, saying},
      // The write-only attempt that follows opens, and is closed again.
      {"EACCES at an append's open", "E.LOG", log, kAppend, Step::opening, "open", EACCES, 75, log},
      {"EMFILE at a read's open", "Q.TXT", saying, kRead, Step::opening, "open", EMFILE, 67,
       saying},
      {"ENFILE at a rewrite's open", "P.LIN", position, kWrite, Step::opening, "open", ENFILE, 67,
       position},
      {"ELOOP at a read's open", "Q.TXT", saying, kRead, Step::opening, "open", ELOOP, 76, saying},
      {"ENOTDIR at a rewrite's open", "P.LIN", position, kWrite, Step::opening, "open", ENOTDIR, 76,
       position},
      // Faults of the drive, wherever they come.
      {"EROFS at a rewrite's open: write-protected", "P.LIN", position, kWrite, Step::opening,
       "open", EROFS, 70, position},
      {"EROFS at a deletion", "N1.OUT", "OLD REPLY\r\n", kRead, Step::deleting, "unlink", EROFS, 70,
       "OLD REPLY\r\n"},
      {"ENOMEDIUM at a search's look: not ready", "Q.TXT", saying, kRead, Step::finding, "stat",
       ENOMEDIUM, 71, saying},
      {"EMEDIUMTYPE at a read: unreadable format", "Q.TXT", saying, kRead, Step::line, "read",
       EMEDIUMTYPE, 72, saying},
      {"ENXIO at a read's open: no such unit", "Q.TXT", saying, kRead, Step::opening, "open", ENXIO,
       68, saying},
      {"EIO at a read", "Q.TXT", saying, kRead, Step::line, "read", EIO, 57, saying},
      // Written in place: the old contents stay whole when nothing went.
      {"EIO at a rewrite's write", "P.LIN", position, kWrite, Step::closing, "write", EIO, 57,
       position},
      {"EIO at a deletion", "N1.OUT", "OLD REPLY\r\n", kRead, Step::deleting, "unlink", EIO, 57,
       "OLD REPLY\r\n"},
      {"EACCES at a deletion", "N1.OUT", "OLD REPLY\r\n", kRead, Step::deleting, "unlink", EACCES,
       75, "OLD REPLY\r\n"},
      // A full disk or a file at its limit: the write takes fewer bytes, the disk is full. A new
      // file that is not written whole never appears.
      {"ENOSPC at a new file's write", "N1.OUT", nullptr, kWrite, Step::closing, "write", ENOSPC,
       61, nullptr},
      {"EDQUOT at a rewrite's write", "P.LIN", position, kWrite, Step::closing, "write", EDQUOT, 61,
       position},
      {"EFBIG at an append's write", "E.LOG", log, kAppend, Step::closing, "write", EFBIG, 61, log},
      // A close that a signal interrupts has closed all the same; another call is made again.
      {"EINTR at a rewrite's close", "P.LIN", position, kWrite, Step::closing, "close", EINTR, 0,
       "NEW\r\n"},
      {"EINTR at a read", "Q.TXT", saying, kRead, Step::line, "read", EINTR, 0, saying},
      // An errno that means nothing in particular: a general failure.
      {"EPROTO at a read", "Q.TXT", saying, kRead, Step::line, "read", EPROTO, 57, saying},
      {"EPROTO at a rewrite's open", "P.LIN", position, kWrite, Step::opening, "open", EPROTO, 57,
       position},
  };
  for (const Case& c : cases)
    expectCase(c);
}

bool hasUnnamedFiles(const HostTempDir& dir) {
  const int probe = ::open(dir.path().c_str(), O_TMPFILE | O_RDWR, 0600);
  if (probe < 0) return false;
  ::close(probe);
  return true;
}

// A new file is made unnamed (O_TMPFILE) and linked at its name at the close.
TEST(LinuxErrnos, FailuresOfMakingAndNamingANewFile) {
  if (const HostTempDir dir; !hasUnnamedFiles(dir)) {
    GTEST_SKIP() << "the temporary directory's file system has no unnamed files";
  }
  const Case cases[] = {
      // A full directory.
      {"ENOSPC at the unnamed file's open", "N1.OUT", nullptr, kWrite, Step::making, "open", ENOSPC,
       67, nullptr},
      {"EDQUOT at the unnamed file's open, appending", "E.LOG", nullptr, kAppend, Step::making,
       "open", EDQUOT, 67, nullptr},
      {"ENOSPC at the naming", "N1.OUT", nullptr, kWrite, Step::naming, "linkat", ENOSPC, 67,
       nullptr},
      // No unnamed files here: the file is made under a temporary name, which it leaves.
      {"EOPNOTSUPP at the unnamed file's open", "N1.OUT", nullptr, kWrite, Step::making, "open",
       EOPNOTSUPP, 0, "NEW\r\n"},
      {"EISDIR at the unnamed file's open", "N1.OUT", nullptr, kWrite, Step::making, "open", EISDIR,
       0, "NEW\r\n"},
      {"EINVAL at the unnamed file's open, appending", "E.LOG", nullptr, kAppend, Step::making,
       "open", EINVAL, 0, "NEW\r\n"},
      // Someone made the file meanwhile: the contents go into theirs, over it or at its end.
      {"EEXIST at the naming", "N1.OUT", nullptr, kWrite, Step::naming, "linkat", EEXIST, 0,
       "NEW\r\n", "THEIR REPLY\r\n"},
      {"EEXIST at the naming, appending", "E.LOG", nullptr, kAppend, Step::naming, "linkat", EEXIST,
       0, "THEIRS\r\nNEW\r\n", "THEIRS\r\n"},
      // Where nothing is made, the drive's answer.
      {"EROFS at the unnamed file's open", "N1.OUT", nullptr, kWrite, Step::making, "open", EROFS,
       70, nullptr},
      {"EIO at the naming", "N1.OUT", nullptr, kWrite, Step::naming, "linkat", EIO, 57, nullptr},
  };
  for (const Case& c : cases)
    expectCase(c);
}

}  // namespace
}  // namespace quipdex
