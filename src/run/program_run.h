// The program run: one straight pass from the saved cursor to the exit status.
#pragma once

#include "platform/services.h"

namespace quipdex {

// Runs the program once and returns its exit status: 0 at every ordered end, 255 after an
// untrapped failure.
int runProgram(platform::Platform& platform);

}  // namespace quipdex
