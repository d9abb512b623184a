// The one way to fail: an error number of the shared numbering, raised where the failure
// happens and taken by the error trap (or, before the trap is installed, by the run's
// untrapped-failure report). No step of the program returns an error.
#pragma once

#include <cstdint>

namespace quipdex {

struct Failure {
  std::int16_t number;
};

// Ends the current step with the error number.
[[noreturn]] inline void raiseError(std::int16_t number) {
  throw Failure{number};
}

}  // namespace quipdex
