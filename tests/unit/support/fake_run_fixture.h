// Whole runs of the program on the fake platform: a 25x80 screen whose rows carry marks so
// that any change to them shows, the cursor at row 10, column 5, and standard output on the
// console with standard input redirected (so no keystroke wait unless a test asks for it).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/fake/fake_platform.h"
#include "run/program_run.h"

namespace quipdex::testing {

inline const std::string kBlankRow(80, ' ');
inline const std::string kDashLine(66, '-');

// Row r holds 80 copies of a letter of its own, so that a scroll shows.
inline char markOf(int row) {
  return static_cast<char>('A' + row - 1);
}
inline std::string markedRow(int row) {
  return std::string(80, markOf(row));
}
inline void markRows(platform::FakeScreen& screen) {
  for (int r = 1; r <= screen.rows(); ++r) {
    for (int c = 0; c < screen.columns(); ++c)
      screen.putCell(r - 1, c, markOf(r));
  }
}

inline std::string padded(const std::string& text) {
  return text + std::string(80 - text.size(), ' ');
}

// The error log entry for the number, with line 4 left out for an empty last-file name.
inline std::string logEntry(int number, const std::string& lastFile) {
  std::string entry = "*** Quipdex *** Execution error # " + std::to_string(number) + "\r\n";
  entry += "\r\n\r\n";
  if (!lastFile.empty()) entry += "Last file opened " + lastFile + "\r\n";
  entry += kDashLine + "\r\n";
  return entry;
}

// The screen report line as it stands on row 23 after the trap.
inline std::string reportRow(int number, const std::string& text) {
  return padded("Quipdex Execution Error # " + std::to_string(number) + "  " + text);
}

class FakeRun : public ::testing::Test {
 protected:
  FakeRun() {
    process.outputIsConsole = true;
    markRows(screen);
    screen.placeCursor(10, 5);
  }

  int run(const std::string& tail) {
    process.tail = tail;
    platform::DosFileRules dos{disk};  // the rules layer lives for one run, as in the program
    platform::Platform platform{dos, screen, process};
    return runProgram(platform);
  }

  // Every row still holds its mark.
  void expectScreenUntouched() {
    for (int r = 1; r <= 25; ++r)
      EXPECT_EQ(screen.row(r), markedRow(r)) << "row " << r;
    EXPECT_EQ(screen.scrolls, 0);
  }

  // The trap's screen: the report on row 23, everything else blank.
  void expectOnlyReport(int number, const std::string& text) {
    for (int r = 1; r <= 25; ++r) {
      EXPECT_EQ(screen.row(r), r == 23 ? reportRow(number, text) : kBlankRow) << "row " << r;
    }
  }

  platform::FakeFileSystem disk;
  platform::FakeScreen screen;
  platform::FakeProcess process;
};

}  // namespace quipdex::testing
