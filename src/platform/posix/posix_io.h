// Small I/O helpers of any POSIX system, for the units of posix/ and of the hosts' folders.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <string_view>

namespace quipdex::platform {

// The result of a system call, made again for as long as a signal interrupts it.
template <typename Call>
auto retried(Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// Lets that long pass, the rest of it again after each signal that interrupts the sleep.
inline void sleepFor(std::chrono::nanoseconds length) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(length);
  timespec wait{static_cast<std::time_t>(seconds.count()),
                static_cast<long>((length - seconds).count())};
  retried([&] { return ::nanosleep(&wait, &wait); });
}

// Writes all of `bytes`; a descriptor that takes nothing more (a closed pipe, a hung-up
// terminal) ends it quietly: nothing more can be reported there.
inline void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = retried([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (put <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace quipdex::platform
