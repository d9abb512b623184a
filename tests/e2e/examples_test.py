"""The example scripts: rotation.sh shows the rotation of the shipped saying file and checks
its argument; host.sh prints only the reply on its standard output and keeps the program's
failure reports apart, on its standard error."""

import os
import pathlib
import re
import subprocess
import tempfile

import quipdex_run
from expected_output import TRAP_TEXTS

SOURCE = pathlib.Path(os.environ.get("QUIPDEX_SOURCE")
                      or pathlib.Path(__file__).parents[2]).resolve()
EXAMPLES = SOURCE / "examples"
SAYINGS = (EXAMPLES / "SAYINGS.TXT").read_bytes().decode("latin-1").split("\r\n")[:-1]


def run_script(name, args, cwd):
    """Runs an example script on the program under test; (status, stdout, stderr)."""
    with tempfile.TemporaryDirectory(prefix="quipdex-program-") as directory:
        done = subprocess.run([str(EXAMPLES / name), *args], cwd=cwd, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=30, start_new_session=True,
                              env={**os.environ, "QUIPDEX": quipdex_run.program_file(directory)})
    return done.returncode, done.stdout.decode("latin-1"), done.stderr.decode("latin-1")


def trapped_report(number):
    """The trap's report as host.sh passes it on: one line, without CR and bell."""
    return f"Quipdex Execution Error # {number}  {TRAP_TEXTS[number].decode()}\n"


class RotationScriptTest(quipdex_run.QuipdexTestCase):

    def test_prints_each_run_of_the_rotation(self):
        for args, runs in (([], 8), (["3"], 3), (["08"], 8)):
            with self.subTest(args=args):
                status, out, err = run_script("rotation.sh", args, self.work.path)
                expected = "".join(
                    f"run {i}: {SAYINGS[(i - 1) % len(SAYINGS)]}   "
                    f"(QUIPDEX.LIN now holds {i % len(SAYINGS) + 1})\n"
                    for i in range(1, runs + 1))
                self.assertEqual((status, out, err), (0, expected, ""))
                # The runs happen in a scratch directory of their own.
                self.assertEqual(self.work.names(), [])

    def test_refuses_anything_but_one_whole_number_from_one(self):
        for args in (["abc"], [""], ["0"], ["-1"], ["3x"], ["1", "2"]):
            with self.subTest(args=args):
                status, out, err = run_script("rotation.sh", args, self.work.path)
                self.assertEqual((status, out), (2, ""))
                self.assertRegex(err, r"^usage: \S*rotation\.sh \[RUNS\]")
                self.assertEqual(self.work.names(), [])


class HostScriptTest(quipdex_run.QuipdexTestCase):

    def setUp(self):
        super().setUp()
        self.work.write("Q.TXT", b"A\r\nB\r\n")

    def test_prints_the_reply_and_takes_its_file(self):
        # (arguments, reply file the program writes, saying printed).
        cases = [
            (["N1", "Q.TXT"], "N1.OUT", "A\n"),
            (["n1", "q.txt"], "N1.OUT", "B\n"),
            (["", "Q.TXT"], "LO.OUT", "A\n"),
        ]
        for args, reply, saying in cases:
            with self.subTest(args=args):
                self.assertEqual(run_script("host.sh", args, self.work.path), (0, saying, ""))
                self.assertFalse(self.work.exists(reply))
        self.assertFalse(self.work.exists("ERROR.LOG"))

    def test_failure_report_goes_to_standard_error_and_no_reply_is_printed(self):
        untrapped = re.escape("Bad file name in line No line number in module QUIPDEX  at "
                              "address ") + r"[0-9A-F]{4}:[0-9A-F]{4}\n"
        # (arguments, what standard error must hold, the files left: never a reply).
        cases = [
            (["N1", "NONE.TXT"], re.escape(trapped_report(53)), ["ERROR.LOG", "Q.TXT"]),
            # Trapped at the reply write, after the position moved on: the wildcard is an
            # ordinary character to the deletion of the old reply, but no reply file can be
            # made under that name.
            (["A?C", "Q.TXT"], re.escape(trapped_report(64)),
             ["ERROR.LOG", "Q.TXT", "QUIPDEX.LIN"]),
            (["A*C", "Q.TXT"], re.escape(trapped_report(64)),
             ["ERROR.LOG", "Q.TXT", "QUIPDEX.LIN"]),
            # Nine characters: refused before the trap, with status 255.
            (["ABCDEFGHI", "Q.TXT"], untrapped, ["Q.TXT"]),
        ]
        for args, report, left in cases:
            with self.subTest(args=args):
                work = self.workdir()
                work.write("Q.TXT", b"A\r\nB\r\n")
                status, out, err = run_script("host.sh", args, work.path)
                self.assertEqual((status, out), (1, ""))
                self.assertRegex(err, "^" + report + "$")
                self.assertEqual(work.names(), left)

    def test_wrong_number_of_arguments_gives_its_usage(self):
        for args in ([], ["N1"], ["N1", "Q.TXT", "more"]):
            with self.subTest(args=args):
                status, out, err = run_script("host.sh", args, self.work.path)
                self.assertEqual((status, out), (2, ""))
                self.assertRegex(err, r"^usage: \S*host\.sh RECIPIENT SAYING-FILE\n$")
                self.assertEqual(self.work.names(), ["Q.TXT"])


if __name__ == "__main__":
    quipdex_run.main()
