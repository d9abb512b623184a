// Small helpers shared by the Linux back end's units.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace quipdex::platform {

// Writes all of `bytes`, going on after interruptions; a descriptor that takes nothing more
// (a closed pipe, a hung-up terminal) ends it quietly: nothing more can be reported there.
inline void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace quipdex::platform
