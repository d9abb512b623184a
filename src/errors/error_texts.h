// The error texts that the error trap shows beside an error number.
#pragma once

#include <cstdint>
#include <string_view>

namespace quipdex {

// The text of the table entry for the number, or an empty view when it has none.
std::string_view errorTextOf(std::int16_t number);

}  // namespace quipdex
