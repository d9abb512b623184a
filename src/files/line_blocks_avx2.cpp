// Built with -mavx2 -mpopcnt -mbmi; chosen only on processors that have them.
#include <cstddef>
#include <cstdint>

#include "files/line_blocks_loop.h"

namespace quipdex {

PlainRun plainBlocksAvx2(const std::uint8_t* buffer, std::size_t position, std::size_t end,
                         std::uint64_t lines, std::uint64_t count, bool afterCr,
                         std::size_t lineStart, bool textBefore, bool keepEmpty) {
  return plainBlocks(buffer, position, end, lines, count, afterCr, lineStart, textBefore,
                     keepEmpty);
}

}  // namespace quipdex
