// The error texts shown beside an error number.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "errors/error_number.h"
#include "errors/error_texts.h"

namespace quipdex {
namespace {

struct Shown {
  std::int16_t number;
  std::string_view text;
};

// The texts of every number the program raises, as the screen report shows them, and the
// entries whose capitals differ from their neighbours'.
const Shown kShown[] = {
    {kIllegalFunctionCall, "Illegal function call"},
    {kOverflow, "Overflow"},
    {kOutOfMemory, "Out of memory"},
    {kTypeMismatch, "Type mismatch"},
    {kBadFileNameOrNumber, "Bad file name or number"},
    {kFileNotFound, "File NOT found"},
    {kBadFileMode, "Bad file mode"},
    {kFileAlreadyOpen, "File already open"},
    {kDeviceIoError, "Device I/O error"},
    {kDiskFull, "Disk full"},
    {kInputPastEnd, "Input past end of file"},
    {kBadFileName, "Bad file name"},
    {kTooManyFiles, "Too many files"},
    {kDeviceUnavailable, "Device unavailable"},
    {kPermissionDenied, "Permission denied"},
    {kDiskNotReady, "Disk not ready"},
    {kDiskMediaError, "Disk-media error"},
    {kPathFileAccessError, "Path/File access error"},
    {kPathNotFound, "Path not found"},
    {8, "Label not defined"},
    {17, "Function not defined"},
    {35, "Subprogram NOT defined"},
    {38, "Array NOT defined"},
    {82, "Table not found"},
    {83, "Index not found"},
    {86, "Duplicate value for unique index"},
    {88, "Database needs repair"},
};

TEST(ErrorTexts, TheNumbersShownGiveTheirExactTexts) {
  for (const Shown& shown : kShown) {
    SCOPED_TRACE(shown.number);
    EXPECT_EQ(errorTextOf(shown.number), shown.text);
  }
}

// The numbers of 1 to 88 that have no entry; no number outside 1 to 88 has one.
bool hasNoEntry(int n) {
  return n < 1 || n > 88 || (n >= 20 && n <= 23) || n == 28 || n == 31 || n == 32 || n == 34 ||
         n == 36 || n == 39 || (n >= 41 && n <= 49) || n == 60 || n == 65 || n == 66 ||
         (n >= 77 && n <= 79);
}

// The number is compared whole (257 is not 1), and every text is plain printable ASCII of 8
// to 32 characters, which keeps the report within one 80-column row.
TEST(ErrorTexts, ExactlyTheTableNumbersHaveATextThatFitsTheReport) {
  for (int n = -32768; n <= 32767; ++n) {
    const std::string_view text = errorTextOf(static_cast<std::int16_t>(n));
    if (hasNoEntry(n)) {
      if (!text.empty()) ADD_FAILURE() << n << " gives " << text;
      continue;
    }
    if (text.size() < 8 || text.size() > 32) ADD_FAILURE() << n << " gives " << text;
    for (const char c : text) {
      if (c < ' ' || c > '~') ADD_FAILURE() << n << " holds byte " << int{c};
    }
  }
}

}  // namespace
}  // namespace quipdex
