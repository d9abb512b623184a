// The error numbers that the program raises, each named after its error text. An error number
// is a 16-bit signed integer: the trap shows and logs it, and the error texts are keyed by it.
// A plain enum, so that a name stands wherever a number is shown or compared, while only a
// named number can be raised. The error-text table holds many more numbers than these.
#pragma once

#include <cstdint>

namespace quipdex {

enum ErrorNumber : std::int16_t {
  kIllegalFunctionCall = 5,   // a line too long to read; a cursor place off the screen
  kOverflow = 6,              // a number too large for its type
  kOutOfMemory = 7,           // memory exhausted, reported untrapped
  kTypeMismatch = 13,         // a number that does not fit its type mark
  kBadFileNameOrNumber = 52,  // a file number out of range or not open, an empty name
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,  // a disk fault of any other kind
  kDiskFull = 61,
  kInputPastEnd = 62,
  kBadFileName = 64,
  kTooManyFiles = 67,  // no file handle left, a full directory
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,  // a sharing or lock violation, a write-protected disk
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

}  // namespace quipdex
