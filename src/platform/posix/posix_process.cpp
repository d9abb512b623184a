// The process services on a POSIX system: the command tail from the arguments, the standard
// devices, Ctrl-Break as the SIGINT and SIGQUIT dispositions, and the keyboard on standard
// input. Generic Unix code only: POSIX calls, nothing of one system alone.
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <span>

#include "platform/posix/posix_io.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/posix_terminal.h"

namespace quipdex::platform {

namespace {

// A signal's disposition as the run found it, to be put back.
struct SavedDisposition {
  int signal;
  struct sigaction atStart;
};

// Ignored for the whole run: a reader that went away or a file-size limit must not end the run
// between two steps; the write fails or takes fewer bytes instead.
SavedDisposition ignoredDuringTheRun[] = {{SIGPIPE, {}}, {SIGXFSZ, {}}};
// Ignored while Ctrl-Break checking is off.
SavedDisposition breakSignals[] = {{SIGINT, {}}, {SIGQUIT, {}}};

void ignoreSaving(std::span<SavedDisposition> signals) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (SavedDisposition& saved : signals)
    ::sigaction(saved.signal, &ignore, &saved.atStart);
}

void putBack(std::span<const SavedDisposition> signals) {
  for (const SavedDisposition& saved : signals)
    ::sigaction(saved.signal, &saved.atStart, nullptr);
}

}  // namespace

PosixProcess::PosixProcess(int argc, char** argv, PosixScreen& screen) : screen_(screen) {
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail_ += ' ';
    tail_ += argv[i];
  }
  ignoreSaving(ignoredDuringTheRun);
}

PosixProcess::~PosixProcess() {
  screen_.flush();
  setBreakChecking(true);
  putBack(ignoredDuringTheRun);
}

bool PosixProcess::isConsole(int handle) {
  return ::isatty(handle) == 1;
}

void PosixProcess::writeStandardOutput(std::string_view bytes) {
  screen_.flush();
  writeAll(STDOUT_FILENO, bytes);
}

// Off: SIGINT and SIGQUIT are ignored; on again: the dispositions found are put back, once
// the screen has what the run still had for it, so that Ctrl-C cannot cut off its last move.
void PosixProcess::setBreakChecking(bool on) {
  if (on == breakChecking_) return;
  if (on) {
    screen_.flush();
    putBack(breakSignals);
  } else {
    ignoreSaving(breakSignals);
  }
  breakChecking_ = on;
}

void PosixProcess::flushKeyboard() {
  if (::isatty(STDIN_FILENO)) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

// One byte in raw mode with the signal characters off, so that Ctrl-C and Ctrl-\ are keys
// like any other; a hang-up or termination ends the wait, and the run, once the settings are
// back (posix_terminal.h).
std::uint8_t PosixProcess::readKeyUnechoed() {
  screen_.flush();
  RawMode mode(STDIN_FILENO, RawMode::SignalKeys::areKeys);
  const int key = mode.readByte();
  return key < 0 ? 0 : static_cast<std::uint8_t>(key);
}

void PosixProcess::pause(int milliseconds) {
  sleepFor(std::chrono::milliseconds(milliseconds));
}

}  // namespace quipdex::platform
