#!/usr/bin/env python3
"""quipdex.exe on a console: wine's console in a tmux pane.

Each case runs the program under wine inside tmux, in a detached pane of 80 columns by 25
rows (or the smaller window a case names) on a private server, from a small sh driver in a
temporary working directory: the driver paints the screen and places the cursor, waits for
the go, runs the program and reports its exit status in the pane title (an OSC 2 sequence,
which changes neither screen nor cursor).
Wine's console draws on the pane's terminal what the program does with the console calls; the
screen is read back with capture-pane.

What wine's console cannot show as a Windows console would:
- where the terminal's cursor stood: it takes it to be at the top left when it starts, and it
  draws a change of the screen from there. So the runs that change the screen start with the
  cursor at the top left; where a run leaves the cursor is not checked.
- the bell: it logs a beep on its fixme channel, on standard error, instead of passing the
  bell on to the terminal. So the runs have that channel on, and the bells that reached the
  console are counted there; with standard output redirected the bell is the byte 07h there.
- Ctrl-C as a key record: it leaves the terminal's signal characters on, so Ctrl-C arrives
  as a Ctrl-C event instead; the keystroke wait ends on it all the same.
- Ctrl-Break: a terminal has no key for it, and wine sends no console event to a process
  group of its own (GenerateConsoleCtrlEvent fails there). The program takes both events in
  one handler; the runs here are met by Ctrl-C.
"""

import collections
import dataclasses
import os
import pathlib
import platform
import random
import re
import shlex
import sys
import tempfile
import time
import types
import unittest

from tmux_pane import COLUMNS, ROWS, TMUX, painted  # noqa: E402
import tmux_pane  # noqa: E402
if TMUX is None:
    print("tmux is not installed: the console tests need it; skipped")
    sys.exit(77)

import quipdex_run  # noqa: E402
import windows_support  # noqa: E402
from expected_output import log_entry, trapped_stdout, untrapped_pattern  # noqa: E402

TIMEOUT = 10.0      # seconds to wait for anything the terminal or the program should do
RANDOM_MOMENTS = 30  # runs that Ctrl-C meets at a random moment

SAYINGS = b"one\r\ntwo\r\nthree\r\n"
WINE = os.environ.get("QUIPDEX_WINE", "wine")
BEEP = re.compile(rb"^[0-9a-f]+:fixme:console:write_console beep$")
WINE_CONSOLE_LINE = re.compile(rb"^[0-9a-f]+:fixme:console:")

DRIVER = r"""
case=$1
shift
# Ctrl-C must not end the driver, yet the program must start with it at its default.
trap ':' INT
cd "$case/work" || exit 1
cat "$case/setup"
read go < "$case/go"
if [ -e "$case/redirect" ]; then
  # Standard error stays on the terminal: with neither output on it, wine draws no console.
  "$@" > "$case/stdout"
else
  "$@" 2> "$case/stderr"
fi
status=$?
printf '\033]2;ran %s\033\\' "$status"
exec sleep 1000000
"""



def wait_for(probe, what, timeout=TIMEOUT):
    return tmux_pane.wait_for(probe, what, timeout)





def only(lines):
    """A blank screen but for the given 1-based rows."""
    screen = [""] * ROWS
    for row, text in lines.items():
        screen[row - 1] = text
    return screen


REPORT_53 = "Quipdex Execution Error # 53  File NOT found"
UNTRAPPED = re.compile(
    r"Bad file name in line No line number in module QUIPDEX  at address [0-9A-F]{4}:[0-9A-F]{4}")
PROMPT = "Hit any key to return to system"


@dataclasses.dataclass
class Case:
    name: str
    args: list
    start: tuple                 # the cursor before the run, 1-based (row, column)
    screen_after: list           # one entry per row: a text, or a pattern for the whole row
    status: int
    beeps: int = 0               # bells that reach the console
    redirected: bytes = None     # standard output goes to a file, which then holds this
    screen_before: list = dataclasses.field(default_factory=painted)
    files_before: dict = dataclasses.field(
        default_factory=lambda: {"Q.TXT": SAYINGS, "QUIPDEX.LIN": b"2\r\n",
                                 "N1.OUT": b"old\r\n"})
    files_after: dict = dataclasses.field(default_factory=dict)  # None: must not exist
    # ("go",) starts the program, ("keys", ...) types, ("shows", text) waits for the text
    # on the screen, ("waiting",) checks that the run has not ended for a while.
    steps: list = dataclasses.field(default_factory=lambda: [("go",)])
    window: tuple = (ROWS, COLUMNS)  # the pane's rows and columns during the case


