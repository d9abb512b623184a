"""The example host batch file of the Windows download, host.cmd, run by wine's cmd as the zip
lays it out: beside quipdex.exe, with CR LF line ends. Its standard output carries the reply
and nothing else; the program's failure report goes to its standard error, and then no reply
is shown. Run in a console window, it shows that and no more: a failure neither clears the
window nor waits for a key."""

import os
import pathlib
import re
import shutil
import subprocess
import tempfile

import quipdex_run
import windows_support
from expected_output import trapped_stdout, untrapped_pattern

SOURCE = pathlib.Path(os.environ["QUIPDEX_SOURCE"])
TIMEOUT = 60  # seconds for one script run: wine's cmd starts slowly on a busy machine
USAGE = b"usage: host.cmd RECIPIENT SAYING-FILE\r\n"


def crlf(text):
    return text.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def report_files():
    """The script's report files left in the wine prefix's folders for temporary files."""
    prefix = pathlib.Path(os.environ["WINEPREFIX"])
    return sorted(prefix.glob("drive_c/users/*/[Tt]emp/quipdex-report-*"))


def download_folder(test_class):
    """The folder of the download, removed after the class: the batch file and the program
    side by side."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix="quipdex-host-cmd-"))
    test_class.addClassCleanup(shutil.rmtree, folder)
    (folder / "host.cmd").write_bytes(crlf((SOURCE / "examples" / "host.cmd").read_bytes()))
    shutil.copy(quipdex_run.BINARY, folder / "quipdex.exe")
    return folder


class HostCmdTest(quipdex_run.QuipdexTestCase):

    @classmethod
    def setUpClass(cls):
        cls.folder = download_folder(cls)

    def run_script(self, args, cwd, script=None, environment=None):
        """Runs host.cmd under wine's cmd; (status, stdout, stderr)."""
        script = script or self.folder / "host.cmd"
        before = report_files()
        done = subprocess.run(
            [*quipdex_run.RUNNER, "cmd", "/c", quipdex_run.windows_path(script), *args],
            cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT,
            start_new_session=True, env={**os.environ, **(environment or {})})
        self.assertEqual(report_files(), before, "the report file is left behind")
        return done.returncode, done.stdout, done.stderr

    def test_shows_the_reply_and_takes_its_file(self):
        self.work.write("Q.TXT", b"A\r\nB\r\n")
        # (arguments, reply file the program writes, saying shown), in rotation.
        cases = [
            (["N1", "Q.TXT"], "N1.OUT", b"A\r\n"),
            (["n1", "q.txt"], "N1.OUT", b"B\r\n"),
            (["", "Q.TXT"], "LO.OUT", b"A\r\n"),
        ]
        for args, reply, saying in cases:
            with self.subTest(args=args):
                self.assertEqual(self.run_script(args, self.work.path), (0, saying, b""))
                self.assertFalse(self.work.exists(reply))
        self.assertEqual(self.work.names(), ["Q.TXT", "QUIPDEX.LIN"])

    def test_failure_report_goes_to_standard_error_and_no_reply_is_shown(self):
        # (arguments, what standard error holds, the files left: never a reply). The report
        # passes as the program wrote it, bell included.
        cases = [
            (["N1", "NONE.TXT"], re.escape(trapped_stdout(53)), ["ERROR.LOG", "Q.TXT"]),
            # Trapped at the reply write, after the position moved on.
            (["A?C", "Q.TXT"], re.escape(trapped_stdout(64)),
             ["ERROR.LOG", "Q.TXT", "QUIPDEX.LIN"]),
            # Nine characters: refused before the trap, with status 255.
            (["ABCDEFGHI", "Q.TXT"], untrapped_pattern("Bad file name").pattern, ["Q.TXT"]),
        ]
        for args, report, left in cases:
            with self.subTest(args=args):
                work = self.workdir({"Q.TXT": b"A\r\nB\r\n"})
                status, out, err = self.run_script(args, work.path)
                self.assertEqual((status, out), (1, b""))
                self.assertTrue(re.fullmatch(report, err, re.DOTALL), err)
                self.assertEqual(work.names(), left)

    def test_an_old_reply_is_not_shown_after_a_failure(self):
        work = self.workdir({"N1.OUT": b"stale\r\n"})
        status, out, err = self.run_script(["N1", "NONE.TXT"], work.path)
        self.assertEqual((status, out, err), (1, b"", trapped_stdout(53)))
        self.assertEqual(work.names(), ["ERROR.LOG"])

    def test_the_program_that_quipdex_names(self):
        # The batch file alone, without a program beside it.
        alone = self.workdir({"host.cmd": (self.folder / "host.cmd").read_bytes()})
        self.work.write("Q.TXT", b"A\r\n")
        environment = {"QUIPDEX": quipdex_run.windows_path(quipdex_run.BINARY)}
        self.assertEqual(self.run_script(["N1", "Q.TXT"], self.work.path, alone.path / "host.cmd",
                                         environment), (0, b"A\r\n", b""))

    def test_wrong_number_of_arguments_gives_its_usage(self):
        self.work.write("Q.TXT", b"A\r\n")
        for args in ([], ["N1"], ["N1", "Q.TXT", "more"]):
            with self.subTest(args=args):
                self.assertEqual(self.run_script(args, self.work.path), (2, b"", USAGE))
                self.assertEqual(self.work.names(), ["Q.TXT"])


class HostCmdOnConsoleTest(quipdex_run.QuipdexTestCase):
    """host.cmd in a console window, where text stood before: the program runs in a console
    of its own, so the window shows only what host.cmd writes, below that text."""

    @classmethod
    def setUpClass(cls):
        cls.pane = windows_support.ConsolePane(cls)
        cls.folder = download_folder(cls)

    def test_a_failure_neither_clears_the_window_nor_waits(self):
        # (arguments, files before the run (a name ending in "!" read-only), the status, what
        # the window shows below its old text, the rows joined).
        cases = [
            (["N1", "NONE.TXT"], {}, 1, re.escape("Quipdex Execution Error # 53  File NOT found")),
            (["N1", "Q.TXT"], {"N1.OUT!": b"old\r\n"}, 1,
             "Path/File access error in line No line number in module QUIPDEX  at address "
             "[0-9A-F]{4}:[0-9A-F]{4}"),
            (["N1", "Q.TXT"], {}, 0, "A"),
        ]
        for args, files, status, shown in cases:
            with self.subTest(args=args, files=files):
                work = self.workdir({"Q.TXT": b"A\r\nB\r\n"})
                for name, data in files.items():
                    path = work.write(name.rstrip("!"), data)
                    if name.endswith("!"):
                        path.chmod(0o444)
                ended, screen = self.pane.run(
                    ["cmd", "/c", quipdex_run.windows_path(self.folder / "host.cmd"), *args],
                    work.path)
                self.assertEqual(ended, status)
                rows = windows_support.PAINTED_ROWS
                self.assertEqual(screen[:rows[-1]],
                                 windows_support.ConsolePane.untouched()[:rows[-1]],
                                 "the window's old text")
                below = "".join(screen[rows[-1]:])
                self.assertTrue(re.fullmatch(shown, below), screen)


if __name__ == "__main__":
    quipdex_run.main()
