// Raw mode on a terminal and the signals held while it is on. Generic Unix code only: POSIX
// terminal, signal and select calls, nothing of one system alone.
#include "platform/posix/posix_terminal.h"

#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "platform/posix/posix_io.h"

namespace quipdex::platform {

namespace {

// The signals held while raw mode is on, and what each was found with. There is one raw mode
// at a time (the screen's cursor query at the start of a run, the keystroke wait at its end),
// so the table is the process's.
struct HeldSignal {
  int signal;
  struct sigaction found;
  bool held;                        // not ignored: its disposition was replaced
  volatile std::sig_atomic_t came;  // it came while held
};

HeldSignal heldSignals[] = {
    {SIGHUP, {}, false, 0},
    {SIGINT, {}, false, 0},
    {SIGQUIT, {}, false, 0},
    {SIGTERM, {}, false, 0},
};

extern "C" void noteSignal(int signal) {
  for (HeldSignal& s : heldSignals)
    if (s.signal == signal) s.came = 1;
}

bool ignored(const struct sigaction& disposition) {
  return (disposition.sa_flags & SA_SIGINFO) == 0 && disposition.sa_handler == SIG_IGN;
}

bool aHeldSignalCame() {
  for (const HeldSignal& s : heldSignals)
    if (s.held && s.came != 0) return true;
  return false;
}

// The time from now to `deadline`, as pselect takes it; zero when it has passed.
timespec timeUntil(RawMode::Clock::time_point deadline) {
  const auto left = deadline - RawMode::Clock::now();
  const long long nanoseconds =
      left.count() <= 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  return {static_cast<std::time_t>(nanoseconds / 1000000000),
          static_cast<long>(nanoseconds % 1000000000)};
}

}  // namespace

// Signals are held before the settings change and taken after they are back, so that no
// signal ever ends the process with the terminal in raw mode. Every read follows a wait that
// saw input (VMIN and VTIME 0), so that no read blocks while the signals are held.
RawMode::RawMode(int fd, SignalKeys keys) : fd_(fd) {
  ::sigprocmask(SIG_SETMASK, nullptr, &outside_);
  // select waits on descriptors below FD_SETSIZE only.
  if (fd < 0 || fd >= FD_SETSIZE || ::tcgetattr(fd, &saved_) != 0) return;
  holdSignals();
  termios raw = saved_;
  tcflag_t off = ICANON | ECHO;
  if (keys == SignalKeys::areKeys) off |= ISIG;
  raw.c_lflag &= ~off;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
    takeHeldSignals();
    return;
  }
  on_ = true;
}

void RawMode::leave(Unread unread) {
  if (!on_) return;
  on_ = false;
  if (unread == Unread::discard) ::tcflush(fd_, TCIFLUSH);
  ::tcsetattr(fd_, TCSANOW, &saved_);
  takeHeldSignals();
}

// The wait lets the held signals through, and only the wait (pselect sets the mask for it
// alone): one that comes between two waits is noted at the next one, never lost.
int RawMode::readByteBy(const Clock::time_point* deadline) {
  if (fd_ < 0 || fd_ >= FD_SETSIZE) return -1;
  for (;;) {
    timespec left{};
    if (deadline != nullptr) {
      left = timeUntil(*deadline);
      if (left.tv_sec == 0 && left.tv_nsec == 0) return -1;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd_, &readable);
    const int ready =
        ::pselect(fd_ + 1, &readable, nullptr, nullptr, deadline ? &left : nullptr, &outside_);
    if (ready < 0 && errno == EINTR) {
      if (deadline == nullptr && aHeldSignalCame()) return -1;
      continue;
    }
    if (ready <= 0) return -1;
    unsigned char byte = 0;
    return retried([&] { return ::read(fd_, &byte, 1); }) == 1 ? byte : -1;
  }
}

// Each signal that is not ignored is blocked, and noted when a wait lets it through.
void RawMode::holdSignals() {
  sigset_t held;
  ::sigemptyset(&held);
  for (HeldSignal& s : heldSignals) {
    ::sigaction(s.signal, nullptr, &s.found);
    s.held = !ignored(s.found);
    s.came = 0;
    if (s.held) ::sigaddset(&held, s.signal);
  }
  ::sigprocmask(SIG_BLOCK, &held, nullptr);
  struct sigaction note {};
  note.sa_handler = noteSignal;
  ::sigemptyset(&note.sa_mask);
  for (const HeldSignal& s : heldSignals)
    if (s.held) ::sigaction(s.signal, &note, nullptr);
}

// The dispositions found come back first, then each signal that came is raised again while
// still blocked: the mask found, put back last, lets it go as those dispositions say.
void RawMode::takeHeldSignals() {
  for (const HeldSignal& s : heldSignals)
    if (s.held) ::sigaction(s.signal, &s.found, nullptr);
  for (HeldSignal& s : heldSignals) {
    if (s.held && s.came != 0) ::raise(s.signal);
    s.held = false;
  }
  ::sigprocmask(SIG_SETMASK, &outside_, nullptr);
}

}  // namespace quipdex::platform
