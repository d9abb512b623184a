#!/usr/bin/env python3
"""Quipdex on a real terminal.

Each case runs the program inside tmux, in a detached session of 80 columns by 25 rows (or
the smaller window a case names) on a private server, started from a small sh driver in a
temporary working directory. The driver paints the screen and places the cursor, waits for
the go, runs the program and records the terminal settings before and after. Results are read
back from tmux: the screen with capture-pane, the cursor with display, the bytes the program
sent with pipe-pane.

The driver announces each stage by setting the pane title (an OSC 2 sequence changes neither
the screen nor the cursor): when tmux shows the new title it has processed every byte the
program wrote before it, so the screen has settled.

The last cases run the program under a pseudo-terminal whose other side is the test itself:
it never answers the cursor-position request, or answers it among typed keys. They need no
tmux but run with the rest.
"""

import dataclasses
import fcntl
import os
import pathlib
import re
import select
import shlex
import struct
import subprocess
import sys
import tempfile
import termios
import time
import typing
import unittest

from tmux_pane import COLUMNS, ROWS, TMUX, painted  # noqa: E402
import tmux_pane  # noqa: E402
if TMUX is None:
    print("tmux is not installed: the terminal tests need it; skipped")
    sys.exit(77)

from quipdex_run import BINARY, Workdir  # noqa: E402

TIMEOUT = 5.0       # seconds to wait for anything the terminal or the program should do

SAYINGS = b"one\r\ntwo\r\nthree\r\n"
DASHES = b"-" * 66

DRIVER = r"""
# One case in the pane: paint the screen, wait for the go, run the program, report.
case=$1
shift
# Ctrl-C and Ctrl-\ must not end the driver, yet the program must start with SIGINT and
# SIGQUIT at their defaults.
trap ':' INT QUIT
cd "$case/work" || exit 1
stty -g > "$case/stty-before"
cat "$case/setup"
read go < "$case/go"
"$@"
status=$?
stty -g > "$case/stty-after"
printf '\033]2;ran %s\033\\' "$status"
read go < "$case/control"
sleep 60
printf '\033]2;control %s\033\\' "$?"
exec sleep 1000000
"""



def wait_for(probe, what, timeout=TIMEOUT):
    return tmux_pane.wait_for(probe, what, timeout)


# ---- The screen before a run ---------------------------------------------------------------



def scrolled(screen):
    """The screen after its text window (rows 1 to 24) scrolled up by one line."""
    return screen[1:ROWS - 1] + ["", screen[ROWS - 1]]


def only(lines):
    """A blank screen but for the given 1-based rows."""
    screen = [""] * ROWS
    for row, text in lines.items():
        screen[row - 1] = text
    return screen


UNTRAPPED_REPORT = re.compile(
    r"Bad file name in line No line number in module QUIPDEX  at address [0-9A-F]{4}:[0-9A-F]{4}")
PROMPT = "Hit any key to return to system"


# ---- The cases -------------------------------------------------------------------------------

@dataclasses.dataclass
class Case:
    name: str
    args: list
    start: tuple                 # the cursor before the run, 1-based (row, column)
    screen_after: list           # one entry per row: a text, or a pattern for the whole row
    cursor_after: tuple
    status: int
    bells: int = 0               # bell bytes the run must send
    screen_before: list = dataclasses.field(default_factory=painted)
    files_before: dict = dataclasses.field(
        default_factory=lambda: {"Q.TXT": SAYINGS, "QUIPDEX.LIN": b"2\r\n"})
    files_after: dict = dataclasses.field(default_factory=dict)  # None: must not exist
    # What the test does during the run, in order: ("go",) starts the program, ("keys", ...)
    # types, ("shows", text) waits for the text on the screen, ("waiting",) checks that the run
    # has not ended for a while.
    steps: list = dataclasses.field(default_factory=lambda: [("go",)])
    interrupt_afterwards: bool = False   # Ctrl-C ends a foreground command after the run
    window: tuple = (ROWS, COLUMNS)      # the pane's rows and columns during the case


MISSING_53_FILES = {"N1.OUT": None, "QUIPDEX.LIN": b"2\r\n",
                    "ERROR.LOG": b"*** Quipdex *** Execution error # 53\r\n\r\n\r\n"
                                 b"Last file opened Q.TXT\r\n" + DASHES + b"\r\n"}

