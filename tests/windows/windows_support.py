"""What the Windows-only suites share: the Windows helper program (tests/windows/
windows_helper.cpp) that holds files with a deny mode or a byte-range lock, sets attributes
with the Windows API and starts quipdex.exe with an exact command line; all of it runs under
the same runner and in the same wine prefix as the program. And a console for the programs
that must have one: a tmux pane whose terminal wine's console draws on.
"""

import os
import pathlib
import platform
import shlex
import subprocess
import tempfile
import unittest

import quipdex_run
import tmux_pane
from quipdex_run import RUNNER, WINDOWS_HELPER, Result, helper

WINE = os.environ.get("QUIPDEX_WINE", "wine")


def hold(test, work, name, mode):
    """Another process holds the file `name` of the work directory until the test ends, or
    until the function returned is called: mode "deny-all", "deny-write", "deny-delete" or
    "share-all" (the share mode it opens with), "lock" or "lock-shared" (a byte-range lock
    over the whole file)."""
    holder = subprocess.Popen([*RUNNER, WINDOWS_HELPER, "hold", mode, name], cwd=work.path,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, start_new_session=True)

    def release():
        if holder.stdin.closed:
            return
        holder.stdin.close()
        holder.wait(timeout=10)
        holder.stdout.close()
        holder.stderr.close()

    line = holder.stdout.readline()
    if line.rstrip() != b"held":
        _, error = holder.communicate(timeout=10)
        test.fail(f"the helper did not hold {name}: {line!r} {error!r}")
    test.addCleanup(release)
    return release


def set_attributes(work, name, letters):
    """Gives the file exactly the attributes named by letters ("R", "H", "S", "A"; "" none)."""
    helper("attrib", letters or "-", name, cwd=work.path)


def attributes(work, name):
    """The letters of the file's attributes as Windows reports them (R, H, S, A, D)."""
    return helper("attributes", name, cwd=work.path).decode().strip()


def run_command_line(work, line, timeout=10):
    """Runs quipdex.exe in the work directory with exactly this command line (OEM bytes, the
    program's own name included)."""
    done = subprocess.run(
        [*RUNNER, WINDOWS_HELPER, "run", quipdex_run.windows_path(quipdex_run.BINARY), line.hex()],
        cwd=work.path, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        timeout=timeout, start_new_session=True)
    if done.stderr:
        raise AssertionError(f"quipdex.exe wrote to standard error: {done.stderr!r}")
    return Result(done.returncode, done.stdout)


# The rows that hold text before a run on the console; the cursor then stands on the row below.
PAINTED_ROWS = range(1, 6)

# Runs a program on the pane's terminal: paints the rows, goes to the directory, runs the
# program and shows its exit status in the pane title (an OSC 2 sequence, which changes
# neither screen nor cursor), with the number of the run, as "ran RUN STATUS".
CONSOLE_DRIVER = r"""
cat "$1"
cd "$2" || exit 1
run=$3
shift 3
"$@"
status=$?
printf '\033]2;ran %s %s\033\\' "$run" "$status"
exec sleep 1000000
"""


class ConsolePane:
    """A tmux pane of 80 columns by 25 rows on a private tmux server, whose terminal is the
    console of the Windows programs that run in it under wine, as a console window is. Before
    each run, rows 1 to 5 hold text and the cursor stands on row 6, so that what a run clears
    or writes is seen. Made in setUpClass; without tmux the class is skipped."""

    def __init__(self, test_class, timeout=20.0):
        if tmux_pane.TMUX is None:
            raise unittest.SkipTest("tmux is not installed: the console runs need it")
        scratch = tempfile.TemporaryDirectory(prefix="quipdex-pane-")
        test_class.addClassCleanup(scratch.cleanup)
        self.root = pathlib.Path(scratch.name)
        self.timeout = timeout
        self.runs = 0
        (self.root / "driver.sh").write_text(CONSOLE_DRIVER)
        (self.root / "setup").write_text(
            tmux_pane.setup_text(self.untouched(), (PAINTED_ROWS[-1] + 1, 1), 0))
        self.tmux = tmux_pane.Tmux(self.root, timeout)
        test_class.addClassCleanup(self.tmux.kill)

    def run(self, words, cwd):
        """Runs the Windows program of `words` (the program and its arguments, as wine takes
        them) in the Linux directory cwd; gives its exit status and the pane's rows after the
        run. A run that does not end within the time limit fails the test, showing the rows it
        left; the next run ends it."""
        self.runs += 1
        # Unrandomised, as the build's emulator runs wine.
        program = ["setarch", platform.machine(), "-R", "env", "WINEDEBUG=-all", WINE, *words]
        command = " ".join(shlex.quote(str(word)) for word in
                           ["exec", "sh", self.root / "driver.sh", self.root / "setup", cwd,
                            self.runs, *program])
        self.tmux("respawn-pane", "-k", "-t", "quipdex", command)
        ended = f"ran {self.runs} "
        try:
            title = tmux_pane.wait_for(
                lambda: (lambda title: title.startswith(ended) and title)(self.tmux.title()),
                "the run to end", self.timeout)
        except AssertionError as error:
            rows = "\n".join(f"{n:2} |{row}" for n, row in enumerate(self.tmux.screen(), 1))
            raise AssertionError(f"{error}; the console shows:\n{rows}") from None
        return int(title.split()[2]), self.tmux.screen()

    @staticmethod
    def untouched():
        """The console's rows before a run, and after one that left them as they were."""
        return tmux_pane.painted(PAINTED_ROWS)
