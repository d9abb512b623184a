/*
 * Writes text, numbers and line ends to the text screen or, when output is redirected, to standard
 * output. For the screen it keeps a cursor record counted from 1, by which it wraps and scrolls,
 * and hands screen_ positions counted from 0. Operations that change the screen call activate
 * first, so a scroll owed from the start comes before any drawing.
 */
#include "console/console.h"

#include <charconv>
#include <cstddef>

#include "errors/failure.h"

namespace quipdex {

namespace {

constexpr std::size_t kLongText = 256;
constexpr char kBell = 0x07;

}  // namespace

Console::Console(platform::Video& video, platform::Process& process)
    : screen_(video),
      process_(process),
      rows_(screen_.rows()),
      columns_(screen_.columns()),
      redirected_(!process.isConsole(1)),
      breakCheckingAtStart_(process.breakChecking()) {
  int row = 0;
  int column = 0;
  screen_.readCursor(row, column);
  row_ = row + 1;
  column_ = column + 1;
  // A cursor on row 25 of 25 is recorded as row 24 with a scroll owed; a run that leaves the
  // screen alone never scrolls it.
  if (row_ == rows_) {
    row_ = rows_ - 1;
    pendingScroll_ = true;
  }
  process_.setBreakChecking(false);
}

Console::~Console() {
  process_.setBreakChecking(breakCheckingAtStart_);
}

int Console::cursorColumn() const {
  return column_ == columns_ + 1 ? 1 : column_;
}

// With 80 columns, column 81 on row 5 is reported as row 6, where the next character would go.
int Console::cursorRow() const {
  if (column_ != columns_ + 1) return row_;
  return row_ < rows_ - 1 ? row_ + 1 : rows_ - 1;
}

// The first screen-changing operation of a run carries out the pending scroll.
void Console::activate() {
  if (activated_) return;
  activated_ = true;
  if (pendingScroll_) {
    pendingScroll_ = false;
    scrollTextWindow();
  }
}

void Console::scrollTextWindow() {
  screen_.scrollUp(1, 0, rows_ - 2);
}

// The hardware cursor follows the record, but stays on column C during a pending wrap.
void Console::placeHardwareCursor() {
  screen_.setCursorPosition(row_ - 1, (column_ > columns_ ? columns_ : column_) - 1);
}

void Console::nextLine() {
  column_ = 1;
  if (row_ <= rows_ - 2) {
    ++row_;
  } else {
    scrollTextWindow();
    row_ = rows_ - 1;
  }
}

void Console::setCursor(int row, int column) {
  if (row < 1 || row > rows_ || column < 1 || column > columns_) raiseError(kIllegalFunctionCall);
  activate();
  row_ = row;
  column_ = column;
  placeHardwareCursor();
}

void Console::clearScreen() {
  activate();
  screen_.scrollUp(0, 0, rows_ - 2);
  screen_.setCursorPosition(rows_ - 1, 0);
  screen_.writeRepeated(' ', columns_);
  row_ = 1;
  column_ = 1;
  placeHardwareCursor();
}

void Console::writeText(std::string_view text) {
  if (redirected_) {
    // This count does not wrap: after 100 bytes at 80 columns, left is -20, taken as 0 because the
    // cast would make it huge.
    const int left = columns_ - redirectedColumn_ + 1;
    if ((text.size() > static_cast<std::size_t>(left < 0 ? 0 : left) || text.size() >= kLongText) &&
        redirectedColumn_ != 1) {
      endLine();
    }
    process_.writeStandardOutput(text);
    redirectedColumn_ += static_cast<int>(text.size());
    return;
  }
  // At column 75 of 80, six characters still fit and seven start a new line.
  const int left = columns_ - column_ + 1;
  if ((text.size() > static_cast<std::size_t>(left) || text.size() >= kLongText) && column_ != 1) {
    endLine();
  }
  activate();
  for (const char c : text) {
    if (column_ == columns_ + 1) nextLine();
    screen_.putCell(row_ - 1, column_ - 1, static_cast<std::uint8_t>(c));
    ++column_;
  }
  placeHardwareCursor();
}

void Console::writeNumber(std::int16_t n) {
  char text[8];
  text[0] = n < 0 ? '-' : ' ';
  // Widened to int first, since the magnitude of -32768 does not fit 16 bits.
  const int magnitude = n < 0 ? -static_cast<int>(n) : n;
  char* end = std::to_chars(text + 1, text + sizeof text - 1, magnitude).ptr;
  *end++ = ' ';
  writeText({text, static_cast<std::size_t>(end - text)});
}

void Console::endLine() {
  if (redirected_) {
    process_.writeStandardOutput("\r\n");
    redirectedColumn_ = 1;
    return;
  }
  activate();
  // After a full line this only completes the pending wrap, so no empty row appears.
  nextLine();
  placeHardwareCursor();
}

// Direct console output of the bell goes through standard output, as function 06h does.
void Console::soundBell() {
  process_.writeStandardOutput({&kBell, 1});
}

}  // namespace quipdex
