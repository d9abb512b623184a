// Whole 64-byte blocks of a read buffer, classified into bit masks: one bit per byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quipdex {

constexpr std::size_t kBlock = 64;

struct BlockMasks {
  std::uint64_t cr;    // CR bytes
  std::uint64_t lf;    // LF bytes
  std::uint64_t stop;  // NUL and 1Ah bytes
};

constexpr std::size_t kNone = SIZE_MAX;

// Where a run of plain blocks ended, and the last wanted line it ended.
struct PlainRun {
  std::size_t position;   // the first byte not taken
  std::uint64_t lines;    // lines read, counting those before the run
  bool afterCr;           // the last byte taken is a CR
  std::size_t lineStart;  // just behind the last CR or LF taken (unchanged without one)
  std::size_t heldEnd;    // where the last wanted line ended (its CR), or kNone
  std::size_t heldStart;  // where that line began, or kNone when it began before the run
};

}  // namespace quipdex
