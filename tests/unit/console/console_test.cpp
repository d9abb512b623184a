// The console on the fake 25x80 screen: the start, the pending scroll, the cursor range, the
// clearing, the writing with its fit and wrap rules, the line end, redirected output and the
// Ctrl-Break setting.
#include "console/console.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

#include "errors/failure.h"
#include "platform/fake/fake_platform.h"
#include "support/error_of.h"
#include "support/fake_run_fixture.h"

namespace quipdex {
namespace {

using platform::FakeProcess;
using platform::FakeScreen;
using quipdex::testing::errorOf;
using quipdex::testing::kBlankRow;
using quipdex::testing::markedRow;
using quipdex::testing::markRows;
using quipdex::testing::padded;

// A number as part of a test name, which holds only letters, digits and "_".
std::string nameOf(long long n) {
  return n < 0 ? "Minus" + std::to_string(-n) : std::to_string(n);
}

class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() { process.outputIsConsole = true; }

  // The console as it starts with the hardware cursor at (row, column).
  Console& startAt(int row, int column) {
    screen.placeCursor(row, column);
    console = std::make_unique<Console>(screen, process);
    return *console;
  }

  FakeScreen screen;
  FakeProcess process;
  std::unique_ptr<Console> console;
};

// ---- The start -----------------------------------------------------------------------------

struct StartCase {
  int row, column;
  int readRow;         // what cursorRow gives
  bool scrollPending;  // the first screen-changing operation scrolls first
};

class ConsoleStart : public ConsoleTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(ConsoleStart, ReadsTheCursorAndSetsItBackToTheSamePlace) {
  const StartCase& c = GetParam();
  markRows(screen);
  Console& con = startAt(c.row, c.column);
  EXPECT_EQ(con.cursorColumn(), c.column);
  EXPECT_EQ(con.cursorRow(), c.readRow);
  EXPECT_EQ(screen.scrolls, 0) << "the start itself scrolls nothing";

