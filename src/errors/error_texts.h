// The error texts that the error trap shows beside an error number.
#pragma once

#include <cstdint>
#include <string_view>

namespace quipdex {

// The text of the table entry for the number, or an empty view when it has none.
std::string_view errorTextOf(std::int16_t number);

// The run's current error text: empty at the start; a lookup of a number without an entry
// leaves it as it is.
class ErrorTexts {
 public:
  std::string_view lookUp(std::int16_t number);
  std::string_view current() const { return current_; }

 private:
  std::string_view current_;
};

}  // namespace quipdex
