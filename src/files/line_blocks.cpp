#include "files/line_blocks.h"

#include "files/line_blocks_loop.h"
#include "platform/services.h"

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
      if (platform::processorRunsAvx2()) return plainBlocksAvx2;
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
