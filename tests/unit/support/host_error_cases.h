// How each back end's error table is tested: rows of a host error code, the kinds of call
// it comes from, and the answer that the DOS services give for it, checked against the back
// end's meaningOf.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "platform/host_errors.h"

namespace quipdex::testing {

template <typename Code>
struct HostErrorCase {
  const char* what;
  Code code;
  unsigned calls;
  std::uint16_t error;
  std::uint16_t extended;
};

template <typename Code, std::size_t N, typename MeaningOf>
void expectMeanings(const HostErrorCase<Code> (&cases)[N], MeaningOf meaningOf) {
  for (const HostErrorCase<Code>& c : cases) {
    const platform::DosMeaning meaning = meaningOf(c.code, c.calls);
    EXPECT_EQ(meaning.error, c.error) << c.what;
    EXPECT_EQ(meaning.extended, c.extended) << c.what;
  }
}

}  // namespace quipdex::testing
