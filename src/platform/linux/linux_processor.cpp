// What the processor runs, as the C library found it out for the process at its start.
#include "platform/services.h"

#if defined(__x86_64__)
#include <sys/platform/x86.h>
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
