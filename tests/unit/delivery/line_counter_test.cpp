// How many lines the delivery reads for a stored position, against the delivery's own loop:
// a single-precision counter that starts at 1, is raised by 1 before each read, and lets
// reading go on while it is at most the position.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ios>
#include <limits>
#include <vector>

#include "delivery/saying_selection.h"

namespace quipdex {
namespace {

// Past 2 to the 24th the counter no longer grows; a loop that reaches this many reads would
// never end on a file long enough.
constexpr std::uint64_t kBound = (std::uint64_t{1} << 24) + 16;

// The loop itself, on a file that never ends; kBound when it would go on for ever.
std::uint64_t readsOfTheLoop(float p) {
  float c = 1;
  std::uint64_t reads = 0;
  do {
    c = c + 1.0f;
    ++reads;
  } while (c <= p && reads < kBound);
  return reads;
}

TEST(LinesToRead, MatchesTheCounterLoopOfTheDelivery) {
  const float twoTo24 = 16777216.0f;
  std::vector<float> positions = {
      -std::numeric_limits<float>::max(),
      -1e30f,
      -2,
      -0.5f,
      -0.0f,
      0,
      std::numeric_limits<float>::denorm_min(),
      0.5f,
      std::nextafter(1.0f, 0.0f),
      1,
      1.5f,
      std::nextafter(2.0f, 0.0f),
      2,
      2.5f,
      std::nextafter(3.0f, 0.0f),
      3,
      3.5f,
      10,
      100.25f,
      1e6f,
      8388607.5f,
      8388608,
      16777214,
      std::nextafter(twoTo24, 0.0f),  // 16777215, the last whole number below
      twoTo24,
      std::nextafter(twoTo24, 1e30f),  // 16777218
      1e30f,
      std::numeric_limits<float>::max(),
      std::numeric_limits<float>::infinity(),
  };
  for (int quarter = -20; quarter <= 200; ++quarter)
    positions.push_back(static_cast<float>(quarter) / 4);

  for (const float p : positions) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << p << std::defaultfloat << " = " << p);
    const std::uint64_t loop = readsOfTheLoop(p);
    const std::uint64_t lines = linesToRead(p);
    if (loop == kBound) {
      EXPECT_GE(lines, kBound) << "the loop reads every line";
    } else {
      EXPECT_EQ(lines, loop);
    }
  }
}

}  // namespace
}  // namespace quipdex
