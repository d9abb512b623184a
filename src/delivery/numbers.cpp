#include "delivery/numbers.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <system_error>

#include "errors/failure.h"

namespace quipdex {

namespace {

constexpr std::size_t kWindow = 128;
constexpr long kExponentCap = 99999;  // far beyond any exponent that could stay in range

bool isLeadingSkip(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}
bool isInnerSkip(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads the characters of the window one after another.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  bool atEnd() const { return at_ >= text_.size(); }
  char peek() const { return atEnd() ? '\0' : text_[at_]; }
  void advance() { ++at_; }
  // Inside a decimal number blanks, tabs, line feeds and carriage returns do not count.
  void skipInner() {
    while (!atEnd() && isInnerSkip(text_[at_]))
      ++at_;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// The type mark behind a number: "%" and "&" only for whole numbers that fit their type.
void checkTypeMark(Cursor& cursor, bool whole, double value) {
  const char mark = cursor.peek();
  if (mark == '%' && !(whole && value >= -32768 && value <= 32767)) raiseError(kTypeMismatch);
  if (mark == '&' && !(whole && value >= -2147483648.0 && value <= 2147483647.0)) {
    raiseError(kTypeMismatch);
  }
}

// "&H" hexadecimal, "&O" or a bare "&" octal; a sign may follow the prefix.
double readBasedNumber(Cursor& cursor) {
  cursor.advance();  // the "&"
  int base = 8;
  if (cursor.peek() == 'H' || cursor.peek() == 'h') {
    base = 16;
    cursor.advance();
  } else if (cursor.peek() == 'O' || cursor.peek() == 'o') {
    cursor.advance();
  }
  bool negative = false;
  if (cursor.peek() == '+' || cursor.peek() == '-') {
    negative = cursor.peek() == '-';
    cursor.advance();
  }
  std::uint64_t magnitude = 0;
  for (;;) {
    const char c = cursor.peek();
    int digit;
    if (isDigit(c)) {
      digit = c - '0';
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      break;
    }
    if (digit >= base) break;
    magnitude = magnitude * base + digit;
    if (magnitude > 0xFFFFFFFFu) raiseError(kOverflow);  // more than 32 bits can hold
    cursor.advance();
  }
  // Up to FFFF a 16-bit, above it a 32-bit two's-complement number.
  const std::int64_t value = magnitude <= 0xFFFF
                                 ? static_cast<std::int16_t>(static_cast<std::uint16_t>(magnitude))
                                 : static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
  const double signedValue = static_cast<double>(negative ? -value : value);
  checkTypeMark(cursor, true, signedValue);
  return signedValue;
}

// Sign, digits with at most one point, and an exponent "E" or "D" with its own sign.
double readDecimalNumber(Cursor& cursor) {
  std::string clean;  // the number as a standard conversion takes it
  cursor.skipInner();
  if (cursor.peek() == '+' || cursor.peek() == '-') {
    if (cursor.peek() == '-') clean += '-';
    cursor.advance();
  }
  bool digits = false;
  bool point = false;
  long leading = 0;  // digits before the point, after leading zeros
  bool significant = false;
  long zerosAfterPoint = 0;  // zeros after the point before the first significant digit
  for (;;) {
    cursor.skipInner();
    const char c = cursor.peek();
    if (isDigit(c)) {
      digits = true;
      if (c != '0') significant = true;
      if (!point && significant) ++leading;
      if (point && !significant) ++zerosAfterPoint;
      clean += c;
    } else if (c == '.' && !point) {
      point = true;
      clean += '.';
    } else {
      break;
    }
    cursor.advance();
  }
  bool exponent = false;
  long exponentValue = 0;
  const char letter = cursor.peek();
  if (letter == 'E' || letter == 'e' || letter == 'D' || letter == 'd') {
    exponent = true;
    cursor.advance();
    cursor.skipInner();
    bool negativeExponent = false;
    if (cursor.peek() == '+' || cursor.peek() == '-') {
      negativeExponent = cursor.peek() == '-';
      cursor.advance();
    }
    for (;;) {
      cursor.skipInner();
      if (!isDigit(cursor.peek())) break;
      exponentValue = exponentValue * 10 + (cursor.peek() - '0');
      if (exponentValue > kExponentCap) exponentValue = kExponentCap;
      cursor.advance();
    }
    if (negativeExponent) exponentValue = -exponentValue;
  }
  cursor.skipInner();

  double value = 0;
  bool tooLarge = false;
  if (digits) {
    clean += 'e';
    char buffer[16];
    clean.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, exponentValue).ptr);
    const auto result = std::from_chars(clean.data(), clean.data() + clean.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
      // Too large or too small for double precision: which one follows from the place of the
      // first significant digit.
      const long order =
          (significant ? (leading > 0 ? leading : -zerosAfterPoint) : 0) + exponentValue;
      tooLarge = order > 0;
      value = tooLarge ? std::numeric_limits<double>::infinity() : 0;
    }
  }
  // The type mark first: a misplaced "%" or "&" is 13 however large the number.
  checkTypeMark(cursor, !point && !exponent, value);
  if (tooLarge) raiseError(kOverflow);
  return value;
}

}  // namespace

double readNumber(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && isLeadingSkip(text[start]))
    ++start;
  std::string_view window = text.substr(start);
  if (text.size() >= kWindow) window = window.substr(0, kWindow);
  Cursor cursor(window);
  if (cursor.peek() == '&') return readBasedNumber(cursor);
  return readDecimalNumber(cursor);
}

