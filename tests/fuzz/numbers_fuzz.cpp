// Number reading over any first line: readNumber fails only with 6 or 13 and otherwise gives
// a finite value; toSingle fails only with 6 and gives a finite single that is 0 or normal
// and as near to the value as single precision allows.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "delivery/numbers.h"
#include "errors/failure.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quipdex;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  double value;
  try {
    value = readNumber(text);
  } catch (const Failure& failure) {
    FUZZ_CHECK(failure.number == 6 || failure.number == 13, "readNumber raised %d", failure.number);
    return 0;
  }
  FUZZ_CHECK(std::isfinite(value), "readNumber gave %g", value);

  float single;
  try {
    single = toSingle(value);
  } catch (const Failure& failure) {
    FUZZ_CHECK(failure.number == 6, "toSingle raised %d", failure.number);
    FUZZ_CHECK(std::fabs(value) >= 3.4e38, "toSingle refused %.17g", value);
    return 0;
  }
  FUZZ_CHECK(std::isfinite(single), "toSingle gave %g", static_cast<double>(single));
  const double magnitude = std::fabs(value);
  if (magnitude < static_cast<double>(std::numeric_limits<float>::min())) {
    FUZZ_CHECK(single == 0.0f, "%.17g became %g, not 0", value, static_cast<double>(single));
  } else {
    // Rounded to nearest: within half a unit in the last place of the single.
    const double error = std::fabs(static_cast<double>(single) - value);
    FUZZ_CHECK(error <= magnitude * std::ldexp(1.0, -24), "%.17g became %.9g", value,
               static_cast<double>(single));
  }
  return 0;
}
