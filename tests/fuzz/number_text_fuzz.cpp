// The number text form over every finite single: numberText never fails, its text holds at
// most seven significant digits and reads back (readNumber, then toSingle) to a value within
// half a unit of the seventh digit of the original, apart from the rounding to single
// precision; a value whose text reads below the smallest normal single comes back as 0, the
// flush of toSingle. Whole numbers up to 9,999,999 are written as their plain digits.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "delivery/numbers.h"
#include "errors/failure.h"
#include "fuzz_check.h"

namespace {

// The power of ten of the first significant digit of a finite, non-zero value.
int decimalExponent(double magnitude) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.16e", magnitude);
  return std::atoi(std::strchr(buffer, 'e') + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quipdex;
  if (size < 4) return 0;
  float f;
  std::memcpy(&f, data, sizeof f);
  // The program only ever writes finite numbers: toSingle refuses the infinities and no
  // reading gives a NaN.
  if (!std::isfinite(f)) return 0;

  std::string text;
  double readBack;
  try {
    text = numberText(f);
    readBack = readNumber(text);
  } catch (const Failure& failure) {
    FUZZ_FAIL("%.9g: error %d", static_cast<double>(f), failure.number);
  }
  const char* shown = text.c_str();
  FUZZ_CHECK(!text.empty() && text.size() <= 13, "%.9g written as \"%s\"", static_cast<double>(f),
             shown);
  FUZZ_CHECK(text.find_first_not_of("0123456789.E+-") == std::string::npos,
             "%.9g written as \"%s\"", static_cast<double>(f), shown);
  std::size_t digits = 0;
  for (const char c : text.substr(0, text.find('E')))
    digits += c >= '0' && c <= '9' ? 1 : 0;
  FUZZ_CHECK(digits <= 7, "%.9g written with %zu digits: \"%s\"", static_cast<double>(f), digits,
             shown);

  const double value = f;
  if (value == std::floor(value) && std::fabs(value) <= 9999999.0) {
    const std::string plain = std::to_string(static_cast<long>(value));
    FUZZ_CHECK(text == plain || (value == 0 && text == "0"), "%.9g written as \"%s\"", value,
               shown);
  }

  // Seven significant digits: within half a unit of the seventh, and a hair more for the
  // sixteen digits rounded first and for the double that the text reads as.
  const double magnitude = std::fabs(value);
  const double halfUnit =
      magnitude == 0 ? 0 : 0.5 * std::pow(10.0, decimalExponent(magnitude) - 6) + magnitude * 1e-15;
  FUZZ_CHECK(std::fabs(readBack - value) <= halfUnit, "%.9g written as \"%s\" reads %.17g", value,
             shown, readBack);

  float single;
  try {
    single = toSingle(readBack);
  } catch (const Failure& failure) {
    FUZZ_FAIL("%.9g written as \"%s\": toSingle raised %d", value, shown, failure.number);
  }
  if (std::fabs(readBack) < static_cast<double>(std::numeric_limits<float>::min())) {
    FUZZ_CHECK(single == 0.0f, "%.9g written as \"%s\" comes back as %.9g", value, shown,
               static_cast<double>(single));
  } else {
    const double ulpHalf = std::fabs(readBack) * std::ldexp(1.0, -24);
    FUZZ_CHECK(std::fabs(static_cast<double>(single) - value) <= halfUnit + ulpHalf,
               "%.9g written as \"%s\" comes back as %.9g", value, shown,
               static_cast<double>(single));
  }
  return 0;
}
