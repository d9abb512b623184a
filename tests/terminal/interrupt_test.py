"""Ctrl-C or Ctrl-\\ in the first moment of a run on a terminal, while the program asks the
terminal where its cursor is (with echo and line editing off) and before it ignores those
signals: the run ends by the signal, as any program would, before any file is touched, and
the terminal keeps its settings. A hang-up or termination then ends the run the same way.

At the keystroke wait of an untrapped failure (with echo, line editing and the signal keys
off), a hang-up or termination ends the wait and the run by the signal, and the terminal has
its settings back; SIGINT and SIGQUIT are ignored there as during the whole run, and the wait
goes on to a key.

The terminal is a pseudo-terminal of the test's own that never answers the cursor query, so
the query waits its full time; the signal is sent as soon as the query is seen, or once the
keystroke wait has the terminal."""

import fcntl
import os
import pty
import resource
import select
import signal
import struct
import termios
import time
import unittest

import quipdex_run

TIMEOUT = 10.0  # seconds for the query to be seen and for the run to end
MODES = termios.ECHO | termios.ICANON | termios.ISIG  # the terminal's modes at the start
# Ctrl-C and Ctrl-\, then a hang-up and a termination, as a host sends them.
SIGNALS = (signal.SIGINT, signal.SIGQUIT, signal.SIGHUP, signal.SIGTERM)


def read_until(fd, wanted, deadline):
    seen = b""
    while wanted not in seen:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise AssertionError(f"no {wanted!r} from the program; it wrote {seen!r}")
        seen += os.read(fd, 1024)
    return seen


def wait_for_end(pid, deadline):
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return status
        time.sleep(0.01)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    raise AssertionError("the run did not end")


def start_on_terminal(work, args):
    """Starts the program with the arguments on a fresh terminal of 25 by 80, with the signals
    of the cases at their defaults; gives its process id and the terminal's other side."""
    pid, fd = pty.fork()
    if pid == 0:  # the child: a session with the terminal as its controlling terminal
        try:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            settings = termios.tcgetattr(0)
            settings[3] |= MODES
            termios.tcsetattr(0, termios.TCSANOW, settings)
            for number in SIGNALS:
                signal.signal(number, signal.SIG_DFL)
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            os.chdir(work.path)
            os.execv(quipdex_run.BINARY, [quipdex_run.BINARY, *args])
        finally:
            os._exit(127)
    return pid, fd


class InterruptAtTheStartTest(quipdex_run.QuipdexTestCase):

    def run_interrupted(self, work, number):
        """Runs a request on a fresh terminal and sends the signal at the cursor query; gives
        the wait status and the terminal's local modes afterwards."""
        pid, fd = start_on_terminal(work, ["@N1", "*Q.TXT"])
        try:
            deadline = time.monotonic() + TIMEOUT
            read_until(fd, b"\x1b[6n", deadline)
            os.kill(pid, number)
            status = wait_for_end(pid, deadline)
            return status, termios.tcgetattr(fd)[3]
        finally:
            os.close(fd)

    def test_the_run_ends_by_the_signal_and_the_terminal_keeps_its_settings(self):
        for number in SIGNALS:
            with self.subTest(signal=signal.Signals(number).name):
                work = self.workdir({"Q.TXT": b"A\r\nB\r\n", "N1.OUT": b"old\r\n"})
                status, modes = self.run_interrupted(work, number)
                self.assertTrue(os.WIFSIGNALED(status), f"wait status {status:#x}")
                self.assertEqual(os.WTERMSIG(status), number)
                self.assertEqual(modes & MODES, MODES, "echo, line editing and signal keys")
                # Nothing touched: the old reply stays, no position file, no log.
                self.assertEqual(work.names(), ["N1.OUT", "Q.TXT"])
                self.assertEqual(work.read("N1.OUT"), b"old\r\n")


PROMPT = b"Hit any key to return to system"


class SignalAtTheKeystrokeWaitTest(quipdex_run.QuipdexTestCase):

    def run_waiting(self, work, number, then_key):
        """Runs a request that fails untrapped (a reply name of nine characters) on a fresh
        terminal, sends the signal once the keystroke wait has the terminal, then a key when
        asked; gives the wait status and the terminal's local modes afterwards."""
        pid, fd = start_on_terminal(work, ["@ABCDEFGHI", "*Q.TXT"])
        try:
            deadline = time.monotonic() + TIMEOUT
            read_until(fd, PROMPT, deadline)
            # The wait has the terminal once line editing is off.
            while termios.tcgetattr(fd)[3] & termios.ICANON:
                if time.monotonic() > deadline:
                    raise AssertionError("the keystroke wait never took the terminal")
                time.sleep(0.01)
            os.kill(pid, number)
            if then_key:
                time.sleep(0.2)  # long enough for the signal to have ended a wait it ends
                self.assertIsNone(os.waitid(os.P_PID, pid, os.WEXITED | os.WNOHANG | os.WNOWAIT),
                                  "the signal ended the wait")
                os.write(fd, b"q")
            status = wait_for_end(pid, deadline)
            return status, termios.tcgetattr(fd)[3]
        finally:
            os.close(fd)

    def test_a_hang_up_or_termination_ends_the_wait_and_the_run_with_the_settings_back(self):
        for number in (signal.SIGHUP, signal.SIGTERM):
            with self.subTest(signal=signal.Signals(number).name):
                work = self.workdir({"Q.TXT": b"A\r\nB\r\n", "QUIPDEX.LIN": b"2\r\n"})
                status, modes = self.run_waiting(work, number, then_key=False)
                self.assertTrue(os.WIFSIGNALED(status), f"wait status {status:#x}")
                self.assertEqual(os.WTERMSIG(status), number)
                self.assertEqual(modes & MODES, MODES, "echo, line editing and signal keys")
                self.assertEqual(work.names(), ["Q.TXT", "QUIPDEX.LIN"])
                self.assertEqual(work.read("QUIPDEX.LIN"), b"2\r\n")

    def test_interrupt_and_quit_are_ignored_and_a_key_ends_the_wait(self):
        for number in (signal.SIGINT, signal.SIGQUIT):
            with self.subTest(signal=signal.Signals(number).name):
                work = self.workdir({"Q.TXT": b"A\r\nB\r\n", "QUIPDEX.LIN": b"2\r\n"})
                status, modes = self.run_waiting(work, number, then_key=True)
                self.assertTrue(os.WIFEXITED(status), f"wait status {status:#x}")
                self.assertEqual(os.WEXITSTATUS(status), 255)
                self.assertEqual(modes & MODES, MODES, "echo, line editing and signal keys")


if __name__ == "__main__":
    unittest.main(verbosity=2)
