// The fault sweep over the real Linux back end: every system call of the file back end in a
// whole run fails in turn, once and from then on, with each kind of errno, through the back
// end's call table, in a fresh temporary directory.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "platform/linux/linux_calls.h"
#include "run/program_run.h"
#include "support/fault_sweep.h"
#include "support/host_temp_dir.h"
#include "support/watched_screen.h"

namespace quipdex {
namespace {

using testing::SweepOutcome;
using testing::SweepScenario;

struct ErrnoKind {
  const char* name;
  int error;
  // Also from a call on: not for an interrupted call, which would be tried again for good, nor
  // for a file that is gone for every later look, which is a world the run cannot tell.
  bool persistent;
};

const std::vector<ErrnoKind> kKinds = {
    {"EIO", EIO, true},        {"EACCES", EACCES, true},         {"EPERM", EPERM, true},
    {"ENOSPC", ENOSPC, true},  {"EMFILE", EMFILE, true},         {"EROFS", EROFS, true},
    {"ENOENT", ENOENT, false}, {"EOPNOTSUPP", EOPNOTSUPP, true}, {"EINVAL", EINVAL, true},
    {"EEXIST", EEXIST, true},  {"EINTR", EINTR, false},
};

// The hook's state: the calls made so far, and which one fails with what.
struct Faults {
  std::size_t made = 0;
  std::size_t nth = 0;  // 0: none
  int error = 0;
  bool once = true;
  std::string failed;  // the name of the call that failed first
};
Faults faults;

int failNth(const char* name) {
  ++faults.made;
  if (faults.nth == 0 || faults.made < faults.nth) return 0;
  if (faults.once && faults.made > faults.nth) return 0;
  if (faults.made == faults.nth) faults.failed = name;
  return faults.error;
}

// A look that answers "no such file" finds none, as if someone had removed it a moment
// before: the run cannot tell that from the world.
bool looks(const std::string& call) {
  return call == "stat" || call == "lstat" || call == "fstatat" || call == "getxattr" ||
         call == "unlink" || call == "unlinkat" || call == "readlinkat";
}

std::size_t openDescriptors() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

std::size_t runOnLinux(const SweepScenario& s, std::size_t n, const ErrnoKind& kind, bool once,
                       SweepOutcome& o) {
  testing::HostTempDir dir;
  testing::arrange(
      s, [&](const std::string& name, const std::string& data) { dir.write(name, data); });
  platform::FakeScreen screen;
  std::optional<std::size_t> cleared;  // the calls made when the trap cleared the screen
  testing::WatchedScreen watched(screen, [&] { cleared = faults.made; });
  platform::FakeProcess process;
  process.outputIsConsole = true;
  process.tail = s.tail;
  const std::size_t descriptors = openDescriptors();
  faults = {0, n, kind.error, once, {}};
  platform::sys::fault = failNth;
  {
    const auto host = platform::makeHostFileSystem();
    platform::DosFileRules dos(*host);
    platform::Platform platform{dos, watched, process};
    o.status = runProgram(platform);
  }
  platform::sys::fault = nullptr;
  const std::size_t made = faults.made;
  o.handles = openDescriptors() - descriptors;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    o.files[name] = dir.read(name);
  }
  testing::readScreen(o, screen, process);
  o.reportBeforeFault = cleared && *cleared < n;
  o.failedCall = faults.failed;
  o.indistinguishable = kind.error == ENOENT && looks(faults.failed);
  return made;
}

TEST(FaultSweep, EverySystemCallOfEveryRunFailsInTurnOnLinux) {
  testing::sweep<ErrnoKind>("Linux", kKinds, runOnLinux);
}

}  // namespace
}  // namespace quipdex
