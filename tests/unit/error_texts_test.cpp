// The error texts shown beside an error number, and the run's current error text.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "errors/error_texts.h"

namespace quipdex {
namespace {

struct Entry {
  std::int16_t number;
  std::string_view text;
};

// The whole table: every text exactly, capitals included.
const Entry kEntries[] = {
    {1, "NEXT without FOR"},
    {2, "Syntax error"},
    {3, "RETURN without GOSUB"},
    {4, "Out of DATA"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {8, "Label not defined"},
    {9, "Subscript out of range"},
    {10, "Duplicate definition"},
    {11, "Division by zero"},
    {12, "Illegal in direct mode"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {15, "String formula too complex"},
    {16, "Cannot continue"},
    {17, "Function not defined"},
    {18, "No RESUME"},
    {19, "RESUME without error"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {26, "FOR without NEXT"},
    {27, "Out of paper"},
    {29, "WHILE without WEND"},
    {30, "WEND without WHILE"},
    {33, "Duplicate label"},
    {35, "Subprogram NOT defined"},
    {37, "Argument-count mismatch"},
    {38, "Array NOT defined"},
    {40, "Variable required"},
    {50, "FIELD overflow"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File NOT found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {56, "FIELD statement active"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Communication-buffer overflow"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {73, "Feature unavailable"},
    {74, "Rename across disks"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {80, "Feature removed"},
    {81, "Invalid name"},
    {82, "Table not found"},
    {83, "Index not found"},
    {84, "Invalid column"},
    {85, "No current record"},
    {86, "Duplicate value for unique index"},
    {87, "Invalid operation on null index"},
    {88, "Database needs repair"},
};

TEST(ErrorTexts, EachEntryGivesItsExactText) {
  for (const Entry& entry : kEntries) {
    SCOPED_TRACE(entry.number);
    ErrorTexts texts;
    EXPECT_EQ(texts.lookUp(entry.number), entry.text);
    EXPECT_EQ(texts.current(), entry.text);
    EXPECT_EQ(errorTextOf(entry.number), entry.text);
  }
}

// The number is compared whole: no range, no default, no reduction to the low byte.
TEST(ErrorTexts, NoOtherNumberHasAText) {
  std::map<int, std::string_view> table;
  for (const Entry& entry : kEntries)
    table[entry.number] = entry.text;
  for (int n = -32768; n <= 32767; ++n) {
    if (table.count(n) == 0 && !errorTextOf(static_cast<std::int16_t>(n)).empty()) {
      ADD_FAILURE() << n << " gives " << errorTextOf(static_cast<std::int16_t>(n));
    }
  }
}

struct Step {
  std::int16_t number;
  std::string_view current;  // the current text after the lookup
};

TEST(ErrorTexts, ALookupWithoutAnEntryLeavesTheCurrentText) {
  ErrorTexts texts;
  EXPECT_EQ(texts.current(), "");
  const Step steps[] = {
      {257, ""},  // its low byte would be 1
      {0, ""},
      {53, "File NOT found"},
      {20, "File NOT found"},
      {60, "File NOT found"},
      {61, "Disk full"},
      {89, "Disk full"},
      {-1, "Disk full"},
      {62, "Input past end of file"},
      {62, "Input past end of file"},
      {-32768, "Input past end of file"},
      {1, "NEXT without FOR"},
      {88, "Database needs repair"},
      {32767, "Database needs repair"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.number);
    EXPECT_EQ(texts.lookUp(step.number), step.current);
    EXPECT_EQ(texts.current(), step.current);
  }
}

}  // namespace
}  // namespace quipdex