TRAPPED_53_FILES = {"N1.OUT": None, "QUIPDEX.LIN": b"2\r\n", "ERROR.LOG": log_entry(53, "Q.TXT")}

CASES = [
    Case("delivery: nothing on the screen changes", ["@N1", "*Q.TXT"], start=(10, 7),
         screen_after=painted(), status=0,
         files_after={"N1.OUT": b"two\r\n", "QUIPDEX.LIN": b"3\r\n", "ERROR.LOG": None}),
    Case("missing saying file: the screen cleared, the report alone on the row above the last "
         "(written on row 24, scrolled up by its line end), one bell", ["@N1", "*Q.TXT"],
         start=(1, 1), files_before={"N1.OUT": b"old\r\n", "QUIPDEX.LIN": b"2\r\n"},
         screen_after=only({23: REPORT_53}), status=0, beeps=1, files_after=TRAPPED_53_FILES),
    Case("missing saying file, standard output redirected: the screen cleared and left blank, "
         "the report and the bell byte in the file", ["@N1", "*Q.TXT"], start=(1, 1),
         files_before={"N1.OUT": b"old\r\n", "QUIPDEX.LIN": b"2\r\n"},
         screen_after=only({}), status=0, redirected=trapped_stdout(53),
         files_after=TRAPPED_53_FILES),
    Case("reply named CON: refused as access denied, the saying never reaches the console",
         ["@CON", "*Q.TXT"], start=(1, 1),
         screen_after=only({23: "Quipdex Execution Error # 75  Path/File access error"}),
         status=0, beeps=1,
         files_after={"QUIPDEX.LIN": b"3\r\n", "N1.OUT": b"old\r\n", "CON.OUT": None,
                      "ERROR.LOG": log_entry(75, "CON.OUT")}),
    # A console window smaller than the PC's screen shows the top left of a screen of 25 rows
    # by 80 columns: a report below or beside it is not seen, and no size turns a delivery or
    # a trapped failure into anything else.
    Case("window of 20 rows, missing saying file: the screen cleared, the report below the "
         "window, logged", ["@N1", "*Q.TXT"], start=(1, 1), window=(20, COLUMNS),
         files_before={"N1.OUT": b"old\r\n", "QUIPDEX.LIN": b"2\r\n"},
         screen_before=painted(range(1, 21)), screen_after=only({}), status=0, beeps=1,
         files_after=TRAPPED_53_FILES),
    # Written on row 24, below the window, and scrolled up into its last row by its line end.
    Case("window of 23 rows, missing saying file: the report scrolled up into the window's "
         "last row, logged", ["@N1", "*Q.TXT"], start=(1, 1), window=(23, COLUMNS),
         files_before={"N1.OUT": b"old\r\n", "QUIPDEX.LIN": b"2\r\n"},
         screen_before=painted(range(1, 24)), screen_after=only({23: REPORT_53}), status=0,
         beeps=1, files_after=TRAPPED_53_FILES),
    Case("window of 1 row, delivery: nothing on the screen changes", ["@N1", "*Q.TXT"],
         start=(1, 7), window=(1, COLUMNS), screen_before=painted(range(1, 2)),
         screen_after=painted(range(1, 2)), status=0,
         files_after={"N1.OUT": b"two\r\n", "QUIPDEX.LIN": b"3\r\n", "ERROR.LOG": None}),
    Case("window of 1 row, missing saying file: the row cleared, the report below it, logged",
         ["@N1", "*Q.TXT"], start=(1, 1), window=(1, COLUMNS),
         files_before={"N1.OUT": b"old\r\n", "QUIPDEX.LIN": b"2\r\n"},
         screen_before=painted(range(1, 2)), screen_after=only({}), status=0, beeps=1,
         files_after=TRAPPED_53_FILES),
    Case("window of 10 rows by 40 columns, missing saying file: the screen cleared, the report "
         "below the window, logged", ["@N1", "*Q.TXT"], start=(1, 1), window=(10, 40),
         files_before={"N1.OUT": b"old\r\n", "QUIPDEX.LIN": b"2\r\n"},
         screen_before=painted(range(1, 11)), screen_after=only({}), status=0, beeps=1,
         files_after=TRAPPED_53_FILES),
    Case("window of 40 columns, missing saying file: the report on row 23 up to the window's "
         "edge, logged", ["@N1", "*Q.TXT"], start=(1, 1), window=(ROWS, 40),
         files_before={"N1.OUT": b"old\r\n", "QUIPDEX.LIN": b"2\r\n"},
         screen_after=only({23: REPORT_53[:40]}), status=0, beeps=1,
         files_after=TRAPPED_53_FILES),
    Case("untrapped failure: the report where the cursor stands, the prompt, a wait that a key "
         "ends", ["@ABCDEFGHI", "*Q.TXT"], start=(5, 1), screen_before=painted(range(1, 5)),
         screen_after=painted(range(1, 5))[:5] + [UNTRAPPED, "", PROMPT] + [""] * (ROWS - 8),
         status=255, files_after={"N1.OUT": b"old\r\n", "ERROR.LOG": None},
         steps=[("go",), ("shows", PROMPT), ("waiting",), ("keys", "q")]),
    Case("untrapped failure: Ctrl-C ends the wait as any key does, and the run ends in order",
         ["@ABCDEFGHI", "*Q.TXT"], start=(5, 1), screen_before=painted(range(1, 5)),
         screen_after=painted(range(1, 5))[:5] + [UNTRAPPED, "", PROMPT] + [""] * (ROWS - 8),
         status=255, files_after={"N1.OUT": b"old\r\n", "ERROR.LOG": None},
         steps=[("go",), ("shows", PROMPT), ("waiting",), ("keys", "C-c")]),
    Case("untrapped failure, standard output redirected: no prompt and no wait",
         ["@ABCDEFGHI", "*Q.TXT"], start=(5, 1), screen_before=painted(range(1, 5)),
         screen_after=painted(range(1, 5)), status=255,
         redirected=untrapped_pattern("Bad file name"),
         files_after={"N1.OUT": b"old\r\n", "ERROR.LOG": None}),
]


class ConsoleTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="quipdex-con-")
        cls.addClassCleanup(cls.scratch.cleanup)
        cls.root = pathlib.Path(cls.scratch.name)
        (cls.root / "driver.sh").write_text(DRIVER)
        cls.tmux = tmux_pane.Tmux(cls.root, TIMEOUT)
        cls.addClassCleanup(cls.tmux.kill)

    def test_runs_on_the_console(self):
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
        os.mkfifo(folder / "go")
        if case.redirected is not None:
            (folder / "redirect").touch()

        (folder / "setup").write_text(tmux_pane.setup_text(case.screen_before, case.start, number))

        rows, columns = case.window
        tmux("resize-window", "-t", "quipdex", "-x", str(columns), "-y", str(rows))
        self.assertEqual(tmux.size().strip(), f"{columns}x{rows}", "the window")
        # Unrandomised, as the build's emulator runs wine.
        program = ["setarch", platform.machine(), "-R", "env", "WINEDEBUG=-all,fixme+console",
                   WINE, quipdex_run.BINARY, *case.args]
        command = " ".join(shlex.quote(str(part)) for part in
                           ["exec", "sh", self.root / "driver.sh", folder, *program])
        tmux("respawn-pane", "-k", "-t", "quipdex", command)
        wait_for(lambda: tmux.title() == f"ready {number}", "the screen to be painted")
        self.assertEqual(tmux.screen(), case.screen_before, "the screen before the run")

        title = tmux_pane.take_steps(tmux, case.steps, folder / "go", TIMEOUT)
        self.assertEqual(title, f"ran {case.status}", "exit status")
        self.assertScreen(tmux.screen(), case.screen_after)

        # Nothing but wine's console messages on standard error; its beeps are the bells. (With
        # standard output redirected, standard error is the terminal, where anything written
        # would have shown on the screen.)
        if case.redirected is None:
            stderr = (folder / "stderr").read_bytes().splitlines()
            self.assertEqual([line for line in stderr if not WINE_CONSOLE_LINE.match(line)], [])
            self.assertEqual(sum(1 for line in stderr if BEEP.match(line)), case.beeps, "bells")
        else:
            self.assertEqual(case.beeps, 0)
            output = (folder / "stdout").read_bytes()
            if isinstance(case.redirected, bytes):
                self.assertEqual(output, case.redirected)
            else:
                self.assertIsNotNone(case.redirected.fullmatch(output), output)
        for name, data in case.files_after.items():
            path = work / name
            self.assertEqual(path.read_bytes() if path.exists() else None, data, name)

    def assertScreen(self, actual, expected):
        mismatch = tmux_pane.screen_mismatch(actual, expected)
        if mismatch:
            self.fail(mismatch)


