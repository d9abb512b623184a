// What the processor runs, asked of the processor: Windows keeps no answer that covers all
// three features. Three queries, rather than the compiler's run-time query, whose start-up
// constructor asks for every feature the compiler knows.
#include "platform/services.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace quipdex::platform {

bool processorRunsAvx2() {
#if defined(__x86_64__)
  unsigned a, b, c, d;
  constexpr unsigned kLeaf1 = bit_POPCNT | bit_OSXSAVE | bit_AVX;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & kLeaf1) != kLeaf1) return false;
  unsigned savedLow, savedHigh;  // XCR0: which register states the system saves
  __asm__("xgetbv" : "=a"(savedLow), "=d"(savedHigh) : "c"(0));
  constexpr unsigned kSseAndAvxState = 0x6;
  if ((savedLow & kSseAndAvxState) != kSseAndAvxState) return false;
  constexpr unsigned kLeaf7 = bit_AVX2 | bit_BMI;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & kLeaf7) == kLeaf7;
#else
  return false;
#endif
}

}  // namespace quipdex::platform
