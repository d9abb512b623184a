"""A private tmux server with one pane of 25 rows by 80 columns, for the tests that run the
program on a terminal, and the polling they share."""

import errno
import os
import pathlib
import re
import shutil
import subprocess
import time

TMUX = shutil.which("tmux")
ROWS = 25
COLUMNS = 80
QUIET_TIME = 1.0  # seconds a run must go on waiting to count as waiting
# tmux runs pane commands with the user's login shell, which for a service account is often
# nologin: that would end the pane, and the server with it, at once.
ENVIRONMENT = {**os.environ, "SHELL": "/bin/sh"}


def wait_for(probe, what, timeout):
    """Polls probe() until it gives something true; returns it, or fails naming `what`."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(0.02)


class Tmux:
    """A private tmux server with one 80x25 pane; no user configuration is read. Every tmux
    command must end within `timeout` seconds."""

    def __init__(self, directory, timeout):
        self.socket = str(pathlib.Path(directory) / "tmux.sock")
        self.timeout = timeout
        self("-f", "/dev/null", "new-session", "-d", "-x", str(COLUMNS), "-y", str(ROWS),
             "-s", "quipdex", "sleep 1000000")
        self("set-option", "-g", "status", "off")
        self("set-option", "-g", "remain-on-exit", "on")

    def __call__(self, *args):
        done = subprocess.run([TMUX, "-S", self.socket, *args], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=self.timeout, env=ENVIRONMENT)
        if done.returncode != 0:
            raise AssertionError(f"tmux {' '.join(args)} failed: {done.stderr.decode()}")
        return done.stdout.decode("latin-1")

    def kill(self):
        subprocess.run([TMUX, "-S", self.socket, "kill-server"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=self.timeout, env=ENVIRONMENT)

    def screen(self):
        """The pane's rows, without trailing blanks."""
        lines = self("capture-pane", "-p", "-t", "quipdex").split("\n")[:ROWS]
        return [line.rstrip() for line in lines] + [""] * (ROWS - len(lines))

    def cursor(self):
        """The cursor, 1-based (row, column)."""
        x, y = self("display-message", "-p", "-t", "quipdex", "#{cursor_x} #{cursor_y}").split()
        return int(y) + 1, int(x) + 1

    def title(self):
        return self("display-message", "-p", "-t", "quipdex", "#{pane_title}").strip()

    def keys(self, *keys):
        self("send-keys", "-t", "quipdex", *keys)

    def size(self):
        return self("display-message", "-p", "-t", "quipdex", "#{pane_width}x#{pane_height}")


def release(fifo, timeout):
    """Releases a driver script that waits reading the fifo: writes one line once it reads."""
    def opened():
        try:
            return os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        except OSError as error:
            if error.errno != errno.ENXIO:  # no reader yet
                raise
            return None
    fd = wait_for(opened, f"the driver to read {fifo.name}", timeout)
    os.write(fd, b"go\n")
    os.close(fd)


def screen_mismatch(actual, expected):
    """None when every row fits its expected text or pattern; else both screens, shown."""
    def fits(line, want):
        return bool(want.fullmatch(line)) if isinstance(want, re.Pattern) else line == want
    if all(fits(line, want) for line, want in zip(actual, expected)):
        return None
    shown = "\n".join(f"{n:2} |{line}" for n, line in enumerate(actual, start=1))
    wanted = "\n".join(f"{n:2} |{getattr(want, 'pattern', want)}"
                       for n, want in enumerate(expected, start=1))
    return f"the screen after the run:\n{shown}\nexpected:\n{wanted}"


def painted(rows=range(1, ROWS + 1)):
    """A screen with a distinct text on each of the given rows, blank elsewhere."""
    return [f"row {n:02} of the screen before the run" if n in rows else ""
            for n in range(1, ROWS + 1)]


def setup_text(screen, start, number):
    """What a driver prints before a run: the screen's rows, the cursor at `start` (1-based
    row and column), and the pane title "ready <number>"."""
    setup = "\x1b[r\x1b[0m\x1b[H\x1b[2J"
    for row, text in enumerate(screen, start=1):
        if text:
            setup += f"\x1b[{row};1H{text}"
    return setup + f"\x1b[{start[0]};{start[1]}H\x1b]2;ready {number}\x1b\\"


def take_steps(tmux, steps, go, timeout):
    """Takes a case's steps while its run goes on: ("go",) releases the driver through the
    fifo `go`, ("keys", ...) sends keys, ("shows", text) waits for the text on the screen,
    ("waiting",) checks that the run is still going after QUIET_TIME. Then waits for the
    driver's title "ran <status>" and returns it."""
    for done, step in enumerate(steps):
        if step[0] == "go":
            release(go, timeout)
        elif step[0] == "keys":
            tmux.keys(*step[1:])
        elif step[0] == "shows":
            wait_for(lambda: any(step[1] in line for line in tmux.screen()),
                     f"{step[1]!r} on the screen", timeout)
        elif step[0] == "waiting":
            deadline = time.monotonic() + QUIET_TIME
            while time.monotonic() < deadline:
                if tmux.title().startswith("ran"):
                    raise AssertionError(f"the run ended before its key, after the steps "
                                         f"{steps[:done]}")
                time.sleep(0.05)
    return wait_for(lambda: (lambda t: t.startswith("ran") and t)(tmux.title()),
                    "the run to end", timeout)
