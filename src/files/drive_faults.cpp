#include "files/drive_faults.h"

#include "errors/failure.h"

namespace quipdex {

ErrorNumber driveFaultNumber(std::uint16_t extendedError) {
  switch (extendedError) {
    case platform::kWriteProtected:
      return kPermissionDenied;
    case platform::kUnknownUnit:
      return kDeviceUnavailable;
    case platform::kDriveNotReady:
      return kDiskNotReady;
    case platform::kUnknownMedia:
      return kDiskMediaError;
    default:
      return kDeviceIoError;
  }
}

void raiseDriveFault(const platform::Answer& failed) {
  raiseError(driveFaultNumber(failed.extended));
}

}  // namespace quipdex
