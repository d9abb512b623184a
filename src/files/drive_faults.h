// Faults of the drive itself, which the critical-error handler turns into error numbers at
// once, without asking the user whether to abort, retry or fail.
#pragma once

#include <cstdint>

#include "errors/error_number.h"
#include "platform/services.h"

namespace quipdex {

// The error number of the drive fault behind the last failed call.
ErrorNumber driveFaultNumber(std::uint16_t extendedError);

[[noreturn]] void raiseDriveFault(platform::DosFiles& dos);

}  // namespace quipdex
