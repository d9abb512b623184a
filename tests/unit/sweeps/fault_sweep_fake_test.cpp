// The fault sweep over the fake host: every host call of a delivery, a first delivery, the
// not-understood reply and a trapped failure with its log entry fails in turn, once and from
// then on, with each kind of host error, on a host with unnamed files and on one without.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "run/program_run.h"
#include "support/fault_sweep.h"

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

// The fake screen, which notes how many host calls the run had made when the trap cleared it.
class WatchedScreen final : public platform::Video {
 public:
  WatchedScreen(platform::FakeScreen& screen, const FakeFileSystem& disk)
      : screen_(screen), disk_(disk) {}
  int columns() override { return screen_.columns(); }
  int rows() override { return screen_.rows(); }
  void readCursor(int& row, int& column) override { screen_.readCursor(row, column); }
  void setCursorPosition(int row, int column) override { screen_.setCursorPosition(row, column); }
  void scrollUp(int lines, int top, int bottom) override {
    if (lines == 0 && !cleared) {
      cleared = disk_.calls.size();
      turnsHeld = disk_.turnsHeld();
    }
    screen_.scrollUp(lines, top, bottom);
  }
  void writeRepeated(std::uint8_t byte, int count) override { screen_.writeRepeated(byte, count); }
  void putCell(int row, int column, std::uint8_t byte) override {
    screen_.putCell(row, column, byte);
  }
  std::optional<std::size_t> cleared;  // the calls made when the screen was cleared
  std::size_t turnsHeld = 0;           // the turns held then

 private:
  platform::FakeScreen& screen_;
  const FakeFileSystem& disk_;
};

std::size_t runOnFake(bool unnamed, const SweepScenario& s, std::size_t n,
                      const SweepFaultKind& kind, bool once, SweepOutcome& o) {
  FakeFileSystem disk;
  disk.unnamedFiles = unnamed;
  disk.addFile("C:\\Q.TXT", testing::kSweepSayings);
  if (s.position) disk.addFile("C:\\QUIPDEX.LIN", *s.position);
  if (s.oldReply) disk.addFile("C:\\N1.OUT", testing::kOldReply);
  if (s.log) disk.addFile("C:\\ERROR.LOG", *s.log);
  if (n > 0) {
    disk.faults = {{FakeFileSystem::Call::any, static_cast<int>(n), kind.error, kind.extended,
                    once ? 1 : 1 << 30}};
  }
  platform::FakeScreen screen;
  WatchedScreen watched(screen, disk);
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
  o.output = process.output;
  std::string row = screen.row(23);
  o.screenReport = row.erase(row.find_last_not_of(' ') + 1);
  o.handles = disk.openHandles();
  o.turns = disk.turnsHeld();
  o.turnsAtReport = watched.turnsHeld;
  o.reportBeforeFault = watched.cleared && *watched.cleared < n;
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
