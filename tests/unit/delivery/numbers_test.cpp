// The two conversions of the position file: number reading (the first line to the stored
// position, rounded to single precision as Read position does) and the number text form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ios>
#include <limits>
#include <random>
#include <string>
#include <utility>

#include "delivery/numbers.h"
#include "errors/failure.h"

#include "support/shown_bytes.h"

namespace quipdex {
namespace {

// Number reading as Read position does it: the text's number, rounded to single precision.
float readPosition(const std::string& text) {
  return toSingle(readNumber(text));
}

constexpr float kLargest = std::numeric_limits<float>::max();
constexpr float kSmallestNormal = std::numeric_limits<float>::min();

struct ReadCase {
  std::string text;
  float value;
  int error = 0;
};
ReadCase reads(std::string text, float value) {
  return {std::move(text), value, 0};
}
ReadCase failsWith(std::string text, int error) {
  return {std::move(text), 0, error};
}

TEST(NumberReading, GivesTheStoredPositionOfAFirstLine) {
  const ReadCase cases[] = {
      reads("2", 2),
      reads("  7", 7),
      reads("3.5", 3.5f),
      reads("1E+07", 10000000),
      reads("1.234568E+07", 12345680),
      reads("12abc", 12),
      reads("1 2", 12),
      reads("- 3", -3),
      reads("1.2.3", 1.2f),
      reads("abc", 0),
      reads("", 0),
      reads("&H10", 16),
      reads("&HFFFF", -1),
      reads("5%", 5),
      failsWith("5.5%", 13),
      failsWith("1E39", 6),
      // Signs, points and digits.
      reads("+5", 5),
      reads("-5", -5),
      reads("--5", 0),
      reads("+-5", 0),
      reads(".5", 0.5f),
      reads("5.", 5),
      reads("-.25", -0.25f),
      reads(".", 0),
      reads("-", 0),
      reads("E5", 0),
      reads("-0", 0),
      reads("0.000", 0),
      // Exponents: E or D in either case, a letter without digits is exponent 0.
      reads("1e2", 100),
      reads("1D2", 100),
      reads("2.5d-1", 0.25f),
      reads("1E", 1),
      reads("1D+", 1),
      reads("1.5E-", 1.5f),
      reads("1E2.5", 100),
      reads("1E2E3", 100),
      // Blanks, tabs, line feeds and carriage returns inside a decimal number; at the start.
      reads("1\t2", 12),
      reads("1\n2", 12),
      reads("1\r2", 12),
      reads("1 . 5 E + 1", 15),
      reads("\n\t 7", 7),
      reads("\t\t-\t7", -7),
      reads("\r7", 7),
      // Other bases: a 16-bit value up to FFFF, a 32-bit one above; the sign after the prefix.
      reads("&hffff", -1),
      reads("&H7FFF", 32767),
      reads("&H8000", -32768),
      reads("&H10000", 65536),
      reads("&H7FFFFFFF", 2147483648.0f),
      reads("&H80000000", -2147483648.0f),
      reads("&HFFFFFFFF", -1),
      reads("&H-10", -16),
      reads("&H+10", 16),
      reads("&O17", 15),
      reads("&o17", 15),
      reads("&17", 15),
      reads("&O-7", -7),
      reads("&O178", 15),  // 8 is no octal digit: it ends the number
      reads("&O8", 0),
      reads("&H1G", 1),
      reads("&H", 0),
      reads("&", 0),
      reads("&H 10", 0),  // nothing is skipped inside such a number
      reads("& H10", 0),
      reads("  &H10", 16),
      // Type marks: "!" and "#" always; "%" and "&" only for whole numbers of their range.
      reads("5!", 5),
      reads("5.5!", 5.5f),
      reads("5#", 5),
      reads("1.5E1#", 15),
      reads("32767%", 32767),
      failsWith("32768%", 13),
      reads("-32768%", -32768),
      failsWith("-32769%", 13),
      failsWith("1E2%", 13),
      failsWith("5.%", 13),
      reads("5&", 5),
      failsWith("5.5&", 13),
      reads("2147483647&", 2147483648.0f),
      failsWith("2147483648&", 13),
      reads("-2147483648&", -2147483648.0f),
      failsWith("-2147483649&", 13),
      failsWith("1E3&", 13),
      reads("&HFFFF%", -1),
      failsWith("&H10000%", 13),
      reads("&H10000&", 65536),
      // The type mark is judged before the size: a misplaced one is 13 however large the number.
      failsWith("1E39%", 13),
      failsWith("1E400%", 13),
      failsWith("1E400&", 13),
      failsWith("-1E400&", 13),
      failsWith("5424E49816&", 13),
      failsWith("1.5D400%", 13),
      failsWith("1E400!", 6),
      failsWith("1E400#", 6),
      // Only 128 characters from the first one that is not skipped are looked at.
      reads(std::string(126, '0') + "7", 7),
      reads(std::string(127, '0') + "7", 7),
      reads(std::string(128, '0') + "7", 0),
      reads("   " + std::string(127, '0') + "7", 7),
      reads(std::string(127, '0') + "5.5%", 5),
      reads("." + std::string(126, '0') + "1", 0),
      failsWith("1" + std::string(200, '0'), 6),
      // The largest magnitude: 2 to the 128th after rounding to single precision is too large.
      reads("3.4028235E+38", kLargest),
      reads("3.40282356E+38", kLargest),
      failsWith("3.40282357E+38", 6),
      failsWith("340282356779733661637539395458142568448", 6),  // halfway: rounds up
      failsWith("-3.40282357E+38", 6),
      failsWith("1D39", 6),
      failsWith("1E400", 6),
      failsWith("-1E400", 6),
      failsWith(".1E400", 6),
      // Too small for single precision: below 2 to the -126th is 0.
      reads("1.2E-38", 1.2e-38f),
      reads("1.1754944E-38", kSmallestNormal),
      reads("1E-38", 0),
      reads("1E-50", 0),
      reads("1E-400", 0),
      reads("-1E-400", 0),
      reads("1000E-400", 0),
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(shown(c.text));
    try {
      const float value = readPosition(c.text);
      EXPECT_EQ(c.error, 0) << "read as " << value;
      if (c.error == 0) {
        EXPECT_EQ(value, c.value);
      }
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number, c.error);
    }
  }
}

struct TextCase {
  float value;
  std::string text;
};

TEST(NumberText, WritesSevenSignificantDigitsPlainOrWithExponent) {
  const TextCase cases[] = {
      {0, "0"},
      {2, "2"},
      {10, "10"},
      {9999999, "9999999"},
      {10000000, "1E+07"},
      {12345678, "1.234568E+07"},
      {16777216, "1.677722E+07"},
      {3.5f, "3.5"},
      {0.5f, ".5"},
      {0.00001f, ".00001"},
      {0.00000012f, "1.2E-07"},
      {-4, "-4"},
      // Plain form while the digits reach no further than 10 to the 7th and 10 to the -7th.
      {-0.0f, "0"},
      {1, "1"},
      {1200, "1200"},
      {1000000, "1000000"},
      {1234567, "1234567"},
      {123456.7f, "123456.7"},
      {1234.567f, "1234.567"},
      {0.1f, ".1"},
      {0.3f, ".3"},
      {1.1f, "1.1"},
      {99.99f, "99.99"},
      {1.0f / 3, ".3333333"},
      {2.0f / 3, ".6666667"},
      {0.1234567f, ".1234567"},
      {0.0000015f, ".0000015"},
      {0.0000001f, ".0000001"},
      // Exponent form otherwise.
      {10000001, "1E+07"},
      {15000000, "1.5E+07"},
      {1e8f, "1E+08"},
      {123456789.0f, "1.234568E+08"},
      {0.01234567f, "1.234567E-02"},
      {0.001234567f, "1.234567E-03"},
      {0.00000001f, "1E-08"},
      {0.000000015f, "1.5E-08"},
      {1e-9f, "1E-09"},
      {1e-20f, "1E-20"},
      {kLargest, "3.402823E+38"},
      {kSmallestNormal, "1.175494E-38"},
      {std::numeric_limits<float>::denorm_min(), "1.401298E-45"},
      // Rounding: a first dropped digit of 5 or more rounds up, carrying as far as needed.
      {123456.75f, "123456.8"},
      {12345665, "1.234567E+07"},
      {9999999.5f, "1E+07"},
      {std::nextafter(2.0f, 0.0f), "2"},         // 1.99999988
      {std::nextafter(1.0f, 0.0f), ".9999999"},  // 0.99999994: the first dropped digit is 4
      {0.99999996f, ".9999999"},                 // the same float
      {0.01f, ".01"},                            // 0.0099999998
      {0.000001f, ".000001"},                    // 9.9999997E-07
      {0.0001f, ".0001"},
      {1e10f, "1E+10"},
      {1e38f, "1E+38"},  // 9.9999997E+37
      // Negative values.
      {-0.5f, "-.5"},
      {-3.5f, "-3.5"},
      {-10000000, "-1E+07"},
      {-16777216, "-1.677722E+07"},
      {-0.000000015f, "-1.5E-08"},
      {-kLargest, "-3.402823E+38"},
      {-0.01f, "-.01"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << c.value);
    EXPECT_EQ(numberText(c.value), c.text);
  }
}

// Every whole number up to seven digits is written with all its digits and reads back as
// itself, so the rotation of any saying file of fewer than ten million lines never drifts.
TEST(NumberText, EveryWholeNumberOfSevenDigitsReadsBackExactly) {
  int failures = 0;
  for (int n = 1; n <= 9999999; ++n) {
    const float value = static_cast<float>(n);
    const std::string text = numberText(value);
    if (readPosition(text) != value && ++failures <= 5) {
      ADD_FAILURE() << n << " written as " << text;
    }
  }
  EXPECT_EQ(failures, 0);
}

// Any float's text reads back to the value rounded to seven significant digits: within half
// a unit of the seventh digit.
TEST(NumberText, AnyFloatReadsBackWithinSevenSignificantDigits) {
  std::mt19937 random(20240607);
  int failures = 0;
  for (int i = 0; i < 300000; ++i) {
    const std::uint32_t bits = random();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value) || value == 0) continue;
    const std::string text = numberText(value);
    const double back = readNumber(text);
    const double magnitude = std::fabs(static_cast<double>(value));
    const double halfUnit = 0.5 * std::pow(10.0, std::floor(std::log10(magnitude)) - 6);
    bool good = std::fabs(back - value) <= halfUnit * (1 + 1e-9);
    if (good && std::fpclassify(value) == FP_NORMAL) {
      good = std::fabs(toSingle(back) - static_cast<double>(value)) <=
             halfUnit * (1 + 1e-9) + magnitude * 0x1p-24;
    }
    if (!good && ++failures <= 5) {
      ADD_FAILURE() << std::hexfloat << value << std::defaultfloat << " (" << value
                    << ") written as " << text;
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace quipdex
