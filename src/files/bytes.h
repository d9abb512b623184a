// The two byte rules that the command line and file names share: the only case change is
// a to z made capitals, and "\" and "/" both separate the components of a path.
#pragma once

namespace quipdex {

constexpr char toCapital(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

}  // namespace quipdex
