#include "files/line_blocks.h"

#include "files/line_blocks_loop.h"

#if defined(QUIPDEX_AVX2_BLOCKS)
#include <cpuid.h>
#endif

namespace quipdex {

#if defined(QUIPDEX_AVX2_BLOCKS)
PlainRun plainBlocksAvx2(const std::uint8_t* buffer, std::size_t position, std::size_t end,
                         std::uint64_t lines, std::uint64_t count, bool afterCr,
                         std::size_t lineStart, bool textBefore, bool keepEmpty);
#endif

#if defined(QUIPDEX_AVX2_BLOCKS)
namespace {

// Whether the processor has AVX2, POPCNT and BMI1 and the system saves the AVX registers.
// Asked with the three processor queries this needs, rather than through the compiler's
// run-time library, whose start-up constructor asks for every feature it knows: on a virtual
// machine each query is a trip to the hypervisor, and together they cost a run that much.
bool runsAvx2() {
  unsigned a, b, c, d;
  constexpr unsigned kLeaf1 = bit_POPCNT | bit_OSXSAVE | bit_AVX;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & kLeaf1) != kLeaf1) return false;
  unsigned savedLow, savedHigh;  // XCR0: which register states the system saves
  __asm__("xgetbv" : "=a"(savedLow), "=d"(savedHigh) : "c"(0));
  constexpr unsigned kSseAndAvxState = 0x6;
  if ((savedLow & kSseAndAvxState) != kSseAndAvxState) return false;
  constexpr unsigned kLeaf7 = bit_AVX2 | bit_BMI;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & kLeaf7) == kLeaf7;
}

}  // namespace
#endif

PlainBlocks plainBlocksOf(BlockLoop loop) {
  switch (loop) {
    case BlockLoop::baseline:
      return plainBlocks;
    case BlockLoop::avx2:
#if defined(QUIPDEX_AVX2_BLOCKS)
      if (runsAvx2()) return plainBlocksAvx2;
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
