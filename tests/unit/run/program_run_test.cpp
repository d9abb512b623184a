// The ends of a run, the cursor at the end of a run and the untrapped-failure report with its
// keystroke wait, on the fake platform through runProgram.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "run/untrapped_report.h"
#include "support/fake_run_fixture.h"

namespace quipdex {
namespace {

using platform::FakeFileSystem;
using testing::FakeRun;
using testing::logEntry;
using testing::markedRow;

const std::string kSayings = "A\r\nB\r\n";
const std::string kNotUnderstood = "*** What?\r\nYP ? for help\r\n";

// The untrapped-failure report for the text: the address may be any four and four hex digits.
void expectUntrappedReport(const std::string& output, const std::string& text) {
  const std::string head = "\r\n" + text + " in line No line number in module QUIPDEX  at address ";
  ASSERT_GE(output.size(), head.size()) << output;
  EXPECT_EQ(output.substr(0, head.size()), head);
  const std::string rest = output.substr(head.size());
  ASSERT_EQ(rest.size(), 11u) << rest;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 7, 8}) {
    EXPECT_NE(std::string("0123456789ABCDEF").find(rest[i]), std::string::npos) << rest;
  }
  EXPECT_EQ(rest.substr(4, 1), ":");
  EXPECT_EQ(rest.substr(9), "\r\n");
}

// ---- The ends of a run ---------------------------------------------------------------------

struct EndCase {
  const char* name;
  const char* tail;
  bool sayingFile;        // Q.TXT holds two sayings
  const char* replyFile;  // present before the run, holding "OLD"
  std::uint8_t replyAttributes;
  int status;
  std::optional<std::string> replyAfter;  // the reply file afterwards; nullopt: gone
  std::string positionAfter;              // QUIPDEX.LIN, "1" before the run
  const char* untrappedText;              // the untrapped report, or nullptr: no report
  bool trapped;                           // screen report, bell and log entry for 53
  bool cursorSetBack;
};

class RunEnds : public FakeRun, public ::testing::WithParamInterface<EndCase> {};

