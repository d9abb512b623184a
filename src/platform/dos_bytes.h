// The byte rules of DOS text and names that the core and the back ends share: the bytes that
// matter to lines, the only case change (a to z and A to Z), and the two separators.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quipdex {

constexpr std::uint8_t kNul = 0x00;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kEndOfFile = 0x1A;  // Ctrl-Z: the data end before it

constexpr char toCapital(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char toSmall(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

// Bytes that no component of a DOS name holds: control bytes and " + , : ; < = > [ ] |
constexpr bool isRefusedInName(unsigned char c) {
  return c < 0x20 ||
         std::string_view("\"+,:;<=>[]|").find(static_cast<char>(c)) != std::string_view::npos;
}

// Equal but for the case of ASCII letters.
constexpr bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (toCapital(a[i]) != toCapital(b[i])) return false;
  }
  return true;
}

}  // namespace quipdex
