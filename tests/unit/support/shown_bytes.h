// Bytes as a quoted C-like string with \xNN escapes, so that a failing row shows its tabs,
// CRs and NULs.
#pragma once

#include <string>

namespace quipdex {

inline std::string shown(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out + "\"";
}

}  // namespace quipdex
