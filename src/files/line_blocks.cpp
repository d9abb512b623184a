#include "files/line_blocks.h"

#include "files/line_blocks_loop.h"

namespace quipdex {

#if defined(QUIPDEX_AVX2_BLOCKS)
PlainRun plainBlocksAvx2(const std::uint8_t* buffer, std::size_t position, std::size_t end,
                         std::uint64_t lines, std::uint64_t count, bool afterCr,
                         std::size_t lineStart, bool textBefore, bool keepEmpty);
#endif

PlainBlocks plainBlocksOf(BlockLoop loop) {
  switch (loop) {
    case BlockLoop::baseline:
      return plainBlocks;
    case BlockLoop::avx2:
#if defined(QUIPDEX_AVX2_BLOCKS)
      // The compiler's own query of the processor. It may be asked before the compiler's
      // run-time library has set it up in a static constructor, so it is set up here first.
      __builtin_cpu_init();
      if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
          __builtin_cpu_supports("bmi")) {
        return plainBlocksAvx2;
      }
#endif
      break;
  }
  return nullptr;
}

namespace {

PlainBlocks fastest() {
  const PlainBlocks avx2 = plainBlocksOf(BlockLoop::avx2);
  return avx2 != nullptr ? avx2 : plainBlocksOf(BlockLoop::baseline);
}

}  // namespace

const PlainBlocks takePlainBlocks = fastest();

}  // namespace quipdex
