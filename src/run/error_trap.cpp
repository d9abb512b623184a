#include "run/error_trap.h"

#include <charconv>
#include <cstddef>
#include <string_view>

#include "errors/error_texts.h"
#include "errors/failure.h"

namespace quipdex {

namespace {
constexpr const char* kErrorLog = "ERROR.LOG";
constexpr int kLogFileNumber = 6;
constexpr std::size_t kDashes = 66;

std::string logEntryLine1(std::int16_t number) {
  std::string line = "*** Quipdex *** Execution error # ";
  char digits[8];
  line.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
  return line;
}

}  // namespace

void ErrorTrap::take(std::int16_t number) {
  report(number);  // a failure here escapes untrapped
  try {
    log(number);
  } catch (const Failure&) {
    // The report is on the screen already; the run only sets the cursor back and ends.
  }
  try {
    console_.setCursor(savedRow_, savedColumn_);
  } catch (const Failure&) {
  }
}

// The one-line screen report, from row 24, column 1.
void ErrorTrap::report(std::int16_t number) {
  const std::string_view text = errorTextOf(number);
  console_.clearScreen();
  console_.setCursor(24, 1);
  console_.writeText("Quipdex Execution Error #");
  console_.writeNumber(number);
  console_.writeText(" ");
  console_.writeText(text);
  console_.endLine();
}

// Closes what the failed step left open, rings, and appends the entry to the error log.
void ErrorTrap::log(std::int16_t number) {
  files_.closeAllFiles();
  console_.soundBell();
  files_.openFile(kErrorLog, kLogFileNumber, FileMode::append);
  files_.writeLine(kLogFileNumber, logEntryLine1(number));
  files_.writeLine(kLogFileNumber, "");
  files_.writeLine(kLogFileNumber, "");
  if (!lastFile_.empty()) files_.writeLine(kLogFileNumber, "Last file opened " + lastFile_);
  files_.writeLine(kLogFileNumber, std::string(kDashes, '-'));
  files_.closeAllFiles();
}

}  // namespace quipdex
