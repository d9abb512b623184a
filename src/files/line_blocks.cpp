#include "files/line_blocks.h"

#include "files/line_blocks_loop.h"

namespace quipdex {

#if defined(QUIPDEX_AVX2_BLOCKS)
PlainRun plainBlocksAvx2(const std::uint8_t* buffer, std::size_t position, std::size_t end,
                         std::uint64_t lines, std::uint64_t count, bool afterCr,
                         std::size_t lineStart, bool textBefore, bool keepEmpty);
#endif

namespace {

// The compiler's own query of the processor. It may be asked before the compiler's run-time
// library has set it up in a static constructor, so it is set up here first.
PlainBlocks fastest() {
#if defined(QUIPDEX_AVX2_BLOCKS)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
      __builtin_cpu_supports("bmi")) {
    return plainBlocksAvx2;
  }
#endif
  return plainBlocks;
}

}  // namespace

const PlainBlocks takePlainBlocks = fastest();

}  // namespace quipdex
