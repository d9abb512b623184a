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

// Only 1 to 88 may have an entry: every other 16-bit number, negative ones included, gives no
// text, which a lookup that cut the number to its low 8 bits would give for 257 and the like.
// The gaps 20 to 23 (between 19 and 24) and 60 have none either. Every text is plain printable
// ASCII of 8 to 32 characters, so that the report keeps to one 80-column row.
TEST(ErrorTexts, NumbersWithoutAnEntryGiveNoTextAndEveryTextFitsTheReport) {
  for (int n = -32768; n <= 32767; ++n) {
    const std::string_view text = errorTextOf(static_cast<std::int16_t>(n));
    if (n < 1 || n > 88) {
      if (!text.empty()) ADD_FAILURE() << n << " gives " << text;
      continue;
    }
    if (text.empty()) continue;
    if (text.size() < 8 || text.size() > 32) ADD_FAILURE() << n << " gives " << text;
    for (const char c : text) {
      if (c < ' ' || c > '~') ADD_FAILURE() << n << " holds byte " << int{c};
    }
  }
  for (const std::int16_t n : {0, 20, 21, 22, 23, 60, 89, 257}) {
    EXPECT_EQ(errorTextOf(n), std::string_view{}) << n;
  }
}

}  // namespace
}  // namespace quipdex