float toSingle(double value) {
  if (std::fabs(value) < static_cast<double>(std::numeric_limits<float>::min())) return 0.0f;
  const float single = static_cast<float>(value);
  if (std::isinf(single)) raiseError(kOverflow);
  return single;
}

std::string numberText(float value) {
  std::string text;
  if (value < 0) text += '-';
  if (value == 0) return "0";

  // Sixteen significant digits of the magnitude, d.ddddddddddddddde±x.
  char sixteen[32];
  const auto written =
      std::to_chars(sixteen, sixteen + sizeof sixteen, std::fabs(static_cast<double>(value)),
                    std::chars_format::scientific, 15);
  char digits[8];
  for (int i = 0; i < 7; ++i)
    digits[i] = sixteen[i == 0 ? 0 : i + 1];
  int power = 0;  // power of ten of the first digit, behind "e" and its sign
  std::from_chars(sixteen + 19, written.ptr, power);
  if (sixteen[18] == '-') power = -power;
  // Round to seven significant digits, carrying as far as needed.
  if (sixteen[8] >= '5') {
    int i = 6;
    while (i >= 0 && digits[i] == '9')
      digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      digits[0] = '1';
      for (int j = 1; j < 7; ++j)
        digits[j] = '0';
      ++power;
    }
  }
  int n = 7;
  while (n > 1 && digits[n - 1] == '0')
    --n;
  const int e = power - (n - 1);  // power of ten of the last kept digit

  if (e >= -7 && e <= 7 && n + e <= 7) {
    if (n + e <= 0) {
      text += '.';
      text.append(static_cast<std::size_t>(-(n + e)), '0');
      text.append(digits, static_cast<std::size_t>(n));
    } else if (e >= 0) {
      text.append(digits, static_cast<std::size_t>(n));
      text.append(static_cast<std::size_t>(e), '0');
    } else {
      text.append(digits, static_cast<std::size_t>(n + e));
      text += '.';
      text.append(digits + n + e, static_cast<std::size_t>(-e));
    }
    return text;
  }
  text += digits[0];
  if (n > 1) {
    text += '.';
    text.append(digits + 1, static_cast<std::size_t>(n - 1));
  }
  const int exponent = e + n - 1;
  text += 'E';
  text += exponent < 0 ? '-' : '+';
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude < 10) text += '0';
  char buffer[8];
  text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, magnitude).ptr);
  return text;
}

}  // namespace quipdex
