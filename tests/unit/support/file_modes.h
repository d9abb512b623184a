// The three file modes, for tests that try each, and their names for the messages.
#pragma once

#include "files/file_layer.h"

namespace quipdex::testing {

inline constexpr FileMode kModes[] = {FileMode::read, FileMode::write, FileMode::append};

inline const char* modeName(FileMode mode) {
  switch (mode) {
    case FileMode::read:
      return "read";
    case FileMode::write:
      return "write";
    case FileMode::append:
      break;
  }
  return "append";
}

}  // namespace quipdex::testing
