// What the processor runs, as the C library found it out for the process at its start.
#include "platform/services.h"

#if defined(__x86_64__)
// The header spells its results as C spells bool, which clang's C++ does not know.
#if defined(__clang__)
#define _Bool bool
#endif
#include <sys/platform/x86.h>
#if defined(__clang__)
#undef _Bool
#endif
#endif

namespace quipdex::platform {

bool processorRunsAvx2() {
#if defined(__x86_64__)
  // Active: the processor has the feature and the system keeps the registers it needs.
  return CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(POPCNT) && CPU_FEATURE_ACTIVE(BMI1);
#else
  return false;
#endif
}

}  // namespace quipdex::platform