TEST_P(RunEnds, EachEndLeavesFilesScreenOutputAndStatusAsItShould) {
  const EndCase& c = GetParam();
  if (c.sayingFile) disk.addFile("C:\\Q.TXT", kSayings);
  disk.addFile("C:\\QUIPDEX.LIN", "1\r\n");
  disk.addFile(std::string("C:\\") + c.replyFile, "OLD\r\n", c.replyAttributes);

  EXPECT_EQ(run(c.tail), c.status);

  EXPECT_EQ(disk.exists(std::string("C:\\") + c.replyFile), c.replyAfter.has_value());
  if (c.replyAfter) {
    EXPECT_EQ(disk.contents(std::string("C:\\") + c.replyFile), *c.replyAfter);
  }
  EXPECT_EQ(disk.contents("C:\\QUIPDEX.LIN"), c.positionAfter);
  if (c.sayingFile) {
    EXPECT_EQ(disk.contents("C:\\Q.TXT"), kSayings);
  }
  EXPECT_EQ(disk.openHandles(), 0u);
  EXPECT_TRUE(process.breakOn) << "Ctrl-Break checking is put back";

  if (c.untrappedText) {
    expectUntrappedReport(process.output, c.untrappedText);
  } else {
    EXPECT_EQ(process.output, c.trapped ? "\x07" : "");
  }
  if (c.trapped) {
    expectOnlyReport(53, "File NOT found");
    EXPECT_EQ(disk.contents("C:\\ERROR.LOG"), logEntry(53, "Q.TXT"));
  } else {
    expectScreenUntouched();
    EXPECT_FALSE(disk.exists("C:\\ERROR.LOG"));
  }
  EXPECT_EQ(screen.cursorRow(), 10);
  EXPECT_EQ(screen.cursorColumn(), 5);
  if (c.cursorSetBack) {
    EXPECT_GE(screen.cursorSets, 1);
  } else {
    EXPECT_EQ(screen.cursorSets, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, RunEnds,
                         ::testing::Values(
                             // Silent ends: the stale reply goes, nothing else happens.
                             EndCase{"EmptyTail", "", true, "LO.OUT", 0, 0, std::nullopt, "1\r\n",
                                     nullptr, false, false},
                             EndCase{"RecipientOnly", "@N1", true, "N1.OUT", 0, 0, std::nullopt,
                                     "1\r\n", nullptr, false, false},
                             EndCase{"SayingFileOnly", "*Q.TXT", true, "LO.OUT", 0, 0, std::nullopt,
                                     "1\r\n", nullptr, false, false},
                             EndCase{"NotUnderstood", "@N1 *", true, "N1.OUT", 0, 0, kNotUnderstood,
                                     "1\r\n", nullptr, false, true},
                             EndCase{"Delivery", "@N1 *Q.TXT", true, "N1.OUT", 0, 0, "A\r\n",
                                     "2\r\n", nullptr, false, true},
                             EndCase{"MissingSayingFile", "@N1 *Q.TXT", false, "N1.OUT", 0, 0,
                                     std::nullopt, "1\r\n", nullptr, true, true},
                             // Untrapped: the report, status 255, and nothing deleted or written.
                             EndCase{"BadRecipientName", "@ABCDEFGHI *Q.TXT", true, "ABCDEFGH.OUT",
                                     0, 255, "OLD\r\n", "1\r\n", "Bad file name", false, false},
                             EndCase{"ReadOnlyStaleReply", "@N1 *Q.TXT", true, "N1.OUT",
                                     FakeFileSystem::kReadOnly, 255, "OLD\r\n", "1\r\n",
                                     "Path/File access error", false, false},
                             EndCase{"MissingDrive", "@Q:N1 *Q.TXT", true, "N1.OUT", 0, 255,
                                     "OLD\r\n", "1\r\n", "Device unavailable", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FakeRun, TheNotUnderstoodReplyIs26Bytes) {
  EXPECT_EQ(run("@N1 *"), 0);
  EXPECT_EQ(disk.contents("C:\\N1.OUT").size(), 26u);
  EXPECT_FALSE(disk.exists("C:\\QUIPDEX.LIN")) << "the position file is not touched";
}

// ---- The cursor at the end -----------------------------------------------------------------

struct CursorCase {
  const char* name;
  int startRow;
  bool sayingFile;  // present: a delivery; missing: a trapped failure
  int endRow;
  int scrolls;
};

class CursorAtTheEnd : public FakeRun, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(CursorAtTheEnd, StandsOnTheSavedRowWithRow24KeptAs25) {
  const CursorCase& c = GetParam();
  screen.placeCursor(c.startRow, 7);
  if (c.sayingFile) disk.addFile("C:\\Q.TXT", kSayings);

  EXPECT_EQ(run("@N1 *Q.TXT"), 0);
  EXPECT_EQ(screen.cursorRow(), c.endRow);
  EXPECT_EQ(screen.cursorColumn(), 7);
  EXPECT_EQ(screen.scrolls, c.scrolls);
  if (c.sayingFile) {
    // A delivery writes nothing; only the pending scroll of a row-25 start shows.
    const bool scrolled = c.scrolls == 1;
    for (int r = 1; r <= 23; ++r) {
      EXPECT_EQ(screen.row(r), markedRow(scrolled ? r + 1 : r)) << "row " << r;
    }
    EXPECT_EQ(screen.row(24), scrolled ? testing::kBlankRow : markedRow(24));
    EXPECT_EQ(screen.row(25), markedRow(25));
  } else {
    expectOnlyReport(53, "File NOT found");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, CursorAtTheEnd,
    ::testing::Values(CursorCase{"Row25Delivery", 25, true, 25, 1},
                      // The pending scroll and the report's line end on row 24.
                      CursorCase{"Row25Trapped", 25, false, 25, 2},
                      CursorCase{"Row24Delivery", 24, true, 25, 0},
                      CursorCase{"Row24Trapped", 24, false, 25, 1},
                      CursorCase{"Row10Trapped", 10, false, 10, 1},
                      CursorCase{"Row1Delivery", 1, true, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A window smaller than the PC screen ---------------------------------------------------

struct WindowCase {
  const char* name;
  int rows, columns;  // of the fake screen, the host's window
  int startRow, startColumn;
  bool sayingFile;  // present: a delivery; missing: a trapped failure
};

class SmallWindow : public FakeRun, public ::testing::WithParamInterface<WindowCase> {};

// The window shows the top left of a screen of 25 by 80: the trap's report (on row 23) is seen
// as far as it lies inside, and every end is the one that a full screen gives.
TEST_P(SmallWindow, EndsAsOnTheFullScreenShowingWhatLiesInside) {
  const WindowCase& c = GetParam();
  screen = platform::FakeScreen(c.rows, c.columns);
  testing::markRows(screen);
  screen.placeCursor(c.startRow, c.startColumn);
  if (c.sayingFile) disk.addFile("C:\\Q.TXT", kSayings);

  EXPECT_EQ(run("@N1 *Q.TXT"), 0);

  const std::string report = "Quipdex Execution Error # 53  File NOT found";
  for (int r = 1; r <= c.rows; ++r) {
    std::string row(static_cast<std::size_t>(c.columns), c.sayingFile ? testing::markOf(r) : ' ');
    if (!c.sayingFile && r == 23) row.replace(0, report.size(), report.substr(0, row.size()));
    EXPECT_EQ(screen.row(r), row) << "row " << r;
  }
  if (c.sayingFile) {
    EXPECT_EQ(screen.scrolls, 0);
    EXPECT_EQ(disk.contents("C:\\N1.OUT"), "A\r\n");
    EXPECT_FALSE(disk.exists("C:\\ERROR.LOG"));
    EXPECT_EQ(process.output, "");
  } else {
    EXPECT_EQ(disk.contents("C:\\ERROR.LOG"), logEntry(53, "Q.TXT"));
    EXPECT_EQ(process.output, "\x07");
  }
  EXPECT_EQ(screen.cursorRow(), c.startRow);
  EXPECT_EQ(screen.cursorColumn(), c.startColumn);
  EXPECT_EQ(screen.outside, 0) << "calls outside the window";
}

INSTANTIATE_TEST_SUITE_P(
    Windows, SmallWindow,
    ::testing::Values(WindowCase{"Rows20Trapped", 20, 80, 10, 5, false},
                      // The last row of the window is no row 25: nothing scrolls.
                      WindowCase{"Rows20DeliveryFromTheLastRow", 20, 80, 20, 12, true},
                      // Written on row 24 below the window, scrolled up into its last row.
                      WindowCase{"Rows23Trapped", 23, 80, 10, 5, false},
                      WindowCase{"Rows1Delivery", 1, 80, 1, 7, true},
                      WindowCase{"Rows1Trapped", 1, 80, 1, 5, false},
                      WindowCase{"Columns40Trapped", 25, 40, 10, 5, false},
                      WindowCase{"Rows10Columns40Trapped", 10, 40, 5, 40, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The report texts of the stale-reply deletion are the run's own, not the trap's: 53 reads
// "File not found" here.
struct ReportTextCase {
  std::int16_t number;
  const char* text;
};

class UntrappedReportText : public ::testing::TestWithParam<ReportTextCase> {};

TEST_P(UntrappedReportText, IsTheDeletionsOwnText) {
  const ReportTextCase& c = GetParam();
  expectUntrappedReport(untrappedReport(c.number, FailingStep::staleReplyDeletion), c.text);
}

INSTANTIATE_TEST_SUITE_P(Deletion, UntrappedReportText,
                         ::testing::Values(ReportTextCase{53, "File not found"},
                                           ReportTextCase{64, "Bad file name"},
                                           ReportTextCase{68, "Device unavailable"},
                                           ReportTextCase{75, "Path/File access error"}),
                         [](const auto& info) {
                           return "Error" + std::to_string(info.param.number);
                         });

// The address tells which step failed: hosts that log the report can tell a refused deletion
// from a failure inside the trap or exhausted memory.
TEST(UntrappedReportAddress, NamesTheFailingStep) {
  const std::pair<FailingStep, std::string> steps[] = {
      {FailingStep::staleReplyDeletion, "1000:0003"},
      {FailingStep::errorReport, "1000:0006"},
      {FailingStep::memory, "1000:0007"},
  };
  for (const auto& [step, address] : steps) {
    SCOPED_TRACE(address);
    const std::string report = untrappedReport(64, step);
    EXPECT_EQ(report.substr(report.size() - 11), address + "\r\n");
  }
}

// ---- The keystroke wait --------------------------------------------------------------------

struct WaitCase {
  bool inputIsConsole;
  bool outputIsConsole;
};

class KeystrokeWait : public FakeRun, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(KeystrokeWait, OnlyWhenBothStandardDevicesAreTheConsole) {
  const WaitCase& c = GetParam();
  process.inputIsConsole = c.inputIsConsole;
  process.outputIsConsole = c.outputIsConsole;
  process.keys = {'x', 'y'};

  EXPECT_EQ(run("@ABCDEFGHI *Q.TXT"), 255);

  const bool waits = c.inputIsConsole && c.outputIsConsole;
  const std::string prompt = "\r\nHit any key to return to system";
  if (waits) {
    EXPECT_EQ(process.events, (std::vector<std::string>{"pause", "flush", "key", "flush"}));
    ASSERT_GT(process.output.size(), prompt.size() + 2);
    const std::string report = process.output.substr(0, process.output.size() - prompt.size() - 2);
    expectUntrappedReport(report, "Bad file name");
    EXPECT_EQ(process.output.substr(report.size()), prompt + "\r\n");
    EXPECT_TRUE(process.keys.empty()) << "waiting keystrokes are discarded";
  } else {
    EXPECT_TRUE(process.events.empty());
    expectUntrappedReport(process.output, "Bad file name");
    EXPECT_EQ(process.keys.size(), 2u);
  }
  expectScreenUntouched();
  EXPECT_EQ(screen.cursorSets, 0);
}

INSTANTIATE_TEST_SUITE_P(Devices, KeystrokeWait,
                         ::testing::Values(WaitCase{true, true}, WaitCase{true, false},
                                           WaitCase{false, true}, WaitCase{false, false}),
                         [](const auto& info) {
                           return std::string(info.param.inputIsConsole ? "InputConsole"
                                                                        : "InputRedirected") +
                                  (info.param.outputIsConsole ? "OutputConsole"
                                                              : "OutputRedirected");
                         });

// ---- Exhausted memory ----------------------------------------------------------------------

// The rules layer over the fake disk, except that reading the saying file runs out of memory.
class MemoryRunsOut final : public platform::DosFileServices {
 public:
  explicit MemoryRunsOut(platform::DosFileServices& disk) : disk_(disk) {}

  int currentDrive() override { return disk_.currentDrive(); }
  bool driveExists(int drive) override { return disk_.driveExists(drive); }
  platform::Answer currentDirectory(int drive, std::string& directory) override {
    return disk_.currentDirectory(drive, directory);
  }
  platform::Answer open(const std::string& name, platform::Access access) override {
    const platform::Answer answer = disk_.open(name, access);
    if (answer.ok() && name == "C:\\Q.TXT") sayingHandle_ = answer.value;
    return answer;
  }
  platform::Answer create(const std::string& name) override { return disk_.create(name); }
  platform::Answer read(platform::Handle handle, std::uint8_t* into, std::uint16_t count) override {
    if (handle == sayingHandle_) throw std::bad_alloc();
    return disk_.read(handle, into, count);
  }
  platform::Answer write(platform::Handle handle, const std::uint8_t* from,
                         std::uint16_t count) override {
    return disk_.write(handle, from, count);
  }
  platform::Answer seek(platform::Handle handle, std::int64_t offset,
                        platform::Origin origin) override {
    return disk_.seek(handle, offset, origin);
  }
  platform::Answer close(platform::Handle handle) override { return disk_.close(handle); }
  platform::Answer remove(const std::string& name) override { return disk_.remove(name); }
  platform::Answer findFirst(const std::string& name, std::string& found) override {
    return disk_.findFirst(name, found);
  }
  void appendAtEnd(platform::Handle handle) override { disk_.appendAtEnd(handle); }
  platform::Answer takeTurn(const std::string& name) override { return disk_.takeTurn(name); }
  void endTurn() override { disk_.endTurn(); }

 private:
  platform::DosFileServices& disk_;
  std::uint64_t sayingHandle_ = 0;
};

TEST_F(FakeRun, ExhaustedMemoryEndsUntrappedWithEveryFileClosed) {
  disk.addFile("C:\\Q.TXT", kSayings);
  process.inputIsConsole = true;
  platform::DosFileRules dos(disk);
  MemoryRunsOut failing(dos);
  process.tail = "@N1 *Q.TXT";
  platform::Platform platform{failing, screen, process};

  EXPECT_EQ(runProgram(platform), 255);

  EXPECT_EQ(disk.openHandles(), 0u) << "the saying file is closed after the report";
  EXPECT_EQ(process.output.substr(0, 2), "\r\n");
  EXPECT_NE(process.output.find("\r\nHit any key to return to system\r\n"), std::string::npos);
  EXPECT_FALSE(disk.exists("C:\\ERROR.LOG"));
  EXPECT_FALSE(disk.exists("C:\\N1.OUT"));
  expectScreenUntouched();
  EXPECT_TRUE(process.breakOn);
}

}  // namespace
}  // namespace quipdex
