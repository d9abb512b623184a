// The error number that a call raises, for tests of the one way to fail.
#pragma once

#include <functional>

#include "errors/failure.h"

namespace quipdex::testing {

// The number of the Failure the call raises, 0 when it returns.
inline int errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure.number;
  }
  return 0;
}

}  // namespace quipdex::testing
