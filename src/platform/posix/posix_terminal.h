// Raw mode on a terminal, for the screen's cursor query and the keystroke wait alike: the one
// place that changes a terminal's settings and puts them back. Generic Unix code only: POSIX
// terminal, signal and select calls, nothing of one system alone.
#pragma once

#include <signal.h>
#include <termios.h>

#include <chrono>

namespace quipdex::platform {

// Non-canonical input without echo on a terminal, entered by the constructor and left by
// leave() or the destructor. While it is on, the signals that end a process (SIGHUP, SIGINT,
// SIGQUIT and SIGTERM, each unless it is ignored) are held: one that comes is taken once the
// settings are back, as the disposition found says (by default, the process ends by it). A wait
// without end ends for it at once; a wait of a bounded time goes on to its end, so that an
// answer still on its way is read rather than left for the shell.
class RawMode {
 public:
  using Clock = std::chrono::steady_clock;

  // Whether Ctrl-C and Ctrl-\ still raise their signals, or are keys like any other.
  enum class SignalKeys : bool { raise, areKeys };
  // What becomes of input not yet read when the mode is left.
  enum class Unread : bool { keep, discard };

  RawMode(int fd, SignalKeys keys);
  ~RawMode() { leave(Unread::keep); }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

  // Whether the terminal is in raw mode: false for a descriptor that is no terminal, or one
  // that refused the settings. The waits work either way.
  bool on() const { return on_; }

  // One byte, waited for without end; -1 when the input ends or a held signal comes.
  int readByte() { return readByteBy(nullptr); }
  // One byte, waited for until `deadline`; -1 when none came by then or the input ended.
  int readByte(Clock::time_point deadline) { return readByteBy(&deadline); }

  // Puts the settings back (discarding the input not yet read first, when asked), then takes
  // the signals that came meanwhile. Nothing more happens on a second call.
  void leave(Unread unread);

 private:
  int readByteBy(const Clock::time_point* deadline);
  void holdSignals();
  void takeHeldSignals();

  int fd_;
  bool on_ = false;
  termios saved_{};     // the settings found, to be put back
  sigset_t outside_{};  // the signal mask found: what a wait lets through
};

}  // namespace quipdex::platform
