/*
 * Splits each screen operation between the host's window and rows kept in memory below it. Writes
 * go to one or the other by row, and cells right of the window are dropped. A scroll joins the
 * two: kept rows that come into view are drawn in the window before the kept rows themselves move.
 * The cursor is recorded unclamped, and only the window gets the clamped position.
 */
#include "console/pc_screen.h"

#include <algorithm>

namespace quipdex {

namespace {

constexpr int kPcRows = 25;
constexpr int kPcColumns = 80;
constexpr char kBlank = ' ';

}  // namespace

PcScreen::PcScreen(platform::Video& window)
    : window_(window),
      windowRows_(window.rows() > 0 ? window.rows() : kPcRows),
      windowColumns_(window.columns() > 0 ? window.columns() : kPcColumns),
      rows_(std::max(windowRows_, kPcRows)),
      columns_(std::max(windowColumns_, kPcColumns)),
      hidden_(static_cast<std::size_t>(rows_ - windowRows_),
              std::string(static_cast<std::size_t>(windowColumns_), kBlank)) {
  window_.readCursor(cursorRow_, cursorColumn_);
}

void PcScreen::readCursor(int& row, int& column) const {
  row = cursorRow_;
  column = cursorColumn_;
}

void PcScreen::placeWindowCursor() {
  window_.setCursorPosition(std::min(cursorRow_, windowRows_ - 1),
                            std::min(cursorColumn_, windowColumns_ - 1));
}

void PcScreen::setCursorPosition(int row, int column) {
  cursorRow_ = row;
  cursorColumn_ = column;
  placeWindowCursor();
}

// The window's rows of the text window scroll there; below the window the kept rows move up,
// and those that come into the window's last rows are drawn there.
void PcScreen::scrollUp(int lines, int top, int bottom) {
  if (bottom < top) return;
  // For rows 0 to 23, a count of 0 or of 24 and more becomes 24.
  if (lines == 0 || lines > bottom - top) lines = bottom - top + 1;  // all of it cleared
  const int shownBottom = std::min(bottom, windowRows_ - 1);
  bool drawn = false;
  if (top <= shownBottom) {
    window_.scrollUp(lines > shownBottom - top ? 0 : lines, top, shownBottom);
    // With a 10-row window, scrolling rows 0 to 23 by one draws kept row 10 on row 9. If the
    // region ends inside the window, from is past bottom, so hiddenRow is not asked for a window
    // row.
    for (int row = std::max(top, shownBottom + 1 - lines); row <= shownBottom; ++row) {
      const int from = row + lines;
      if (from > bottom) continue;  // a row that the scroll left blank
      const std::string& cells = hiddenRow(from);
      for (int column = 0; column < windowColumns_; ++column) {
        if (cells[static_cast<std::size_t>(column)] == kBlank) continue;
        window_.putCell(row, column,
                        static_cast<std::uint8_t>(cells[static_cast<std::size_t>(column)]));
        drawn = true;
      }
    }
  }
  // Goes downwards, so each source row is copied before it is overwritten.
  for (int row = std::max(top, windowRows_); row <= bottom; ++row) {
    std::string& cells = hiddenRow(row);
    if (row + lines <= bottom) {
      cells = hiddenRow(row + lines);
    } else {
      cells.assign(cells.size(), kBlank);
    }
  }
  if (drawn) placeWindowCursor();
}

void PcScreen::writeRepeated(std::uint8_t byte, int count) {
  // Cut at the window's right edge: 80 blanks from column 0 of a 40-column window become 40, and a
  // cursor beyond the edge writes nothing.
  count = std::min(count, windowColumns_ - cursorColumn_);
  if (count <= 0) return;
  if (cursorRow_ < windowRows_) {
    window_.writeRepeated(byte, count);
    return;
  }
  hiddenRow(cursorRow_)
      .replace(static_cast<std::size_t>(cursorColumn_), static_cast<std::size_t>(count),
               static_cast<std::size_t>(count), static_cast<char>(byte));
}

void PcScreen::putCell(int row, int column, std::uint8_t byte) {
  if (column >= windowColumns_) return;
  if (row < windowRows_) {
    window_.putCell(row, column, byte);
    return;
  }
  hiddenRow(row)[static_cast<std::size_t>(column)] = static_cast<char>(byte);
}

}  // namespace quipdex
