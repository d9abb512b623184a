// The BIOS video services on the controlling terminal, as ANSI/VT100 sequences. The
// terminal's own line wrap never decides where text goes: every cell is addressed. Generic
// Unix code only: POSIX calls and the window size of TIOCGWINSZ, nothing of one system alone.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <system_error>

#include "platform/posix/posix_io.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/posix_terminal.h"

namespace quipdex::platform {

namespace {

constexpr std::chrono::milliseconds kAnswerWait{200};

void appendNumber(std::string& out, int n) {
  char digits[12];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// Whether the bytes read so far end in "ESC [ row ; column R", and if so its numbers. Keys
// typed before the report may precede it.
bool endsInPositionReport(std::string_view bytes, int& row, int& column) {
  if (bytes.empty() || bytes.back() != 'R') return false;
  const std::size_t start = bytes.rfind("\x1b[");
  if (start == std::string_view::npos) return false;
  const char* p = bytes.data() + start + 2;
  const char* last = bytes.data() + bytes.size() - 1;
  auto r = std::from_chars(p, last, row);
  if (r.ec != std::errc{} || r.ptr == last || *r.ptr != ';') return false;
  auto c = std::from_chars(r.ptr + 1, last, column);
  return c.ec == std::errc{} && c.ptr == last;
}

}  // namespace

PosixScreen::PosixScreen() {
  tty_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty_ < 0) return;
  // A background job has no screen: the terminal would stop it for writing.
  if (::tcgetpgrp(tty_) != ::getpgrp()) {
    ::close(tty_);
    tty_ = -1;
    return;
  }
  winsize size{};
  if (::ioctl(tty_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows_ = size.ws_row;
    columns_ = size.ws_col;
    cursorKnown_ = queryCursor();
  }
}

PosixScreen::~PosixScreen() {
  flush();
  if (tty_ >= 0) ::close(tty_);
}

// Asks the terminal where its cursor stands; a terminal that does not answer within about
// 200 ms leaves the cursor unknown, and its late answer is discarded with the mode, so that it
// never reaches the shell. The answer is read a byte at a time, so that keys typed after it
// stay for whoever reads the terminal next. Ctrl-C and Ctrl-\ typed meanwhile end the run as
// they would have, once the settings are back (posix_terminal.h).
bool PosixScreen::queryCursor() {
  RawMode mode(tty_, RawMode::SignalKeys::raise);
  if (!mode.on()) return false;
  writeAll(tty_, "\x1b[6n");

  std::string answer;
  int row = 0;
  int column = 0;
  bool answered = false;
  const auto deadline = RawMode::Clock::now() + kAnswerWait;
  while (!answered) {
    const int byte = mode.readByte(deadline);
    if (byte < 0) break;
    answer += static_cast<char>(byte);
    answered = endsInPositionReport(answer, row, column);
  }
  mode.leave(answered ? RawMode::Unread::keep : RawMode::Unread::discard);
  if (!answered) return false;
  cursorRow_ = std::clamp(row, 1, rows_) - 1;
  cursorColumn_ = std::clamp(column, 1, columns_) - 1;
  terminalRow_ = cursorRow_;
  terminalColumn_ = cursorColumn_;
  return true;
}

void PosixScreen::flush() {
  if (tty_ < 0 || out_.empty()) return;
  writeAll(tty_, out_);
  out_.clear();
}

void PosixScreen::moveTerminalCursor(int row, int column) {
  if (row == terminalRow_ && column == terminalColumn_) return;
  out_ += "\x1b[";
  appendNumber(out_, row + 1);
  out_ += ';';
  appendNumber(out_, column + 1);
  out_ += 'H';
  terminalRow_ = row;
  terminalColumn_ = column;
}

// Attribute 07h: the terminal's default rendition, for every cell written or cleared.
void PosixScreen::useDefaultRendition() {
  if (defaultRendition_) return;
  out_ += "\x1b[0m";
  defaultRendition_ = true;
}

// After a sequence that moved it, the terminal's cursor goes back to the BIOS cursor.
void PosixScreen::restoreTerminalCursor() {
  terminalRow_ = -1;
  terminalColumn_ = -1;
  moveTerminalCursor(cursorRow_, cursorColumn_);
}

void PosixScreen::readCursor(int& row, int& column) {
  row = cursorRow_;
  column = cursorColumn_;
}

void PosixScreen::setCursorPosition(int row, int column) {
  const bool unknownOrigin = !cursorKnown_ && row == 0 && column == 0;
  cursorRow_ = row;
  cursorColumn_ = column;
  if (tty_ < 0) return;
  // The place a terminal never told is not the top left: a move there leaves it alone.
  if (unknownOrigin) return;
  moveTerminalCursor(row, column);
}

void PosixScreen::scrollUp(int lines, int top, int bottom) {
  if (tty_ < 0 || bottom < top) return;
  useDefaultRendition();
  if (lines == 0 || lines > bottom - top) {
    for (int row = top; row <= bottom; ++row) {
      moveTerminalCursor(row, 0);
      out_ += "\x1b[2K";
    }
  } else {
    out_ += "\x1b[";
    appendNumber(out_, top + 1);
    out_ += ';';
    appendNumber(out_, bottom + 1);
    out_ += "r\x1b[";
    appendNumber(out_, lines);
    out_ += "S\x1b[r";
  }
  restoreTerminalCursor();
}

void PosixScreen::writeRepeated(std::uint8_t byte, int count) {
  if (tty_ < 0 || count <= 0) return;
  moveTerminalCursor(cursorRow_, cursorColumn_);
  useDefaultRendition();
  out_.append(static_cast<std::size_t>(count), static_cast<char>(byte));
  restoreTerminalCursor();
}

void PosixScreen::putCell(int row, int column, std::uint8_t byte) {
  if (tty_ < 0) return;
  moveTerminalCursor(row, column);
  useDefaultRendition();
  out_ += static_cast<char>(byte);
  // In the last column the terminal holds a wrap of its own: its cursor is then unsure.
  terminalRow_ = column + 1 < columns_ ? row : -1;
  terminalColumn_ = column + 1 < columns_ ? column + 1 : -1;
}

}  // namespace quipdex::platform
