// The PC text screen that the console draws on: never smaller than 25 rows by 80 columns,
// shown through the host's window onto it, whatever that window's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/services.h"

namespace quipdex {

// A window of fewer rows or columns shows the screen's top left; what lies outside it is not
// seen, and no call that reaches the window lies outside it. The cells below the window are
// kept here, so that a scroll brings them into view as it would on the PC; those beside it
// never come into view. While the screen's cursor stands beyond the window, the window's
// cursor stands on its last row or column. A window that gives no size counts as 25 by 80,
// and so does the screen without a window (the host then shows nothing).
//
// The operations are those of platform::Video, counted from 0 in the same way.
class PcScreen {
 public:
  explicit PcScreen(platform::Video& window);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // The cursor as the window had it at the start, else as last set.
  void readCursor(int& row, int& column) const;
  void setCursorPosition(int row, int column);
  void scrollUp(int lines, int top, int bottom);
  void writeRepeated(std::uint8_t byte, int count);
  void putCell(int row, int column, std::uint8_t byte);

 private:
  std::string& hiddenRow(int row) { return hidden_[static_cast<std::size_t>(row - windowRows_)]; }
  void placeWindowCursor();

  platform::Video& window_;
  int windowRows_;
  int windowColumns_;
  int rows_;
  int columns_;
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
  // The rows below the window, from its last row plus one on: their first windowColumns_ cells.
  std::vector<std::string> hidden_;
};

}  // namespace quipdex