CASES = [
    Case("delivery from row 10, column 7: the screen unchanged, the cursor back",
         ["@N1", "*Q.TXT"], start=(10, 7),
         screen_after=painted(), cursor_after=(10, 7), status=0,
         files_after={"N1.OUT": b"two\r\n", "QUIPDEX.LIN": b"3\r\n", "ERROR.LOG": None}),
    Case("delivery from row 24: the cursor ends on row 25 in its column, nothing scrolled",
         ["@N1", "*Q.TXT"], start=(24, 33),
         screen_after=painted(), cursor_after=(25, 33), status=0,
         files_after={"N1.OUT": b"two\r\n"}),
    Case("delivery from row 25: rows 1 to 24 scroll up by one, row 25 stays",
         ["@N1", "*Q.TXT"], start=(25, 12),
         screen_after=scrolled(painted()), cursor_after=(25, 12), status=0,
         files_after={"N1.OUT": b"two\r\n"}),
    Case("missing saying file from row 10, column 5: the report alone on row 23, the bell",
         ["@N1", "*Q.TXT"], start=(10, 5),
         files_before={"N1.OUT": b"old\r\n", "QUIPDEX.LIN": b"2\r\n"},
         screen_after=only({23: "Quipdex Execution Error # 53  File NOT found"}),
         cursor_after=(10, 5), status=0, bells=1, files_after=MISSING_53_FILES),
]

# A window smaller than the PC's screen shows the top left of a screen of 25 rows by 80
# columns: a report below or beside it is not seen, and no size turns a delivery or a trapped
# failure into anything else.
CASES += [
    Case("window of 20 rows, missing saying file: the screen cleared, the report below the "
         "window, logged", ["@N1", "*Q.TXT"], start=(10, 5), window=(20, COLUMNS),
         files_before={"N1.OUT": b"old\r\n", "QUIPDEX.LIN": b"2\r\n"},
         screen_before=painted(range(1, 21)), screen_after=only({}),
         cursor_after=(10, 5), status=0, bells=1, files_after=MISSING_53_FILES),
    # The report is written on row 24, below the window, and its line end scrolls it up
    # into the window's last row.
    Case("window of 23 rows, missing saying file: the report scrolled up into the window's "
         "last row, logged", ["@N1", "*Q.TXT"], start=(10, 5), window=(23, COLUMNS),
         files_before={"N1.OUT": b"old\r\n", "QUIPDEX.LIN": b"2\r\n"},
         screen_before=painted(range(1, 24)),
         screen_after=only({23: "Quipdex Execution Error # 53  File NOT found"}),
         cursor_after=(10, 5), status=0, bells=1, files_after=MISSING_53_FILES),
    Case("window of 20 rows, delivery from its last row: nothing scrolls",
         ["@N1", "*Q.TXT"], start=(20, 12), window=(20, COLUMNS),
         screen_before=painted(range(1, 21)), screen_after=painted(range(1, 21)),
         cursor_after=(20, 12), status=0,
         files_after={"N1.OUT": b"two\r\n", "QUIPDEX.LIN": b"3\r\n", "ERROR.LOG": None}),
    Case("window of 1 row, delivery: the row and the cursor unchanged",
         ["@N1", "*Q.TXT"], start=(1, 7), window=(1, COLUMNS),
         screen_before=painted(range(1, 2)), screen_after=painted(range(1, 2)),
         cursor_after=(1, 7), status=0,
         files_after={"N1.OUT": b"two\r\n", "QUIPDEX.LIN": b"3\r\n", "ERROR.LOG": None}),
    Case("window of 1 row, missing saying file: the row cleared, the report below it, logged",
         ["@N1", "*Q.TXT"], start=(1, 5), window=(1, COLUMNS),
         files_before={"N1.OUT": b"old\r\n", "QUIPDEX.LIN": b"2\r\n"},
         screen_before=painted(range(1, 2)), screen_after=only({}),
         cursor_after=(1, 5), status=0, bells=1, files_after=MISSING_53_FILES),
    Case("window of 40 columns, missing saying file: the report on row 23 up to the window's "
         "edge, logged", ["@N1", "*Q.TXT"], start=(10, 5), window=(ROWS, 40),
         files_before={"N1.OUT": b"old\r\n", "QUIPDEX.LIN": b"2\r\n"},
         screen_after=only({23: "Quipdex Execution Error # 53  File NOT f"}),
         cursor_after=(10, 5), status=0, bells=1, files_after=MISSING_53_FILES),
]


def untrapped(name, steps):
    """A reply-file name of nine characters: the untrapped report, the prompt and the wait."""
    return Case(name, ["@ABCDEFGHI", "*Q.TXT"], start=(5, 1), screen_before=painted(range(1, 5)),
                screen_after=painted(range(1, 5))[:5] + [UNTRAPPED_REPORT, "", PROMPT]
                + [""] * (ROWS - 8),
                cursor_after=(9, 1), status=255,
                files_after={"ERROR.LOG": None, "QUIPDEX.LIN": b"2\r\n"},
                steps=steps, interrupt_afterwards=True)


