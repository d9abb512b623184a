// The console: the PC text screen through the BIOS video services, with standard output
// taking the text when it is redirected.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/pc_screen.h"
#include "platform/services.h"

namespace quipdex {

class Console {
 public:
  // The start: reads R, C (the PC screen's, at least 25 and 80) and the cursor, notes a
  // pending scroll and whether output is redirected, and switches Ctrl-Break checking off
  // until the console is destroyed.
  Console(platform::Video& video, platform::Process& process);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  int cursorColumn() const;
  int cursorRow() const;
  // Raises kIllegalFunctionCall for a row outside 1 to R or a column outside 1 to C.
  void setCursor(int row, int column);
  void clearScreen();
  void writeText(std::string_view text);
  void writeNumber(std::int16_t n);
  void endLine();
  void soundBell();

 private:
  void activate();
  void nextLine();
  void placeHardwareCursor();
  void scrollTextWindow();

  PcScreen screen_;
  platform::Process& process_;
  int rows_;                    // R
  int columns_;                 // C
  int row_ = 1;                 // the cursor record, 1 to R
  int column_ = 1;              // 1 to C + 1; C + 1 is a pending wrap
  bool pendingScroll_ = false;  // the cursor stood on row R at the start
  bool activated_ = false;      // the first screen-changing operation has run
  bool redirected_;             // standard output is not the console
  int redirectedColumn_ = 1;    // redirected: bytes since the last line end, plus 1
  bool breakCheckingAtStart_;
};

}  // namespace quipdex
