// Faults of the drive itself, which the critical-error handler turns into error numbers at
// once, without asking the user whether to abort, retry or fail.
#pragma once

#include <cstdint>

#include "errors/error_number.h"
#include "platform/services.h"

namespace quipdex {

// The error number of the drive fault of an extended error: a write-protected disk, a unit the
// driver does not have, a drive not ready, a format the drive cannot read, or any other disk
// fault.
ErrorNumber driveFaultNumber(std::uint16_t extendedError);

// Raises the error number of the drive fault behind a failed call's answer.
[[noreturn]] void raiseDriveFault(const platform::Answer& failed);

}  // namespace quipdex