CASES += [
    # Spaces as the early keys: the terminal echoes type-ahead, and a blank leaves no mark on
    # the screen.
    untrapped("untrapped failure: the report, the prompt, a wait that only a later key ends",
              [("keys", "Space"),          # typed before the program starts
               ("go",),
               ("keys", "Space"),          # typed while the program starts
               ("shows", PROMPT),
               ("waiting",),
               ("keys", "q")]),
    # The wait reads with the signal characters off: Ctrl-C and Ctrl-\ are keys like any other.
    *(untrapped(f"untrapped failure: {key} ends the wait as a key",
                [("go",), ("shows", PROMPT), ("waiting",), ("keys", key)])
      for key in ("C-c", "C-\\")),
]


class TerminalTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="quipdex-tty-")
        cls.addClassCleanup(cls.scratch.cleanup)
        cls.root = pathlib.Path(cls.scratch.name)
        (cls.root / "driver.sh").write_text(DRIVER)
        cls.tmux = tmux_pane.Tmux(cls.root, TIMEOUT)
        cls.addClassCleanup(cls.tmux.kill)
        assert cls.tmux.size().strip() == f"{COLUMNS}x{ROWS}", cls.tmux.size()

    def test_runs_on_the_terminal(self):
        for number, case in enumerate(CASES):
            with self.subTest(case.name):
                self.run_case(number, case)

    def run_case(self, number, case):
        tmux = self.tmux
        folder = self.root / f"case{number}"
        work = folder / "work"
        work.mkdir(parents=True)
        for name, data in case.files_before.items():
            (work / name).write_bytes(data)
        for fifo in ("go", "control"):
            os.mkfifo(folder / fifo)
        output = folder / "output"

        (folder / "setup").write_text(tmux_pane.setup_text(case.screen_before, case.start, number))

        rows, columns = case.window
        tmux("resize-window", "-t", "quipdex", "-x", str(columns), "-y", str(rows))
        self.assertEqual(tmux.size().strip(), f"{columns}x{rows}", "the window")
        command = " ".join(shlex.quote(str(part)) for part in
                           ["exec", "sh", self.root / "driver.sh", folder, BINARY, *case.args])
        tmux("respawn-pane", "-k", "-t", "quipdex", command)
        wait_for(lambda: tmux.title() == f"ready {number}", "the screen to be painted")
        self.assertEqual(tmux.screen(), case.screen_before, "the screen before the run")
        self.assertEqual(tmux.cursor(), case.start, "the cursor before the run")
        tmux("pipe-pane", "-t", "quipdex", f"cat > {shlex.quote(str(output))}")
        wait_for(lambda: output.exists(), "pipe-pane to start")

        title = tmux_pane.take_steps(tmux, case.steps, folder / "go", TIMEOUT)
        self.assertEqual(title, f"ran {case.status}", "exit status")
        self.assertScreen(tmux.screen(), case.screen_after)
        self.assertEqual(tmux.cursor(), case.cursor_after, "the cursor after the run")
        self.assertEqual((folder / "stty-after").read_text(), (folder / "stty-before").read_text(),
                         "the terminal settings after the run")

        marker = b"\x1b]2;ran"
        sent = wait_for(lambda: (lambda b: marker in b and b)(output.read_bytes()),
                        "the program's bytes through pipe-pane")
        sent = sent[:sent.index(marker)]
        self.assertEqual(sent.count(b"\x07"), case.bells, f"bell bytes among {sent!r}")
        tmux("pipe-pane", "-t", "quipdex")

        for name, data in case.files_after.items():
            path = work / name
            self.assertEqual(path.read_bytes() if path.exists() else None, data, name)

        if case.interrupt_afterwards:
            # After the run, Ctrl-C reaches the foreground again and ends a command there.
            tmux_pane.release(folder / "control", TIMEOUT)
            driver = int(tmux("display-message", "-p", "-t", "quipdex", "#{pane_pid}"))
            wait_for(lambda: child_named(driver, "sleep"), "the control command to start")
            tmux.keys("C-c")
            wait_for(lambda: tmux.title().startswith("control"), "Ctrl-C to end the command")
            self.assertEqual(tmux.title(), "control 130")

    def assertScreen(self, actual, expected):
        mismatch = tmux_pane.screen_mismatch(actual, expected)
        if mismatch:
            self.fail(mismatch)


