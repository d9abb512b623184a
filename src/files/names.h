// Name preparation: a DOS name turned into its prepared name, the full path of the file.
#pragma once

#include <string>
#include <string_view>

#include "platform/services.h"

namespace quipdex {

struct PreparedName {
  std::string path;      // drive letter, ":", separator, components: the written ones in capitals,
                         // those of the current directory as the host spells them
  bool pattern = false;  // holds "*" or "?"
};

// Raises kDeviceUnavailable for a drive that does not exist (or whose current directory
// cannot be read), kBadFileName for any fault of the name itself.
PreparedName prepareName(platform::DosFileServices& dos, std::string_view name);

// Whether two prepared names name the same file: letters compared ignoring case (the current
// directory keeps the host's spelling), and "\\" and "/" alike.
bool samePreparedName(std::string_view a, std::string_view b);

}  // namespace quipdex
