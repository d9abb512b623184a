// The two conversions of the position file: number reading (text to number) and the number
// text form (number to text).
#pragma once

#include <string>
#include <string_view>

namespace quipdex {

// The value of the number that the text begins with, 0 when it has no digits. Raises
// kTypeMismatch for a misplaced "%" or "&" type mark and kOverflow for a magnitude too large
// for single precision.
double readNumber(std::string_view text);

// Rounds to single precision, to nearest with ties to even; a magnitude below 2 to the
// -126th becomes 0. Raises kOverflow when the result is too large.
float toSingle(double value);

// The text form: sign, at most seven significant digits, plain or exponent form.
std::string numberText(float value);

}  // namespace quipdex
