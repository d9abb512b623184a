// The names of the program's own temporaries: ".QDX", twelve hexadecimal digits of a random
// number, four that check them, ".TMP". No DOS name can name one (a DOS name never starts with
// a dot), so no request ever reaches a temporary, and a name of that form whose check holds is
// the program's own: a file that someone else names so by chance is one in 65,536 of those
// already of the form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quipdex::platform {

inline constexpr std::string_view kTemporaryPrefix = ".QDX";
inline constexpr std::string_view kTemporarySuffix = ".TMP";
inline constexpr std::size_t kTemporaryLength = 4 + 16 + 4;
// Names tried, one after another while each is taken, before the directory's answer stands.
inline constexpr int kTemporaryTries = 64;

namespace temporary_detail {

inline constexpr char kDigits[] = "0123456789ABCDEF";

// The check of the twelve random digits: the upper sixteen bits of a multiplicative hash.
constexpr std::uint16_t checkOf(std::uint64_t digits) {
  return static_cast<std::uint16_t>((digits * 0x9E3779B97F4A7C15ull) >> 48);
}

}  // namespace temporary_detail

// The temporary's last component for 48 bits of `random`.
inline std::string temporaryLeaf(std::uint64_t random) {
  using namespace temporary_detail;
  const std::uint64_t digits = random & 0xFFFFFFFFFFFFull;
  const std::uint64_t all = digits << 16 | checkOf(digits);
  std::string leaf(kTemporaryPrefix);
  for (int shift = 60; shift >= 0; shift -= 4)
    leaf += kDigits[(all >> shift) & 0xF];
  return leaf.append(kTemporarySuffix);
}

// Whether a last component is one that temporaryLeaf makes.
constexpr bool isTemporaryLeaf(std::string_view leaf) {
  using namespace temporary_detail;
  if (leaf.size() != kTemporaryLength || !leaf.starts_with(kTemporaryPrefix) ||
      !leaf.ends_with(kTemporarySuffix)) {
    return false;
  }
  std::uint64_t all = 0;
  for (const char c : leaf.substr(kTemporaryPrefix.size(), 16)) {
    const std::string_view digits = kDigits;
    const std::size_t digit = digits.find(c);
    if (digit == std::string_view::npos) return false;
    all = all << 4 | digit;
  }
  return checkOf(all >> 16) == (all & 0xFFFF);
}

}  // namespace quipdex::platform
