// The error trap on the fake platform through runProgram: the screen report, the error-log
// entry and where it goes, the last-file name at each step, and failures inside the trap.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "support/fake_run_fixture.h"

namespace quipdex {
namespace {

using platform::FakeFileSystem;
using testing::FakeRun;
using testing::logEntry;

const std::string kSayings = "A\r\nB\r\n";

// ---- The last-file name at each step -------------------------------------------------------

// Another process holds the new reply's name with a deny mode: the new file cannot get it.
void denyNewReply(FakeFileSystem& f) {
  f.denials["C:\\N1.OUT"] = platform::kSharingViolation;
}

struct StepCase {
  const char* name;
  const char* tail;
  std::function<void(FakeFileSystem&)> setUp;
  int number;
  const char* text;
  const char* lastFile;  // "" leaves line 4 out
  const char* positionAfter;
};

class TrapStep : public FakeRun, public ::testing::WithParamInterface<StepCase> {};

TEST_P(TrapStep, ReportsAndLogsTheFailureWithTheLastFileOfItsStep) {
  const StepCase& c = GetParam();
  disk.addFile("C:\\Q.TXT", kSayings);
  disk.addFile("C:\\QUIPDEX.LIN", "1\r\n");
  c.setUp(disk);

  EXPECT_EQ(run(c.tail), 0);

  expectOnlyReport(c.number, c.text);
  EXPECT_EQ(disk.contents("C:\\ERROR.LOG"), logEntry(c.number, c.lastFile));
  EXPECT_EQ(disk.contents("C:\\QUIPDEX.LIN"), c.positionAfter);
  EXPECT_EQ(process.output, "\x07");
  EXPECT_EQ(screen.cursorRow(), 10);
  EXPECT_EQ(screen.cursorColumn(), 5);
  EXPECT_EQ(disk.openHandles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, TrapStep,
    ::testing::Values(
        StepCase{
            "PositionReadDenied", "@N1 *Q.TXT",
            [](FakeFileSystem& f) { f.denials["C:\\QUIPDEX.LIN"] = platform::kSharingViolation; },
            70, "Permission denied", "QUIPDEX.LIN", "1\r\n"},
        StepCase{"PositionFileEmpty", "@N1 *Q.TXT",
                 [](FakeFileSystem& f) { f.addFile("C:\\QUIPDEX.LIN", ""); }, 62,
                 "Input past end of file", "QUIPDEX.LIN", ""},
        StepCase{"SayingFileMissing", "@N1 *Q.TXT", [](FakeFileSystem& f) { f.remove("C:/Q.TXT"); },
                 53, "File NOT found", "Q.TXT", "1\r\n"},
        StepCase{"SayingFileDenied", "@N1 *Q.TXT",
                 [](FakeFileSystem& f) { f.denials["C:\\Q.TXT"] = platform::kSharingViolation; },
                 70, "Permission denied", "Q.TXT", "1\r\n"},
        // The new number is written over the old one in place, and the disk refuses
        // it: the old number stays, and the next run delivers the same saying.
        StepCase{"PositionWriteFails", "@N1 *Q.TXT",
                 [](FakeFileSystem& f) {
                   f.fail(FakeFileSystem::Call::write, platform::kFailedOnDriveFault,
                          platform::kGeneralFailure, 1);
                 },
                 57, "Device I/O error", "Q.TXT", "1\r\n"},
        StepCase{"PositionWriteReadOnly", "@N1 *Q.TXT",
                 [](FakeFileSystem& f) {
                   f.setAttributes("C:\\QUIPDEX.LIN", FakeFileSystem::kReadOnly);
                 },
                 75, "Path/File access error", "Q.TXT", "1\r\n"},
        StepCase{"ReplyWriteDenied", "@N1 *Q.TXT", denyNewReply, 70, "Permission denied", "N1.OUT",
                 "2\r\n"},
        StepCase{"ReplyWriteWildcard", "@N?1 *Q.TXT", [](FakeFileSystem&) {}, 64, "Bad file name",
                 "N?1.OUT", "2\r\n"},
        StepCase{"NotUnderstoodWildcard", "@A?C *", [](FakeFileSystem&) {}, 64, "Bad file name", "",
                 "1\r\n"},
        StepCase{"NotUnderstoodDenied", "@N1 *", denyNewReply, 70, "Permission denied", "",
                 "1\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FakeRun, ALastFileNameLongerThan80CharactersIsWrittenWhole) {
  std::string name;
  for (int i = 0; i < 10; ++i)
    name += "DIRECTRY\\";
  name += "Q.TXT";
  ASSERT_GT(name.size(), 80u);

  EXPECT_EQ(run("@N1 *" + name), 0);

  expectOnlyReport(76, "Path not found");
  EXPECT_EQ(disk.contents("C:\\ERROR.LOG"), logEntry(76, name));
}

TEST_F(FakeRun, TheSayingFileNameIsLoggedAsScanned) {
  EXPECT_EQ(run("@N1 *q.txt extra words"), 0);
  EXPECT_EQ(disk.contents("C:\\ERROR.LOG"), logEntry(53, "Q.TXT"));
}

// ---- Where the entry goes ------------------------------------------------------------------

struct LogCase {
  const char* name;
  const char* tail;
  std::optional<std::string> before;  // ERROR.LOG before the run; nullopt: missing
  std::string after;
};

class LogPlace : public FakeRun, public ::testing::WithParamInterface<LogCase> {};

TEST_P(LogPlace, TheEntryGoesAfterTheLastByteOrOnTheFirstCtrlZOfTheLast128) {
  const LogCase& c = GetParam();
  if (c.before) disk.addFile("C:\\ERROR.LOG", *c.before);
  EXPECT_EQ(run(c.tail), 0);
  EXPECT_EQ(disk.contents("C:\\ERROR.LOG"), c.after);
}

const std::string kEntry53 = logEntry(53, "Q.TXT");  // 134 bytes
const std::string kEntry64 = logEntry(64, "");       // 110 bytes

INSTANTIATE_TEST_SUITE_P(
    Logs, LogPlace,
    ::testing::Values(LogCase{"Missing", "@N1 *Q.TXT", std::nullopt, kEntry53},
                      LogCase{"Empty", "@N1 *Q.TXT", "", kEntry53},
                      LogCase{"AfterLastByte", "@N1 *Q.TXT", "OLD\r\n", "OLD\r\n" + kEntry53},
                      LogCase{"EndsInCtrlZ", "@N1 *Q.TXT", "OLD\r\n\x1A", "OLD\r\n" + kEntry53},
                      LogCase{"FirstOfTwoCtrlZ", "@N1 *Q.TXT",
                              "OLD\x1A"
                              "B\x1A",
                              "OLD" + kEntry53},
                      LogCase{"CtrlZ128FromTheEnd", "@N1 *Q.TXT", "X\x1A" + std::string(127, 'y'),
                              "X" + kEntry53},
                      LogCase{"CtrlZ129FromTheEnd", "@N1 *Q.TXT", "X\x1A" + std::string(128, 'y'),
                              "X\x1A" + std::string(128, 'y') + kEntry53},
                      LogCase{"CtrlZFarFromTheEnd", "@N1 *Q.TXT", "X\x1A" + std::string(200, 'y'),
                              "X\x1A" + std::string(200, 'y') + kEntry53},
                      // The entry overwrites from the Ctrl-Z on; the file is not shortened.
                      LogCase{"NotShortened", "@A?C *", "\x1A" + std::string(120, 'y'),
                              kEntry64 + std::string(11, 'y')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FakeRun, TwoFailingRunsGiveTwoEntries) {
  EXPECT_EQ(run("@N1 *Q.TXT"), 0);
  denyNewReply(disk);
  EXPECT_EQ(run("@N1 *"), 0);
  EXPECT_EQ(disk.contents("C:\\ERROR.LOG"), kEntry53 + logEntry(70, ""));
}

// ---- The report ----------------------------------------------------------------------------

TEST_F(FakeRun, WithOutputRedirectedTheReportLineGoesToStandardOutput) {
  process.outputIsConsole = false;
  EXPECT_EQ(run("@N1 *Q.TXT"), 0);
  EXPECT_EQ(process.output, "Quipdex Execution Error # 53  File NOT found\r\n\x07");
  for (int r = 1; r <= 25; ++r)
    EXPECT_EQ(screen.row(r), testing::kBlankRow) << "row " << r;
  EXPECT_EQ(screen.cursorRow(), 10);
  EXPECT_EQ(screen.cursorColumn(), 5);
  EXPECT_EQ(disk.contents("C:\\ERROR.LOG"), kEntry53);
}

// ---- Host faults at the new reply ---------------------------------------------------------

// A host call that fails while the new reply is made, written or named: the run reports and
// logs it, the rotation has moved on, and no reply appears, neither empty nor in part. The
// position file is written in place first; the reply is the run's one new file.
struct ReplyFaultCase {
  const char* name;
  FakeFileSystem::Fault fault;
  int number;
  const char* text;
};

class ReplyFault : public FakeRun, public ::testing::WithParamInterface<ReplyFaultCase> {};

TEST_P(ReplyFault, IsLoggedAndLeavesNoReply) {
  const ReplyFaultCase& c = GetParam();
  disk.addFile("C:\\Q.TXT", kSayings);
  disk.addFile("C:\\QUIPDEX.LIN", "1\r\n");
  disk.faults = {c.fault};

  EXPECT_EQ(run("@N1 *Q.TXT"), 0);

  expectOnlyReport(c.number, c.text);
  EXPECT_EQ(disk.contents("C:\\ERROR.LOG"), logEntry(c.number, "N1.OUT"));
  EXPECT_FALSE(disk.exists("C:\\N1.OUT"));
  EXPECT_EQ(disk.contents("C:\\QUIPDEX.LIN"), "2\r\n");
  EXPECT_EQ(disk.openHandles(), 0u);
}

using Call = FakeFileSystem::Call;

INSTANTIATE_TEST_SUITE_P(
    Faults, ReplyFault,
    ::testing::Values(
        ReplyFaultCase{
            "MadeOnADriveNotReady",
            {Call::createUnnamed, 1, platform::kFailedOnDriveFault, platform::kDriveNotReady},
            71,
            "Disk not ready"},
        ReplyFaultCase{"WriteFails",
                       {Call::write, 2, platform::kFailedOnDriveFault, platform::kGeneralFailure},
                       57,
                       "Device I/O error"},
        ReplyFaultCase{"NamingFails",
                       {Call::nameFile, 1, platform::kFailedOnDriveFault, platform::kUnknownMedia},
                       72,
                       "Disk-media error"},
        ReplyFaultCase{"NamingFindsTheDirectoryFull",
                       {Call::nameFile, 1, platform::kAccessDenied, platform::kCannotMakeEntry},
                       67,
                       "Too many files"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Failures in the log step --------------------------------------------------------------

struct LogFailureCase {
  const char* name;
  std::function<void(FakeFileSystem&)> setUp;
};

class LogStepFailure : public FakeRun, public ::testing::WithParamInterface<LogFailureCase> {};

TEST_P(LogStepFailure, EndsTheRunWithTheReportShownAndTheCursorSetBack) {
  GetParam().setUp(disk);

  EXPECT_EQ(run("@N1 *Q.TXT"), 0);

  expectOnlyReport(53, "File NOT found");
  EXPECT_EQ(process.output, "\x07") << "one bell, no second report";
  EXPECT_EQ(screen.cursorRow(), 10);
  EXPECT_EQ(screen.cursorColumn(), 5);
  EXPECT_EQ(disk.openHandles(), 0u);
  EXPECT_TRUE(process.breakOn);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LogStepFailure,
    ::testing::Values(LogFailureCase{"ReadOnlyLog",
                                     [](FakeFileSystem& f) {
                                       f.addFile("C:\\ERROR.LOG", "OLD\r\n",
                                                 FakeFileSystem::kReadOnly);
                                     }},
                      LogFailureCase{"LogHeldElsewhere",
                                     [](FakeFileSystem& f) {
                                       f.addFile("C:\\ERROR.LOG", "OLD\r\n");
                                       f.denials["C:\\ERROR.LOG"] = platform::kSharingViolation;
                                     }},
                      LogFailureCase{"DiskFullNewLog", [](FakeFileSystem& f) { f.diskFree = 0; }},
                      LogFailureCase{"DiskFullOldLog",
                                     [](FakeFileSystem& f) {
                                       f.addFile("C:\\ERROR.LOG", "OLD\r\n");
                                       f.diskFree = 40;
                                     }},
                      LogFailureCase{"DirectoryFull",
                                     [](FakeFileSystem& f) { f.directoryLimit = 0; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FakeRun, AReadOnlyLogKeepsItsContents) {
  disk.addFile("C:\\ERROR.LOG", "OLD\r\n", FakeFileSystem::kReadOnly);
  EXPECT_EQ(run("@N1 *Q.TXT"), 0);
  EXPECT_EQ(disk.contents("C:\\ERROR.LOG"), "OLD\r\n");
}

}  // namespace
}  // namespace quipdex