class CtrlCTest(unittest.TestCase):
    """Ctrl-C typed on the console while a run goes on. From the moment the program has set its
    handler, before it touches any file, to the end of the run it is ignored; one that comes
    before that ends the program before any file is touched. So every run ends either in order
    or with its files as they were, never between two steps."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="quipdex-ctrl-c-")
        cls.addClassCleanup(cls.scratch.cleanup)
        cls.root = pathlib.Path(cls.scratch.name)
        (cls.root / "driver.sh").write_text(DRIVER)
        cls.tmux = tmux_pane.Tmux(cls.root, TIMEOUT)
        cls.addClassCleanup(cls.tmux.kill)
        cls.cases = 0

    def start(self, files, args=("@N1", "*Q.TXT")):
        """A work directory holding `files`, and a run in it that waits for the go; gives the
        directory and the go's fifo."""
        number = CtrlCTest.cases
        CtrlCTest.cases += 1
        folder = self.root / f"case{number}"
        work = folder / "work"
        work.mkdir(parents=True)
        for name, data in files.items():
            (work / name).write_bytes(data)
        os.mkfifo(folder / "go")
        (folder / "setup").write_text(tmux_pane.setup_text(painted(()), (1, 1), number))
        # Unrandomised, as the build's emulator runs wine.
        program = ["setarch", platform.machine(), "-R", "env", "WINEDEBUG=-all", WINE,
                   quipdex_run.BINARY, *args]
        command = " ".join(shlex.quote(str(part)) for part in
                           ["exec", "sh", self.root / "driver.sh", folder, *program])
        self.tmux("respawn-pane", "-k", "-t", "quipdex", command)
        wait_for(lambda: self.tmux.title() == f"ready {number}", "the driver to be ready")
        return work, folder / "go"

    def ended(self):
        title = wait_for(lambda: (lambda t: t.startswith("ran") and t)(self.tmux.title()),
                         "the run to end")
        return int(title.split()[1])

    def test_ignored_while_the_run_waits_on_a_held_file(self):
        # The saying file is locked by another process: after it has deleted the old reply,
        # the run tries the read again for a while before it reports error 70. Ctrl-C comes
        # in that while.
        work, go = self.start({"Q.TXT": SAYINGS, "QUIPDEX.LIN": b"2\r\n", "N1.OUT": b"old\r\n"})
        windows_support.hold(self, types.SimpleNamespace(path=work), "Q.TXT", "lock")
        tmux_pane.release(go, TIMEOUT)
        wait_for(lambda: not (work / "N1.OUT").exists(), "the old reply's deletion")
        self.tmux.keys("C-c")
        self.assertEqual(self.ended(), 0)
        self.assertEqual({p.name: p.read_bytes() for p in work.iterdir()},
                         {"Q.TXT": SAYINGS, "QUIPDEX.LIN": b"2\r\n",
                          "ERROR.LOG": log_entry(70, "Q.TXT")})

    def test_at_any_moment_the_run_ends_in_order_or_before_it_began(self):
        before = {"Q.TXT": SAYINGS, "QUIPDEX.LIN": b"2\r\n", "N1.OUT": b"old\r\n"}
        delivered = {"Q.TXT": SAYINGS, "QUIPDEX.LIN": b"3\r\n", "N1.OUT": b"two\r\n"}
        outcomes = collections.Counter()
        rng = random.Random(2028)
        for _ in range(RANDOM_MOMENTS):
            delay = rng.uniform(0, 0.15)
            work, go = self.start(before)
            tmux_pane.release(go, TIMEOUT)
            time.sleep(delay)
            self.tmux.keys("C-c")
            # A Ctrl-C after the last step may still end the process before its exit: the files
            # tell how far the run came, not the status.
            status = self.ended()
            after = {p.name: p.read_bytes() for p in work.iterdir()}
            if after == delivered:
                outcomes["in order"] += 1
            elif after == before:
                outcomes["before it began"] += 1
            else:
                self.fail(f"Ctrl-C {delay * 1000:.0f} ms after the start left status {status} "
                          f"and the files {after}")
        print(f"\nCtrl-C at {RANDOM_MOMENTS} random moments: {dict(outcomes)}", flush=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
