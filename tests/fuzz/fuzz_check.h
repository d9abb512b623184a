// What the fuzz targets share: a property check that stops the run with a message, so that
// libFuzzer keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_FAIL(...)                                                     \
  do {                                                                     \
    std::fprintf(stderr, "property failed (%s:%d): ", __FILE__, __LINE__); \
    std::fprintf(stderr, __VA_ARGS__);                                     \
    std::fprintf(stderr, "\n");                                            \
    std::abort();                                                          \
  } while (0)

#define FUZZ_CHECK(condition, ...)              \
  do {                                          \
    if (!(condition)) {                         \
      std::fprintf(stderr, "%s\n", #condition); \
      FUZZ_FAIL(__VA_ARGS__);                   \
    }                                           \
  } while (0)
