// A screen that hands every call to another one and does what a test asks the first time the
// screen is cleared, for tests that note the state of a run at the trap's report.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "platform/services.h"

namespace quipdex::testing {

class WatchedScreen final : public platform::Video {
 public:
  WatchedScreen(platform::Video& to, std::function<void()> atFirstClear)
      : to_(to), atFirstClear_(std::move(atFirstClear)) {}

  int columns() override { return to_.columns(); }
  int rows() override { return to_.rows(); }
  void readCursor(int& row, int& column) override { to_.readCursor(row, column); }
  void setCursorPosition(int row, int column) override { to_.setCursorPosition(row, column); }
  void scrollUp(int lines, int top, int bottom) override {
    if (lines == 0 && atFirstClear_) std::exchange(atFirstClear_, nullptr)();
    to_.scrollUp(lines, top, bottom);
  }
  void writeRepeated(std::uint8_t byte, int count) override { to_.writeRepeated(byte, count); }
  void putCell(int row, int column, std::uint8_t byte) override { to_.putCell(row, column, byte); }

 private:
  platform::Video& to_;
  std::function<void()> atFirstClear_;  // empty once done
};

}  // namespace quipdex::testing
