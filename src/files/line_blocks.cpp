#include "files/line_blocks.h"

#include "files/line_blocks_loop.h"

// The C library's header is C: g++ takes its _Bool, clang++ does not.
#if defined(QUIPDEX_AVX2_BLOCKS) && !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define QUIPDEX_LIBC_CPU_FEATURES 1
#endif

namespace quipdex {

#if defined(QUIPDEX_AVX2_BLOCKS)
PlainRun plainBlocksAvx2(const std::uint8_t* buffer, std::size_t position, std::size_t end,
                         std::uint64_t lines, std::uint64_t count, bool afterCr,
                         std::size_t lineStart, bool textBefore, bool keepEmpty);
#endif

namespace {

// The C library has asked the processor at start-up already; the compiler's own query would
// ask again, and each question costs a trap on a virtual machine.
PlainBlocks fastest() {
#if defined(QUIPDEX_LIBC_CPU_FEATURES)
  if (CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(POPCNT) && CPU_FEATURE_ACTIVE(BMI1)) {
    return plainBlocksAvx2;
  }
#elif defined(QUIPDEX_AVX2_BLOCKS)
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
