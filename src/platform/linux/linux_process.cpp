// The process services on Linux: the command tail from the arguments, the standard devices,
// Ctrl-Break as the SIGINT and SIGQUIT dispositions, and the keyboard on standard input.
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "platform/linux/linux_io.h"
#include "platform/linux/linux_platform.h"

namespace quipdex::platform {

namespace {

constexpr std::size_t kLongestTail = 126;

// The terminal settings to put back when a signal ends the keystroke wait.
termios settingsDuringWait{};

// The SIGXFSZ disposition found at the start, put back at the end.
struct sigaction fileSizeAtStart {};

extern "C" void restoreSettingsAndDie(int signal) {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &settingsDuringWait);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

LinuxProcess::LinuxProcess(int argc, char** argv, LinuxScreen& screen) : screen_(screen) {
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail_ += ' ';
    tail_ += argv[i];
    if (tail_.size() >= kLongestTail) break;
  }
  if (tail_.size() > kLongestTail) tail_.resize(kLongestTail);
  // A reader that went away or a file-size limit must not end the run between two steps:
  // the write fails or takes fewer bytes instead.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &pipeAtStart_);
  ::sigaction(SIGXFSZ, &ignore, &fileSizeAtStart);
}

LinuxProcess::~LinuxProcess() {
  screen_.flush();
  setBreakChecking(true);
  ::sigaction(SIGPIPE, &pipeAtStart_, nullptr);
  ::sigaction(SIGXFSZ, &fileSizeAtStart, nullptr);
}

bool LinuxProcess::isConsole(int handle) {
  return ::isatty(handle) == 1;
}

void LinuxProcess::writeStandardOutput(std::string_view bytes) {
  screen_.flush();
  writeAll(STDOUT_FILENO, bytes);
}

void LinuxProcess::directConsoleOutput(std::uint8_t byte) {
  const char c = static_cast<char>(byte);
  writeStandardOutput({&c, 1});
}

// Off: SIGINT and SIGQUIT are ignored; on again: the dispositions found are put back, once
// the screen has what the run still had for it, so that Ctrl-C cannot cut off its last move.
void LinuxProcess::setBreakChecking(bool on) {
  if (on == breakChecking_) return;
  if (on) {
    screen_.flush();
    ::sigaction(SIGINT, &interruptAtStart_, nullptr);
    ::sigaction(SIGQUIT, &quitAtStart_, nullptr);
  } else {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, &interruptAtStart_);
    ::sigaction(SIGQUIT, &ignore, &quitAtStart_);
  }
  breakChecking_ = on;
}

void LinuxProcess::flushKeyboard() {
  if (::isatty(STDIN_FILENO)) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

// One byte in non-canonical mode without echo, with the signal characters off so that Ctrl-C
// and Ctrl-\ are keys like any other; the settings are put back, also when a hang-up or
// termination ends the wait.
std::uint8_t LinuxProcess::readKeyUnechoed() {
  screen_.flush();
  termios saved{};
  const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  struct sigaction restore {};
  struct sigaction hangupBefore {};
  struct sigaction terminateBefore {};
  if (terminal) {
    settingsDuringWait = saved;
    restore.sa_handler = restoreSettingsAndDie;
    ::sigaction(SIGHUP, &restore, &hangupBefore);
    ::sigaction(SIGTERM, &restore, &terminateBefore);
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  unsigned char key = 0;
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    ::sigaction(SIGHUP, &hangupBefore, nullptr);
    ::sigaction(SIGTERM, &terminateBefore, nullptr);
  }
  return key;
}

void LinuxProcess::pause(int milliseconds) {
  timespec wait{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

}  // namespace quipdex::platform
