#include "files/line_blocks.h"

#include <atomic>

#include "files/block_loop.h"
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

namespace {

#if defined(QUIPDEX_AVX2_BLOCKS)
// Whether the processor runs the AVX2 loop: it has AVX2, POPCNT and BMI1, and the system
// saves the AVX registers. Asked of the processor with the three queries this takes, not with
// the compiler's run-time query, whose start-up constructor asks for every feature the
// compiler knows on every run: on a virtual machine each query is a trip to the hypervisor.
// Kept out of line, so that the program's one query is one function that a check can find.
[[gnu::noinline]] bool processorRunsAvx2() {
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
#endif

}  // namespace

PlainBlocks plainBlocksOf(BlockLoop loop) {
  switch (loop) {
    case BlockLoop::baseline:
      return plainBlocks;
    case BlockLoop::avx2:
#if defined(QUIPDEX_AVX2_BLOCKS)
      if (processorRunsAvx2()) return plainBlocksAvx2;
#endif
      break;
  }
  return nullptr;
}

PlainBlocks fastestPlainBlocks() {
  const PlainBlocks avx2 = plainBlocksOf(BlockLoop::avx2);
  return avx2 != nullptr ? avx2 : plainBlocksOf(BlockLoop::baseline);
}

namespace {

PlainRun takeFirst(const std::uint8_t* buffer, std::size_t position, std::size_t end,
                   std::uint64_t lines, std::uint64_t count, bool afterCr, std::size_t lineStart,
                   bool textBefore, bool keepEmpty);

// The loop that takePlainBlocks runs next, and the bytes the baseline loop has taken for it
// so far. The program reads on one thread; the atomics keep a test's threads right too, at
// the cost of plain loads and stores.
std::atomic<PlainBlocks> next{takeFirst};
std::atomic<std::size_t> takenFirst{0};

// The baseline loop takes the process's first blocks, up to two read buffers' worth (2 x 512
// bytes), and the choice comes after more: a saying file of one buffer, as most are, never
// has the processor asked, even in a run that reads it twice.
constexpr std::size_t kTakenBeforeTheChoice = 1024;

PlainRun takeFirst(const std::uint8_t* buffer, std::size_t position, std::size_t end,
                   std::uint64_t lines, std::uint64_t count, bool afterCr, std::size_t lineStart,
                   bool textBefore, bool keepEmpty) {
  const PlainRun run =
      plainBlocks(buffer, position, end, lines, count, afterCr, lineStart, textBefore, keepEmpty);
  const std::size_t taken = takenFirst.load(std::memory_order_relaxed) + (run.position - position);
  takenFirst.store(taken, std::memory_order_relaxed);
  if (taken > kTakenBeforeTheChoice) next.store(fastestPlainBlocks(), std::memory_order_relaxed);
  return run;
}

}  // namespace

PlainRun takePlainBlocks(const std::uint8_t* buffer, std::size_t position, std::size_t end,
                         std::uint64_t lines, std::uint64_t count, bool afterCr,
                         std::size_t lineStart, bool textBefore, bool keepEmpty) {
  return next.load(std::memory_order_relaxed)(buffer, position, end, lines, count, afterCr,
                                              lineStart, textBefore, keepEmpty);
}

}  // namespace quipdex
