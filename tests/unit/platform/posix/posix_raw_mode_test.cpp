// Raw mode on a pseudo-terminal of the test's own: the settings while it is on and after it,
// what a wait reads and when it ends, what becomes of input not yet read, and the signals
// held meanwhile, each taken as the disposition found says once the settings are back. The
// cases with signals run in a child process, which the test watches from outside.
#include "platform/posix/posix_terminal.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

namespace quipdex {
namespace {

using platform::RawMode;
using namespace std::chrono_literals;

constexpr tcflag_t kModes = ICANON | ECHO | ISIG;
constexpr auto kChildTime = 5s;  // for a child to end before it is killed as hung

// A pseudo-terminal pair, its terminal side in canonical mode with echo and signal keys.
class Terminal {
 public:
  Terminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    termios settings{};
    if (slave_ < 0 || ::tcgetattr(slave_, &settings) != 0) return;
    settings.c_lflag |= kModes;
    ::tcsetattr(slave_, TCSANOW, &settings);
  }
  ~Terminal() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool ready() const { return slave_ >= 0; }
  int fd() const { return slave_; }
  // What the terminal's settings are now.
  termios settings() const {
    termios now{};
    ::tcgetattr(slave_, &now);
    return now;
  }
  // Bytes as if typed at the terminal.
  void type(const std::string& keys) const {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

RawMode::Clock::time_point in(RawMode::Clock::duration wait) {
  return RawMode::Clock::now() + wait;
}

// ---- The settings --------------------------------------------------------------------------

struct KeysCase {
  RawMode::SignalKeys keys;
  tcflag_t clearWhileOn;  // the local modes that are off while the mode is on
  const char* name;
};

class Settings : public ::testing::TestWithParam<KeysCase> {};

TEST_P(Settings, AreRawWhileOnAndExactlyTheOnesFoundAfter) {
  const KeysCase& c = GetParam();
  const Terminal terminal;
  ASSERT_TRUE(terminal.ready());
  const termios before = terminal.settings();
  {
    RawMode mode(terminal.fd(), c.keys);
    ASSERT_TRUE(mode.on());
    const termios during = terminal.settings();
    EXPECT_EQ(during.c_lflag & kModes, kModes & ~c.clearWhileOn);
    EXPECT_EQ(during.c_lflag & ~kModes, before.c_lflag & ~kModes) << "the other local modes";
    mode.leave(RawMode::Unread::keep);
    EXPECT_TRUE(sameSettings(terminal.settings(), before)) << "after leave";
  }
  EXPECT_TRUE(sameSettings(terminal.settings(), before)) << "after the destructor";
}

// Ctrl-C is read as the byte 03h only with the signal keys off; with them on, the terminal
// takes it as its interrupt key, and nothing is there to read.
TEST_P(Settings, ReadCtrlCAsAKeyOnlyWithTheSignalKeysOff) {
  const KeysCase& c = GetParam();
  const Terminal terminal;
  ASSERT_TRUE(terminal.ready());
  RawMode mode(terminal.fd(), c.keys);
  terminal.type("\x03");
  const int expected = (c.clearWhileOn & ISIG) != 0 ? 0x03 : -1;
  EXPECT_EQ(mode.readByte(in(200ms)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    SignalKeys, Settings,
    ::testing::Values(KeysCase{RawMode::SignalKeys::raise, ICANON | ECHO, "Raise"},
                      KeysCase{RawMode::SignalKeys::areKeys, kModes, "AreKeys"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The waits -----------------------------------------------------------------------------

TEST(RawModeWait, ReadsOneByteAtATimeOfWhatIsTyped) {
  const Terminal terminal;
  ASSERT_TRUE(terminal.ready());
  RawMode mode(terminal.fd(), RawMode::SignalKeys::raise);
  terminal.type("ab");
  EXPECT_EQ(mode.readByte(), 'a');
  EXPECT_EQ(mode.readByte(in(1s)), 'b');
}

TEST(RawModeWait, OfABoundedTimeEndsWithNothingWhenItRunsOut) {
  const Terminal terminal;
  ASSERT_TRUE(terminal.ready());
  RawMode mode(terminal.fd(), RawMode::SignalKeys::raise);
  const auto start = RawMode::Clock::now();
  EXPECT_EQ(mode.readByte(start + 150ms), -1);
  const auto waited = RawMode::Clock::now() - start;
  EXPECT_GE(waited, 150ms);
  EXPECT_LT(waited, 2s);
}

// A descriptor that is no terminal has no raw mode, and its bytes are read all the same, up
// to the end of its input.
TEST(RawModeWait, OnAPipeReadsItsBytesWithoutARawMode) {
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  ASSERT_EQ(::write(pipe[1], "k", 1), 1);
  ::close(pipe[1]);
  {
    RawMode mode(pipe[0], RawMode::SignalKeys::areKeys);
    EXPECT_FALSE(mode.on());
    EXPECT_EQ(mode.readByte(), 'k');
    EXPECT_EQ(mode.readByte(), -1) << "at the end of the input";
  }
  ::close(pipe[0]);
}

struct UnreadCase {
  RawMode::Unread unread;
  int nextByte;  // what a later read finds of "ab" after "a" was read
  const char* name;
};

class Unread : public ::testing::TestWithParam<UnreadCase> {};

TEST_P(Unread, IsKeptOrDiscardedWhenTheModeIsLeft) {
  const UnreadCase& c = GetParam();
  const Terminal terminal;
  ASSERT_TRUE(terminal.ready());
  {
    RawMode mode(terminal.fd(), RawMode::SignalKeys::raise);
    terminal.type("ab");
    ASSERT_EQ(mode.readByte(in(1s)), 'a');
    mode.leave(c.unread);
  }
  RawMode again(terminal.fd(), RawMode::SignalKeys::raise);
  EXPECT_EQ(again.readByte(in(200ms)), c.nextByte);
}

INSTANTIATE_TEST_SUITE_P(Input, Unread,
                         ::testing::Values(UnreadCase{RawMode::Unread::keep, 'b', "Keep"},
                                           UnreadCase{RawMode::Unread::discard, -1, "Discard"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The signals held ----------------------------------------------------------------------

// Exit codes of a child that did not end as it should.
enum ChildFault { kWaitEnded = 10, kWrongByte, kWrongCount, kRawInHandler, kWrongDisposition };

// A child with the terminal, which runs `body` and exits with what it gives; the test side
// reads `ready` once the child has its mode on.
struct Child {
  pid_t pid = -1;
  int ready = -1;   // the child writes a byte here when its mode is on
  int result = -1;  // and may write what it read here

  template <typename Body>
  explicit Child(Body body) {
    int readyPipe[2];
    int resultPipe[2];
    if (::pipe(readyPipe) != 0 || ::pipe(resultPipe) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(readyPipe[0]);
      ::close(resultPipe[0]);
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      std::_Exit(body(readyPipe[1], resultPipe[1]));
    }
    ::close(readyPipe[1]);
    ::close(resultPipe[1]);
    ready = readyPipe[0];
    result = resultPipe[0];
  }
  ~Child() {
    if (ready >= 0) ::close(ready);
    if (result >= 0) ::close(result);
  }

  bool waitReady() const {
    char byte = 0;
    return ::read(ready, &byte, 1) == 1;
  }
  // The child's wait status; a child still there after kChildTime is killed, and -1 given.
  int status() const {
    const auto deadline = std::chrono::steady_clock::now() + kChildTime;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
      }
      ::usleep(5000);
    }
    return status;
  }
  // The byte the child wrote as its result, or -1.
  int resultByte() const {
    unsigned char byte = 0;
    return ::read(result, &byte, 1) == 1 ? byte : -1;
  }
};

void tell(int fd, int byte) {
  const unsigned char b = static_cast<unsigned char>(byte < 0 ? '-' : byte);
  if (::write(fd, &b, 1) != 1) std::_Exit(1);
}

struct SignalCase {
  int signal;
  const char* name;
};

class HeldSignal : public ::testing::TestWithParam<SignalCase> {};

// The keystroke wait's case: the signal ends the wait, and the process ends by it with the
// terminal's settings back.
TEST_P(HeldSignal, EndsAWaitWithoutEndAndThenTheProcessWithTheSettingsBack) {
  const int signal = GetParam().signal;
  const Terminal terminal;
  ASSERT_TRUE(terminal.ready());
  const termios before = terminal.settings();
  const Child child([&](int ready, int) {
    std::signal(signal, SIG_DFL);
    RawMode mode(terminal.fd(), RawMode::SignalKeys::areKeys);
    tell(ready, 1);
    mode.readByte();
    mode.leave(RawMode::Unread::keep);
    return int{kWaitEnded};  // the signal should have ended the process
  });
  ASSERT_GT(child.pid, 0);
  ASSERT_TRUE(child.waitReady());
  ::kill(child.pid, signal);
  const int status = child.status();
  ASSERT_TRUE(WIFSIGNALED(status)) << "wait status " << status;
  EXPECT_EQ(WTERMSIG(status), signal);
  EXPECT_TRUE(sameSettings(terminal.settings(), before));
}

// The cursor query's case: the signal does not cut the wait short, so that an answer on its
// way is read; it ends the process once the settings are back.
TEST_P(HeldSignal, WaitsForTheEndOfABoundedWaitWhichReadsWhatComes) {
  const int signal = GetParam().signal;
  const Terminal terminal;
  ASSERT_TRUE(terminal.ready());
  const termios before = terminal.settings();
  const Child child([&](int ready, int result) {
    std::signal(signal, SIG_DFL);
    RawMode mode(terminal.fd(), RawMode::SignalKeys::raise);
    tell(ready, 1);
    tell(result, mode.readByte(in(kChildTime / 2)));
    mode.leave(RawMode::Unread::discard);
    return int{kWaitEnded};
  });
  ASSERT_GT(child.pid, 0);
  ASSERT_TRUE(child.waitReady());
  ::kill(child.pid, signal);
  ::usleep(50000);  // the signal first, then the answer
  terminal.type("R");
  const int status = child.status();
  EXPECT_EQ(child.resultByte(), 'R');
  ASSERT_TRUE(WIFSIGNALED(status)) << "wait status " << status;
  EXPECT_EQ(WTERMSIG(status), signal);
  EXPECT_TRUE(sameSettings(terminal.settings(), before));
}

// A handler found is what takes the signal: once, after the settings are back, and it is the
// disposition afterwards. A signal that came between two waits ends the next wait.
volatile std::sig_atomic_t handled = 0;
volatile std::sig_atomic_t rawWhenHandled = 0;
int handlerTerminal = -1;

extern "C" void countSignal(int) {
  handled = handled + 1;
  termios now{};
  if (::tcgetattr(handlerTerminal, &now) == 0 && (now.c_lflag & ICANON) == 0) rawWhenHandled = 1;
}

TEST_P(HeldSignal, IsTakenByTheHandlerFoundOnceTheSettingsAreBack) {
  const int signal = GetParam().signal;
  const Terminal terminal;
  ASSERT_TRUE(terminal.ready());
  const Child child([&](int ready, int) {
    handlerTerminal = terminal.fd();
    struct sigaction counting {};
    counting.sa_handler = countSignal;
    ::sigaction(signal, &counting, nullptr);
    RawMode mode(terminal.fd(), RawMode::SignalKeys::areKeys);
    tell(ready, 1);
    ::kill(::getpid(), signal);  // comes while held: noted at the next wait
    if (mode.readByte() != -1) return int{kWrongByte};
    if (handled != 0) return int{kWrongCount};
    mode.leave(RawMode::Unread::keep);
    if (handled != 1) return int{kWrongCount};
    if (rawWhenHandled != 0) return int{kRawInHandler};
    struct sigaction after {};
    ::sigaction(signal, nullptr, &after);
    return after.sa_handler == countSignal ? 0 : int{kWrongDisposition};
  });
  ASSERT_GT(child.pid, 0);
  const int status = child.status();
  ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// An ignored signal is not held: it stays ignored, and the wait goes on to the key.
TEST_P(HeldSignal, IgnoredStaysIgnoredAndTheWaitGoesOn) {
  const int signal = GetParam().signal;
  const Terminal terminal;
  ASSERT_TRUE(terminal.ready());
  const Child child([&](int ready, int result) {
    std::signal(signal, SIG_IGN);
    RawMode mode(terminal.fd(), RawMode::SignalKeys::areKeys);
    tell(ready, 1);
    tell(result, mode.readByte());
    mode.leave(RawMode::Unread::keep);
    struct sigaction after {};
    ::sigaction(signal, nullptr, &after);
    return after.sa_handler == SIG_IGN ? 0 : int{kWrongDisposition};
  });
  ASSERT_GT(child.pid, 0);
  ASSERT_TRUE(child.waitReady());
  ::kill(child.pid, signal);
  ::usleep(50000);
  terminal.type("k");
  const int status = child.status();
  EXPECT_EQ(child.resultByte(), 'k');
  ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, HeldSignal,
                         ::testing::Values(SignalCase{SIGHUP, "SIGHUP"},
                                           SignalCase{SIGINT, "SIGINT"},
                                           SignalCase{SIGQUIT, "SIGQUIT"},
                                           SignalCase{SIGTERM, "SIGTERM"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quipdex
