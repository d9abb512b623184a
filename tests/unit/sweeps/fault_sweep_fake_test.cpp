// The fault sweep over the fake host: every host call of a delivery, a first delivery, the
// not-understood reply and a trapped failure with its log entry fails in turn, once and from
// then on, with each kind of host error, on a host with unnamed files and on one without.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "run/program_run.h"
#include "support/fault_sweep.h"
#include "support/watched_screen.h"

namespace quipdex {
namespace {

using platform::FakeFileSystem;
using testing::SweepFaultKind;
using testing::SweepOutcome;
using testing::SweepScenario;

const std::vector<SweepFaultKind> kKinds = {
    {"access denied", platform::kAccessDenied, platform::kAccessDenied},
    {"a lock", platform::kAccessDenied, platform::kLockViolation},
    {"a deny mode", platform::kAccessDenied, platform::kSharingViolation},
    {"a full directory", platform::kAccessDenied, platform::kCannotMakeEntry},
    {"no handle left", platform::kNoHandleLeft, platform::kNoHandleLeft},
    {"file not found", platform::kFileNotFound, platform::kFileNotFound},
    {"path not found", platform::kPathNotFound, platform::kPathNotFound},
    {"a name taken", platform::kFileExists, platform::kFileExists},
    {"no such means", platform::kNotSupported, platform::kNotSupported},
    {"a disk fault", platform::kFailedOnDriveFault, platform::kGeneralFailure},
    {"a drive not ready", platform::kFailedOnDriveFault, platform::kDriveNotReady},
    {"a write-protected disk", platform::kFailedOnDriveFault, platform::kWriteProtected},
};

std::size_t runOnFake(bool unnamed, const SweepScenario& s, std::size_t n,
                      const SweepFaultKind& kind, bool once, SweepOutcome& o) {
  FakeFileSystem disk;
  disk.unnamedFiles = unnamed;
  testing::arrange(s, [&](const std::string& name, const std::string& data) {
    disk.addFile("C:\\" + name, data);
  });
  if (n > 0) {
    disk.faults = {{FakeFileSystem::Call::any, static_cast<int>(n), kind.error, kind.extended,
                    once ? 1 : 1 << 30}};
  }
  platform::FakeScreen screen;
  // The calls made and the turns held when the trap cleared the screen.
  std::optional<std::size_t> cleared;
  std::size_t turnsAtClear = 0;
  testing::WatchedScreen watched(screen, [&] {
    cleared = disk.calls.size();
    turnsAtClear = disk.turnsHeld();
  });
  platform::FakeProcess process;
  process.outputIsConsole = true;
  process.tail = s.tail;
  {
    platform::DosFileRules dos(disk);
    platform::Platform platform{dos, watched, process};
    o.status = runProgram(platform);
  }
  for (const auto& [key, data] : disk.everything())
    o.files[key.substr(3)] = data;  // "C:/" and the name
  testing::readScreen(o, screen, process);
  o.handles = disk.openHandles();
  o.turns = disk.turnsHeld();
  o.turnsAtReport = turnsAtClear;
  o.reportBeforeFault = cleared && *cleared < n;
  using Call = FakeFileSystem::Call;
  const auto looks = [](Call call) {
    return call == Call::look || call == Call::list || call == Call::remove;
  };
  o.indistinguishable =
      n > 0 && looks(disk.calls[n - 1]) &&
      (kind.error == platform::kFileNotFound || kind.error == platform::kPathNotFound);
  return disk.calls.size();
}

TEST(FaultSweep, EveryHostCallOfEveryRunFailsInTurnOverTheFake) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed files" : "temporaries");
    testing::sweep<SweepFaultKind>(
        unnamed ? "fake (unnamed files)" : "fake (temporaries)", kKinds,
        [&](const SweepScenario& s, std::size_t n, const SweepFaultKind& kind, bool once,
            SweepOutcome& o) { return runOnFake(unnamed, s, n, kind, once, o); });
  }
}

}  // namespace
}  // namespace quipdex
