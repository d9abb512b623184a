// The BIOS video services on the process's console, through the console's own calls: its
// visible window is the screen, counted from the window's top left. No escape sequences.
#include <windows.h>

#include <algorithm>

#include "platform/windows/windows_platform.h"

namespace quipdex::platform {

namespace {

constexpr WORD kNormal = 0x07;  // light grey on black

HANDLE consoleOf(HostHandle handle) {
  return static_cast<HANDLE>(handle);
}

}  // namespace

// The console even when standard output is redirected; its window as it is at the start.
WindowsScreen::WindowsScreen() {
  const HANDLE console =
      CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(console, &info) || info.srWindow.Bottom < info.srWindow.Top ||
      info.srWindow.Right < info.srWindow.Left) {
    CloseHandle(console);
    return;
  }
  console_ = console;
  top_ = info.srWindow.Top;
  left_ = info.srWindow.Left;
  rows_ = info.srWindow.Bottom - info.srWindow.Top + 1;
  columns_ = info.srWindow.Right - info.srWindow.Left + 1;
}

WindowsScreen::~WindowsScreen() {
  if (console_ != nullptr) CloseHandle(consoleOf(console_));
}

void WindowsScreen::readCursor(int& row, int& column) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (console_ != nullptr && GetConsoleScreenBufferInfo(consoleOf(console_), &info)) {
    cursorRow_ = std::clamp(info.dwCursorPosition.Y - top_, 0, rows_ - 1);
    cursorColumn_ = std::clamp(info.dwCursorPosition.X - left_, 0, columns_ - 1);
  }
  row = cursorRow_;
  column = cursorColumn_;
}

void WindowsScreen::setCursorPosition(int row, int column) {
  cursorRow_ = row;
  cursorColumn_ = column;
  if (console_ == nullptr) return;
  const COORD at{static_cast<SHORT>(left_ + column), static_cast<SHORT>(top_ + row)};
  SetConsoleCursorPosition(consoleOf(console_), at);
}

// `count` cells of one row from `column` on get the byte, with attribute 07h.
void WindowsScreen::fillRow(int row, int column, std::uint8_t byte, int count) {
  const COORD at{static_cast<SHORT>(left_ + column), static_cast<SHORT>(top_ + row)};
  DWORD done = 0;
  FillConsoleOutputCharacterA(consoleOf(console_), static_cast<CHAR>(byte),
                              static_cast<DWORD>(count), at, &done);
  FillConsoleOutputAttribute(consoleOf(console_), kNormal, static_cast<DWORD>(count), at, &done);
}

void WindowsScreen::scrollUp(int lines, int top, int bottom) {
  if (console_ == nullptr || bottom < top) return;
  if (lines == 0 || lines > bottom - top) {
    for (int row = top; row <= bottom; ++row)
      fillRow(row, 0, ' ', columns_);
    return;
  }
  // The rows below the first `lines` move to the top of the text window; blanks fill the
  // rows that come free at its bottom, and nothing outside it changes.
  const SHORT right = static_cast<SHORT>(left_ + columns_ - 1);
  const SMALL_RECT moving{static_cast<SHORT>(left_), static_cast<SHORT>(top_ + top + lines), right,
                          static_cast<SHORT>(top_ + bottom)};
  const SMALL_RECT window{static_cast<SHORT>(left_), static_cast<SHORT>(top_ + top), right,
                          static_cast<SHORT>(top_ + bottom)};
  const COORD to{static_cast<SHORT>(left_), static_cast<SHORT>(top_ + top)};
  CHAR_INFO blank{};
  blank.Char.AsciiChar = ' ';
  blank.Attributes = kNormal;
  ScrollConsoleScreenBufferA(consoleOf(console_), &moving, &window, to, &blank);
}

void WindowsScreen::writeRepeated(std::uint8_t byte, int count) {
  if (console_ == nullptr) return;
  count = std::min(count, columns_ - cursorColumn_);
  if (count > 0) fillRow(cursorRow_, cursorColumn_, byte, count);
}

void WindowsScreen::putCell(int row, int column, std::uint8_t byte) {
  if (console_ == nullptr) return;
  const COORD at{static_cast<SHORT>(left_ + column), static_cast<SHORT>(top_ + row)};
  const CHAR c = static_cast<CHAR>(byte);
  DWORD done = 0;
  WriteConsoleOutputCharacterA(consoleOf(console_), &c, 1, at, &done);
  FillConsoleOutputAttribute(consoleOf(console_), kNormal, 1, at, &done);
}

}  // namespace quipdex::platform
