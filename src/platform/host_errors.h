// The shape of a back end's error table: rows that turn a host's error code into the answer
// of the DOS file services, some of them for some kinds of call only. Each back end supplies
// its rows and what an error that no row names means; the lookup is this one.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace quipdex::platform {

// The kinds of call that some host errors mean something else for; a call may be of several.
namespace host_call {
enum Kind : unsigned {
  kAnyCall = 1,        // a call of none of the kinds below: only rows for every call apply
  kMaking = 2,         // making a directory entry: create, a new file, its name
  kMakingUnnamed = 4,  // a new file that has no name yet
  kNaming = 8,         // giving a new file its name
  kWriting = 16,
  kClosing = 32,
};
inline constexpr unsigned kEvery = ~0u;
}  // namespace host_call

// What a host error means to the DOS services: the error code, kNoError when the call counts
// as done, and the extended error that function 59h reports after it.
struct DosMeaning {
  std::uint16_t error;
  std::uint16_t extended;
};

// One row: the host's codes (ended by 0 where fewer; 0 never matches), the kinds of call it is
// for, and what they mean then.
template <typename Code>
struct HostErrorRow {
  std::array<Code, 5> codes;
  unsigned calls;
  DosMeaning meaning;
};

// The meaning that the first row for a call of those kinds gives the code; none when no row
// names it.
template <typename Code, std::size_t Rows>
constexpr std::optional<DosMeaning> meaningIn(const HostErrorRow<Code> (&rows)[Rows], Code code,
                                              unsigned calls) {
  if (code == Code{}) return std::nullopt;
  for (const HostErrorRow<Code>& row : rows) {
    if ((row.calls & calls) != 0 && std::ranges::find(row.codes, code) != row.codes.end()) {
      return row.meaning;
    }
  }
  return std::nullopt;
}

}  // namespace quipdex::platform