def child_named(parent, name):
    """Whether a child of the process is running the named command."""
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            # A command name is bytes, cut to 15 of them: it may be no whole UTF-8 text.
            stat = (entry / "stat").read_text(errors="replace")
        except OSError:
            continue
        command = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        if ppid == parent and command == name:
            return True
    return False


@dataclasses.dataclass
class PtyCase:
    name: str
    answer: typing.Optional[bytes]   # what the terminal sends back to the report request
    sent: list                       # byte strings the program must send
    not_sent: list                   # byte strings it must not send
    left_for_shell: typing.Optional[bytes] = None  # input still waiting after the run
    window: tuple = (ROWS, COLUMNS)  # the terminal's rows and columns
    saying_file: bool = True         # False: the run fails, trapped


PTY_CASES = [
    PtyCase("a terminal that never answers: the cursor is left where it is",
            answer=None, sent=[], not_sent=[b"\x1b[1;1H", b"\x1b[H"]),
    # Row 25: the run scrolls the text window, which shows that the answer was understood.
    PtyCase("keys typed at once after the answer stay for the shell",
            answer=b"\x1b[25;3Rls\r", sent=[b"\x1b[1;24r", b"\x1b[25;3H"], not_sent=[],
            left_for_shell=b"ls\n"),
    PtyCase("keys typed before the answer do not hide it",
            answer=b"ab\x1b[A\x1b[25;3R", sent=[b"\x1b[1;24r", b"\x1b[25;3H"], not_sent=[]),
    # The report's line end on row 24, below the window, scrolls the window's rows only.
    PtyCase("a window of 20 rows by 40 columns: a trapped failure scrolls no row outside it",
            answer=b"\x1b[10;5R", sent=[b"\x1b[1;20r"], not_sent=[b"\x1b[1;24r"],
            window=(20, 40), saying_file=False),
]


class PtyTerminalTest(unittest.TestCase):
    """Runs under a pseudo-terminal whose other side is this test: it answers the program's
    cursor-position request as a case says, or never."""

    def test_cursor_report_answers(self):
        for case in PTY_CASES:
            with self.subTest(case.name):
                self.run_case(case)

    def run_case(self, case):
        work = Workdir()
        self.addCleanup(work.cleanup)
        if case.saying_file:
            work.write("Q.TXT", SAYINGS)
        work.write("QUIPDEX.LIN", b"2\r\n")
        rows, columns = case.window

        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        settings_before = termios.tcgetattr(slave)

        def take_terminal():  # the pty becomes the controlling terminal of the new session
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        started = time.monotonic()
        program = subprocess.Popen([BINARY, "@N1", "*Q.TXT"], cwd=work.path, stdin=slave,
                                   stdout=slave, stderr=subprocess.PIPE, start_new_session=True,
                                   preexec_fn=take_terminal)
        written = b""
        answered = False
        while True:
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                written += os.read(master, 4096)
                if case.answer is not None and not answered and b"\x1b[6n" in written:
                    os.write(master, case.answer)
                    answered = True
            elif program.poll() is not None:
                break
            elif time.monotonic() - started > TIMEOUT:
                program.kill()
                self.fail(f"the run did not end; it wrote {written!r}")
        elapsed = time.monotonic() - started

        self.assertEqual(program.returncode, 0)
        self.assertEqual(program.stderr.read(), b"")
        program.stderr.close()
        self.assertIn(b"\x1b[6n", written, "the position report was never asked for")
        self.assertLess(elapsed, 1.0, "the report request must not hold up a run")
        for sequence in case.sent:
            self.assertIn(sequence, written)
        for sequence in case.not_sent:
            self.assertNotIn(sequence, written)
        # Every cursor position and scroll region lies inside the window: a terminal either
        # clamps one outside or ignores it, and neither is what the program meant.
        for first, second, final in re.findall(rb"\x1b\[(\d+);(\d+)([Hr])", written):
            inside = int(first) <= rows and int(second) <= (columns if final == b"H" else rows)
            self.assertTrue(inside, f"outside the window: {first + b';' + second + final!r}")
        if case.saying_file:
            self.assertEqual(work.read("N1.OUT"), b"two\r\n")
        else:
            entry = b"*** Quipdex *** Execution error # 53\r\n"
            self.assertTrue(work.read("ERROR.LOG").startswith(entry), "the trapped failure's log")
        self.assertEqual(termios.tcgetattr(slave), settings_before, "the terminal settings")
        if case.left_for_shell is not None:
            waiting = select.select([slave], [], [], 0)[0]
            self.assertEqual(os.read(slave, 100) if waiting else b"", case.left_for_shell,
                             "input typed during the run")


if __name__ == "__main__":
    unittest.main(verbosity=2)
