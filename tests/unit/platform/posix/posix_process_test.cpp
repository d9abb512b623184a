// The process services on the real Linux back end: the signals that would end a run between
// two steps are ignored while the platform lives, and the dispositions found are put back.
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/host.h"

namespace quipdex {
namespace {

extern "C" void hostHandler(int) {}

void (*dispositionOf(int signal))(int) {
  struct sigaction now {};
  ::sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

struct SignalCase {
  int signal;
  const char* name;
};

// A closed pipe and a file-size limit are failed or short writes, never a death by signal.
constexpr SignalCase kIgnoredDuringARun[] = {{SIGPIPE, "SIGPIPE"}, {SIGXFSZ, "SIGXFSZ"}};

// Runs in a child of its own session, so that the platform finds no terminal to query.
[[noreturn]] void checkDispositions() {
  ::setsid();
  int wrong = 0;
  for (const SignalCase& c : kIgnoredDuringARun)
    std::signal(c.signal, hostHandler);
  {
    char name[] = "quipdex";
    char* argv[] = {name, nullptr};
    platform::HostPlatform host(1, argv);
    for (const SignalCase& c : kIgnoredDuringARun) {
      if (dispositionOf(c.signal) != SIG_IGN) {
        std::fprintf(stderr, "%s not ignored during the run\n", c.name);
        ++wrong;
      }
    }
  }
  for (const SignalCase& c : kIgnoredDuringARun) {
    if (dispositionOf(c.signal) != hostHandler) {
      std::fprintf(stderr, "%s not put back at the end\n", c.name);
      ++wrong;
    }
  }
  std::_Exit(wrong == 0 ? 0 : 1);
}

TEST(LinuxProcess, IgnoresPipeAndFileSizeSignalsDuringARunAndPutsThemBack) {
  EXPECT_EXIT(checkDispositions(), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace quipdex
