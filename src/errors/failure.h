// The one way to fail: an error number of the shared numbering, raised where the failure
// happens and taken by the error trap (or, before the trap is installed, by the run's
// untrapped-failure report). No step of the program returns an error.
#pragma once

#include "errors/error_number.h"

namespace quipdex {

struct Failure {
  ErrorNumber number;
};

// Ends the current step with the error number.
[[noreturn]] inline void raiseError(ErrorNumber number) {
  throw Failure{number};
}

}  // namespace quipdex