  // The run's own end: the saved row, with 24 kept as 25.
  con.setCursor(c.readRow == 24 ? 25 : c.readRow, c.column);
  EXPECT_EQ(screen.cursorRow(), c.readRow == 24 ? 25 : c.row);
  EXPECT_EQ(screen.cursorColumn(), c.column);
  EXPECT_EQ(screen.scrolls, c.scrollPending ? 1 : 0);
  for (int r = 1; r <= 23; ++r) {
    EXPECT_EQ(screen.row(r), markedRow(c.scrollPending ? r + 1 : r)) << "row " << r;
  }
  EXPECT_EQ(screen.row(24), c.scrollPending ? kBlankRow : markedRow(24));
  EXPECT_EQ(screen.row(25), markedRow(25)) << "row 25 lies outside the text window";
}

INSTANTIATE_TEST_SUITE_P(Rows, ConsoleStart,
                         ::testing::Values(StartCase{10, 7, 10, false}, StartCase{1, 1, 1, false},
                                           StartCase{24, 5, 24, false}, StartCase{25, 3, 24, true},
                                           StartCase{25, 80, 24, true}),
                         [](const auto& info) {
                           return "Row" + nameOf(info.param.row) + "Column" +
                                  nameOf(info.param.column);
                         });

// The pending scroll is carried out by whichever screen-changing operation comes first, before
// that operation does its own work; the reads and the bell do not carry it out.
struct FirstOperationCase {
  const char* name;
  void (*operate)(Console&);
  int scrolls;        // after the operation
  const char* row24;  // row 24 afterwards, padded; nullptr: still the marks of row 24
  bool row25Blank;    // only clearing touches row 25
};

class PendingScroll : public ConsoleTest,
                      public ::testing::WithParamInterface<FirstOperationCase> {};

TEST_P(PendingScroll, ComesBeforeTheOperationsOwnWork) {
  const FirstOperationCase& c = GetParam();
  markRows(screen);
  Console& con = startAt(25, 1);
  c.operate(con);
  EXPECT_EQ(screen.scrolls, c.scrolls);
  EXPECT_EQ(screen.row(24), c.row24 ? padded(c.row24) : markedRow(24));
  EXPECT_EQ(screen.row(25), c.row25Blank ? kBlankRow : markedRow(25));

  // Activation happens once: later operations scroll only where their own work asks for it
  // (after the reads and the bell the scroll is still pending, and the next one does it).
  const int before = screen.scrolls + (c.scrolls == 0 ? 1 : 0);
  con.setCursor(10, 1);
  con.writeText("Y");
  con.clearScreen();
  EXPECT_EQ(screen.scrolls, before);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, PendingScroll,
    ::testing::Values(
        FirstOperationCase{"setCursor", [](Console& c) { c.setCursor(25, 1); }, 1, "", false},
        // Written after the scroll, so on row 24, not carried up to row 23.
        FirstOperationCase{"writeText", [](Console& c) { c.writeText("X"); }, 1, "X", false},
        FirstOperationCase{"writeNumber", [](Console& c) { c.writeNumber(53); }, 1, " 53 ", false},
        // The pending scroll, then the line end on row 24 scrolls once more.
        FirstOperationCase{"endLine", [](Console& c) { c.endLine(); }, 2, "", false},
        FirstOperationCase{"clearScreen", [](Console& c) { c.clearScreen(); }, 1, "", true},
        FirstOperationCase{"readsAndBell",
                           [](Console& c) {
                             (void)c.cursorRow();
                             (void)c.cursorColumn();
                             c.soundBell();
                           },
                           0, nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleTest, APendingScrollMovesTheTextWindowUpByOneLine) {
  markRows(screen);
  Console& con = startAt(25, 1);
  con.writeText("X");
  for (int r = 1; r <= 23; ++r)
    EXPECT_EQ(screen.row(r), markedRow(r + 1)) << "row " << r;
  EXPECT_EQ(con.cursorRow(), 24);
  EXPECT_EQ(con.cursorColumn(), 2);
}

// ---- setCursor -----------------------------------------------------------------------------

struct RangeCase {
  int row, column;
  bool accepted;
};

class SetCursorRange : public ConsoleTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(SetCursorRange, AcceptsRowsOneToRAndColumnsOneToC) {
  const RangeCase& c = GetParam();
  markRows(screen);
  Console& con = startAt(25, 9);  // a scroll is pending, so a refused call must not do it
  if (c.accepted) {
    con.setCursor(c.row, c.column);
    EXPECT_EQ(screen.cursorRow(), c.row);
    EXPECT_EQ(screen.cursorColumn(), c.column);
    EXPECT_EQ(con.cursorRow(), c.row);
    EXPECT_EQ(con.cursorColumn(), c.column);
    return;
  }
  EXPECT_EQ(errorOf([&] { con.setCursor(c.row, c.column); }), 5)
      << "no failure for " << c.row << "," << c.column;
  EXPECT_EQ(screen.cursorSets, 0);
  EXPECT_EQ(screen.cursorRow(), 25);
  EXPECT_EQ(screen.cursorColumn(), 9);
  EXPECT_EQ(con.cursorRow(), 24);
  EXPECT_EQ(con.cursorColumn(), 9);
  EXPECT_EQ(screen.scrolls, 0);
  EXPECT_EQ(screen.row(1), markedRow(1));
}

INSTANTIATE_TEST_SUITE_P(Bounds, SetCursorRange,
                         ::testing::Values(RangeCase{25, 1, true}, RangeCase{25, 80, true},
                                           RangeCase{1, 1, true}, RangeCase{24, 1, true},
                                           RangeCase{0, 1, false}, RangeCase{26, 1, false},
                                           RangeCase{-1, 1, false}, RangeCase{1, 0, false},
                                           RangeCase{1, 81, false}, RangeCase{25, 81, false}),
                         [](const auto& info) {
                           return "Row" + nameOf(info.param.row) + "Column" +
                                  nameOf(info.param.column);
                         });

// ---- clearScreen and the trap's sequence ---------------------------------------------------

TEST_F(ConsoleTest, ClearScreenBlanksAllRowsAndPutsTheCursorTopLeft) {
  screen.fill('x');
  Console& con = startAt(10, 7);
  con.clearScreen();
  for (int r = 1; r <= 25; ++r)
    EXPECT_EQ(screen.row(r), kBlankRow) << "row " << r;
  EXPECT_EQ(screen.cursorRow(), 1);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(con.cursorRow(), 1);
  EXPECT_EQ(con.cursorColumn(), 1);
}

TEST_F(ConsoleTest, TheTrapsSequenceLeavesTheTextOnRow23AndTheCursorOnRow24) {
  screen.fill('x');
  Console& con = startAt(10, 7);
  const std::string text(30, 'T');
  con.clearScreen();
  con.setCursor(24, 1);
  con.writeText(text);
  con.endLine();
  EXPECT_EQ(screen.row(23), padded(text));
  for (int r = 1; r <= 25; ++r) {
    if (r != 23) {
      EXPECT_EQ(screen.row(r), kBlankRow) << "row " << r;
    }
  }
  EXPECT_EQ(screen.cursorRow(), 24);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(con.cursorRow(), 24);
  EXPECT_EQ(con.cursorColumn(), 1);
}

// ---- writeNumber ---------------------------------------------------------------------------

struct NumberCase {
  std::int16_t n;
  const char* text;
};

class WriteNumber : public ConsoleTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(WriteNumber, WritesSignDigitsAndABlank) {
  const NumberCase& c = GetParam();
  Console& con = startAt(5, 1);
  con.writeNumber(c.n);
  const std::string text = c.text;
  EXPECT_EQ(screen.row(5), padded(text));
  EXPECT_EQ(con.cursorColumn(), static_cast<int>(text.size()) + 1);
}

INSTANTIATE_TEST_SUITE_P(Values, WriteNumber,
                         ::testing::Values(NumberCase{0, " 0 "}, NumberCase{-5, "-5 "},
                                           NumberCase{53, " 53 "}, NumberCase{-32768, "-32768 "},
                                           NumberCase{32767, " 32767 "}),
                         [](const auto& info) { return "Number" + nameOf(info.param.n); });

TEST_F(ConsoleTest, WriteNumberKeepsItsTextTogetherUnderTheFitRule) {
  Console& con = startAt(5, 76);  // 5 cells left, " 32767 " takes 7
  con.writeNumber(32767);
  EXPECT_EQ(screen.row(5), kBlankRow);
  EXPECT_EQ(screen.row(6), padded(" 32767 "));
}

// ---- The fit rule --------------------------------------------------------------------------

struct FitCase {
  int columns;         // of the screen
  int column;          // where the text starts
  std::size_t length;  // of the text
  bool newLineFirst;
};

class FitRule : public ConsoleTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(FitRule, EndsTheLineFirstWhenTheTextDoesNotFit) {
  const FitCase& c = GetParam();
  screen = FakeScreen(25, c.columns);
  Console& con = startAt(10, c.column);
  const std::string text(c.length, 'w');
  con.writeText(text);
  const int firstRow = c.newLineFirst ? 11 : 10;
  const int firstColumn = c.newLineFirst ? 1 : c.column;
  const std::string row = screen.row(firstRow);
  EXPECT_EQ(row.find('w'), static_cast<std::size_t>(firstColumn - 1));
  if (c.newLineFirst) {
    EXPECT_EQ(screen.row(10), std::string(c.columns, ' ')) << "nothing stays on the first line";
  }
  // The text goes on from there, cell after cell, wrapping at the last column.
  std::string written;
  for (int r = firstRow; r <= 24 && written.size() < c.length; ++r) {
    const std::string cells = screen.row(r);
    written += cells.substr(r == firstRow ? firstColumn - 1 : 0);
  }
  EXPECT_EQ(written.substr(0, c.length), text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitRule,
    ::testing::Values(FitCase{80, 75, 10, true},    // 6 cells left
                      FitCase{80, 75, 6, false},    // exactly fits
                      FitCase{80, 75, 7, true},     // one too many
                      FitCase{80, 1, 100, false},   // column 1: wraps instead
                      FitCase{80, 1, 256, false},   // long text from column 1
                      FitCase{80, 2, 256, true},    // long text elsewhere
                      FitCase{300, 2, 256, true},   // 256 bytes end the line even where they fit
                      FitCase{300, 2, 255, false},  // 255 bytes that fit do not
                      FitCase{300, 1, 256, false}),
    [](const auto& info) {
      return "Width" + nameOf(info.param.columns) + "Column" + nameOf(info.param.column) +
             "Length" + nameOf(static_cast<long long>(info.param.length));
    });

TEST_F(ConsoleTest, AFitRuleLineEndOnTheLastTextRowScrolls) {
  markRows(screen);
  Console& con = startAt(24, 75);
  con.writeText("0123456789");
  EXPECT_EQ(screen.scrolls, 1);
  EXPECT_EQ(screen.row(24), padded("0123456789"));
  EXPECT_EQ(screen.row(23), markedRow(24));
}

// ---- The 80-character wrap -----------------------------------------------------------------

struct WrapCase {
  int row;           // where 80 characters are written from column 1
  int readRow;       // cursorRow afterwards
  int nextCharRow;   // where the next character lands
  int fullRowAfter;  // where the 80 characters stand after that character
  int scrolls;       // scrolls caused by the next character
};

class Wrap : public ConsoleTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(Wrap, AFullLineLeavesAPendingWrapUntilTheNextCharacter) {
  const WrapCase& c = GetParam();
  Console& con = startAt(1, 1);
  con.setCursor(c.row, 1);
  const std::string line(80, 'L');
  con.writeText(line);
  EXPECT_EQ(con.cursorColumn(), 1);
  EXPECT_EQ(con.cursorRow(), c.readRow);
  EXPECT_EQ(screen.cursorRow(), c.row);
  EXPECT_EQ(screen.cursorColumn(), 80);
  EXPECT_EQ(screen.row(c.row), line);
  EXPECT_EQ(screen.scrolls, 0);

  con.writeText("Z");
  EXPECT_EQ(screen.scrolls, c.scrolls);
  EXPECT_EQ(screen.row(c.nextCharRow), padded("Z"));
  EXPECT_EQ(screen.row(c.fullRowAfter), line);
  EXPECT_EQ(screen.cursorRow(), c.nextCharRow);
  EXPECT_EQ(screen.cursorColumn(), 2);
}

INSTANTIATE_TEST_SUITE_P(Rows, Wrap,
                         ::testing::Values(WrapCase{10, 11, 11, 10, 0}, WrapCase{23, 24, 24, 23, 0},
                                           WrapCase{24, 24, 24, 23, 1},
                                           WrapCase{25, 24, 24, 25, 1}),
                         [](const auto& info) { return "Row" + nameOf(info.param.row); });

// ---- endLine -------------------------------------------------------------------------------

struct EndLineCase {
  int row;
  int rowAfter;
  int scrolls;
};

class EndLine : public ConsoleTest, public ::testing::WithParamInterface<EndLineCase> {};

TEST_P(EndLine, GoesToTheNextRowOrScrollsTheTextWindow) {
  const EndLineCase& c = GetParam();
  Console& con = startAt(1, 1);
  con.setCursor(c.row, 40);
  markRows(screen);
  con.endLine();
  EXPECT_EQ(screen.scrolls, c.scrolls);
  EXPECT_EQ(con.cursorRow(), c.rowAfter);
  EXPECT_EQ(con.cursorColumn(), 1);
  EXPECT_EQ(screen.cursorRow(), c.rowAfter);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(screen.row(1), markedRow(c.scrolls == 1 ? 2 : 1));
  EXPECT_EQ(screen.row(24), c.scrolls == 1 ? kBlankRow : markedRow(24));
  EXPECT_EQ(screen.row(25), markedRow(25));
}

INSTANTIATE_TEST_SUITE_P(Rows, EndLine,
                         ::testing::Values(EndLineCase{10, 11, 0}, EndLineCase{23, 24, 0},
                                           EndLineCase{24, 24, 1}, EndLineCase{25, 24, 1}),
                         [](const auto& info) { return "Row" + nameOf(info.param.row); });

// ---- Redirected output ---------------------------------------------------------------------

class Redirected : public ConsoleTest {
 protected:
  Redirected() { process.outputIsConsole = false; }
};

TEST_F(Redirected, TextNumbersAndLineEndsGoToStandardOutput) {
  markRows(screen);
  Console& con = startAt(25, 4);  // a pending scroll that text alone must not carry out
  con.writeText("Quipdex");
  con.writeNumber(-5);
  con.writeNumber(53);
  con.endLine();
  con.writeText("next");
  EXPECT_EQ(process.output, "Quipdex-5  53 \r\nnext");
  EXPECT_EQ(screen.scrolls, 0);
  EXPECT_EQ(screen.cursorSets, 0);
  for (int r = 1; r <= 25; ++r)
    EXPECT_EQ(screen.row(r), markedRow(r)) << "row " << r;
}

struct RedirectedFitCase {
  std::size_t before;  // bytes written since the last line end
  std::size_t length;  // of the next text
  bool lineEndFirst;
  int columns = 80;  // of the screen
};

class RedirectedFit : public Redirected, public ::testing::WithParamInterface<RedirectedFitCase> {};

TEST_P(RedirectedFit, CountsTheBytesSinceTheLastLineEnd) {
  const RedirectedFitCase& c = GetParam();
  screen = FakeScreen(25, c.columns);
  Console& con = startAt(10, 1);
  con.writeText("old line that is ended");
  con.endLine();
  const std::string first(c.before, 'a');
  const std::string second(c.length, 'b');
  if (!first.empty()) con.writeText(first);
  con.writeText(second);
  const std::string expected =
      "old line that is ended\r\n" + first + (c.lineEndFirst ? "\r\n" : "") + second;
  EXPECT_EQ(process.output, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RedirectedFit,
    ::testing::Values(RedirectedFitCase{74, 6, false}, RedirectedFitCase{74, 7, true},
                      RedirectedFitCase{74, 10, true}, RedirectedFitCase{0, 80, false},
                      RedirectedFitCase{0, 100, false},  // no wrap: bytes go out as they are
                      RedirectedFitCase{0, 256, false}, RedirectedFitCase{1, 256, true},
                      RedirectedFitCase{100, 1, true},       // past the width: every text ends it
                      RedirectedFitCase{1, 256, true, 300},  // 256 bytes end it even where they fit
                      RedirectedFitCase{1, 255, false, 300}),
    [](const auto& info) {
      return "After" + nameOf(static_cast<long long>(info.param.before)) + "Length" +
             nameOf(static_cast<long long>(info.param.length)) + "Width" +
             nameOf(info.param.columns);
    });

TEST_F(Redirected, CursorAndClearingStillActOnTheScreen) {
  screen.fill('x');
  Console& con = startAt(25, 4);
  con.clearScreen();
  EXPECT_EQ(screen.scrolls, 1) << "the pending scroll belongs to the screen";
  for (int r = 1; r <= 25; ++r)
    EXPECT_EQ(screen.row(r), kBlankRow) << "row " << r;
  con.setCursor(24, 1);
  EXPECT_EQ(screen.cursorRow(), 24);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(process.output, "");
}

TEST_F(Redirected, TheLineCountIsNotResetByCursorOrClearing) {
  Console& con = startAt(10, 1);
  con.writeText(std::string(70, 'a'));
  con.clearScreen();
  con.setCursor(24, 1);
  con.writeText(std::string(20, 'b'));
  EXPECT_EQ(process.output, std::string(70, 'a') + "\r\n" + std::string(20, 'b'));
}

class Bell : public ConsoleTest, public ::testing::WithParamInterface<bool> {};

TEST_P(Bell, SendsTheByte07ToStandardOutputAndLeavesTheCursorAlone) {
  process.outputIsConsole = GetParam();
  markRows(screen);
  Console& con = startAt(25, 4);
  con.soundBell();
  EXPECT_EQ(process.output, "\x07");
  EXPECT_EQ(con.cursorRow(), 24);
  EXPECT_EQ(con.cursorColumn(), 4);
  EXPECT_EQ(screen.scrolls, 0);
  EXPECT_EQ(screen.cursorSets, 0);
}

INSTANTIATE_TEST_SUITE_P(OutputConsoleOrRedirected, Bell, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Console" : "Redirected"; });

// ---- Rows of the screen --------------------------------------------------------------------

TEST_F(ConsoleTest, AScreenThatGivesNoRowsCountsAs25) {
  screen.rowsUnanswered = true;
  Console& con = startAt(25, 2);
  EXPECT_EQ(con.cursorRow(), 24) << "row 25 is the last row";
  con.setCursor(25, 80);
  EXPECT_EQ(screen.scrolls, 1);
  EXPECT_THROW(con.setCursor(26, 1), Failure);
  EXPECT_THROW(con.setCursor(1, 81), Failure);
}

// ---- A window smaller than the PC screen ---------------------------------------------------

struct WindowCase {
  int rows, columns;  // of the host's window
  int screenRows, screenColumns;
};

class WindowSize : public ConsoleTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WindowSize, TheScreenIsNeverSmallerThan25By80) {
  const WindowCase& c = GetParam();
  screen = FakeScreen(c.rows, c.columns);
  // The window's last row is no last row of the screen: no scroll is pending.
  Console& con = startAt(c.rows, c.columns);
  EXPECT_EQ(con.cursorRow(), c.rows < c.screenRows ? c.rows : c.rows - 1);

  con.setCursor(c.screenRows, c.screenColumns);
  EXPECT_EQ(con.cursorRow(), c.screenRows);
  EXPECT_EQ(con.cursorColumn(), c.screenColumns);
  EXPECT_EQ(screen.cursorRow(), c.rows) << "the window's cursor stays on its last row";
  EXPECT_EQ(screen.cursorColumn(), c.columns);
  EXPECT_EQ(errorOf([&] { con.setCursor(c.screenRows + 1, 1); }), 5);
  EXPECT_EQ(errorOf([&] { con.setCursor(1, c.screenColumns + 1); }), 5);
  EXPECT_EQ(screen.outside, 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowSize,
                         ::testing::Values(WindowCase{20, 80, 25, 80}, WindowCase{1, 80, 25, 80},
                                           WindowCase{25, 40, 25, 80}, WindowCase{10, 40, 25, 80},
                                           WindowCase{1, 1, 25, 80}, WindowCase{24, 81, 25, 81},
                                           WindowCase{30, 100, 30, 100}),
                         [](const auto& info) {
                           return "Rows" + nameOf(info.param.rows) + "Columns" +
                                  nameOf(info.param.columns);
                         });

// What is written below the window keeps its place there, and a scroll brings it into view;
// what lies beside the window never shows. No call reaches the window outside it.
TEST_F(ConsoleTest, RowsBelowTheWindowScrollIntoViewAndColumnsBesideItNever) {
  screen = FakeScreen(20, 40);
  Console& con = startAt(5, 1);
  con.setCursor(21, 1);
  con.writeText("A21");
  con.setCursor(22, 1);
  con.writeText("B22");
  con.setCursor(24, 38);
  con.writeText("C24 beside the window");
  EXPECT_EQ(screen.row(20), std::string(40, ' ')) << "nothing below the window shows";
  EXPECT_EQ(screen.cursorRow(), 20);
  EXPECT_EQ(screen.cursorColumn(), 40);

  con.endLine();  // on row 24: rows 1 to 24 scroll up by one
  EXPECT_EQ(screen.row(20), "A21" + std::string(37, ' '));
  con.endLine();
  EXPECT_EQ(screen.row(19), "A21" + std::string(37, ' '));
  EXPECT_EQ(screen.row(20), "B22" + std::string(37, ' '));
  con.endLine();
  con.endLine();
  EXPECT_EQ(screen.row(20), std::string(37, ' ') + "C24") << "cut at the window's edge";
  EXPECT_EQ(screen.scrolls, 4);
  EXPECT_EQ(screen.cursorRow(), 20);
  EXPECT_EQ(screen.cursorColumn(), 1);

  // Clearing takes the rows below the window too: nothing comes up from there afterwards.
  con.setCursor(24, 1);
  con.writeText("D24");
  con.clearScreen();
  for (int n = 0; n < 5; ++n) {
    con.setCursor(24, 1);
    con.endLine();
  }
  for (int r = 1; r <= 20; ++r)
    EXPECT_EQ(screen.row(r), std::string(40, ' ')) << "row " << r;
  EXPECT_EQ(screen.outside, 0);
}

// ---- Ctrl-Break ----------------------------------------------------------------------------

class BreakChecking : public ConsoleTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BreakChecking, IsOffWhileTheConsoleLivesAndPutBackAfterwards) {
  process.breakOn = GetParam();
  {
    Console con(screen, process);
    EXPECT_FALSE(process.breakOn);
    con.clearScreen();
    EXPECT_FALSE(process.breakOn);
  }
  EXPECT_EQ(process.breakOn, GetParam());
}

INSTANTIATE_TEST_SUITE_P(SettingAtStart, BreakChecking, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

}  // namespace
}  // namespace quipdex
