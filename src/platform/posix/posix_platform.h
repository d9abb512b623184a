// The part of a Unix host's platform layer that any POSIX system has: the screen on the
// controlling terminal and the process services. This folder may hold only what every Unix
// gives alike (POSIX calls, /dev/tty, ANSI sequences, and the window size that every Unix
// answers to TIOCGWINSZ); what one system alone has goes to that system's folder (linux/),
// which adds its files to these to make its platform. Only the hosts' folders and their tests
// include this header: the program takes its platform from host.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/services.h"

namespace quipdex::platform {

// ---- Screen ------------------------------------------------------------------------------

// The controlling terminal, driven with ANSI sequences; its window as TIOCGWINSZ gives it.
// Without one (or from a background job) there is no screen: no size, the cursor at the top
// left, nothing shown.
class PosixScreen final : public Video {
 public:
  PosixScreen();
  ~PosixScreen() override;

  int columns() override { return columns_; }
  int rows() override { return rows_; }
  void readCursor(int& row, int& column) override;
  void setCursorPosition(int row, int column) override;
  void scrollUp(int lines, int top, int bottom) override;
  void writeRepeated(std::uint8_t byte, int count) override;
  void putCell(int row, int column, std::uint8_t byte) override;

  // Sends what waits for the terminal.
  void flush();

 private:
  bool queryCursor();
  void moveTerminalCursor(int row, int column);
  void restoreTerminalCursor();
  void useDefaultRendition();

  int tty_ = -1;
  int rows_ = 0;  // the window, 0 by 0 when it gives no size
  int columns_ = 0;
  int cursorRow_ = 0;  // the BIOS cursor
  int cursorColumn_ = 0;
  bool cursorKnown_ = false;  // the terminal answered the position report
  int terminalRow_ = -1;      // where the terminal's own cursor stands, -1 when unsure
  int terminalColumn_ = -1;
  bool defaultRendition_ = false;  // SGR 0 has been sent
  std::string out_;                // sequences waiting for the terminal
};

// ---- Process -----------------------------------------------------------------------------

class PosixProcess final : public Process {
 public:
  PosixProcess(int argc, char** argv, PosixScreen& screen);
  ~PosixProcess() override;

  std::string commandTail() override { return tail_; }
  bool isConsole(int handle) override;
  void writeStandardOutput(std::string_view bytes) override;
  bool breakChecking() override { return breakChecking_; }
  void setBreakChecking(bool on) override;
  void flushKeyboard() override;
  std::uint8_t readKeyUnechoed() override;
  void pause(int milliseconds) override;

 private:
  std::string tail_;
  PosixScreen& screen_;
  bool breakChecking_ = true;
};

}  // namespace quipdex::platform
