"""The command tail as the host typed it: on Windows the program reads its own command line,
so blanks, tabs and quotation marks reach the command text exactly as they stand there, where
the Linux build sees separate arguments joined with single blanks."""

import subprocess

import quipdex_run
import windows_support
from expected_output import NOT_UNDERSTOOD, log_entry, trapped_stdout, untrapped_pattern

SAYINGS = b"A\r\nB\r\nC\r\n"
NAME = b"quipdex.exe"


def delivers(reply=b"B"):
    return ("delivery", reply)


class HostSpacingTest(quipdex_run.QuipdexTestCase):

    def check(self, work, result, end):
        kind, detail = end
        if kind == "untrapped":
            self.assertEqual(result.status, 255)
            self.assertIsNotNone(untrapped_pattern(detail).fullmatch(result.stdout),
                                 result.stdout)
            self.assertEqual(work.read("N1.OUT"), b"stale\r\n")
            return
        self.assertEqual(result.status, 0)
        if kind == "delivery":
            self.assertEqual(result.stdout, b"")
            self.assertEqual(work.read("N1.OUT"), detail + b"\r\n")
        elif kind == "not understood":
            self.assertEqual(result.stdout, b"")
            self.assertEqual(work.read("N1.OUT"), NOT_UNDERSTOOD)
        elif kind == "silent":
            self.assertEqual(result.stdout, b"")
            self.assertIsNone(work.read("N1.OUT"))
        else:
            number, last_file = detail
            self.assertEqual(result.stdout, trapped_stdout(number))
            self.assertEqual(work.read("ERROR.LOG"), log_entry(number, last_file))

    def fresh(self):
        work = self.workdir()
        work.write("Q.TXT", SAYINGS)
        work.write("QUIPDEX.LIN", b"2\r\n")
        work.write("N1.OUT", b"stale\r\n")
        return work

    def test_the_tail_keeps_the_hosts_spacing(self):
        # (command line after the program's name, the end). The tail is what follows the name,
        # the blank behind it included; 126 bytes of it count.
        cases = [
            (b" @N1 *Q.TXT", delivers()),
            (b"   @N1    *Q.TXT   ", delivers()),
            (b"\t@N1 *Q.TXT", delivers()),  # a tab before the first word is part of it
            (b" @N1\t*Q.TXT", ("untrapped", "Bad file name")),  # the tab is no separator
            (b" @N1 *Q.TXT\tMORE", ("trapped", (64, b"Q.TXT\tMORE"))),
            # Quotation marks are bytes of the tail: the recipient's ends at the blank, the
            # saying-file name keeps the closing one and is no file name.
            (b' "@N1 *Q.TXT"', ("trapped", (64, b'Q.TXT"'))),
            (b' "@N1" *Q.TXT', ("untrapped", "Bad file name")),
            # With the blanks as typed, the "*" can lie beyond the 126 bytes that count.
            (b" @N1" + b" " * 121 + b"*Q.TXT", ("not understood", None)),
            (b" @N1" + b" " * 122 + b"*Q.TXT", ("silent", None)),
        ]
        for tail, end in cases:
            with self.subTest(tail=tail, end=end):
                work = self.fresh()
                result = windows_support.run_command_line(work, NAME + tail)
                self.check(work, result, end)

    def test_quoted_program_name(self):
        # The name ends at its closing quotation mark; the tail begins right after it.
        for line in (b'"quipdex.exe" @N1 *Q.TXT', b'"quipdex.exe"@N1 *Q.TXT',
                     b'"C:\\some dir\\quipdex.exe"  @N1 *Q.TXT'):
            with self.subTest(line=line):
                work = self.fresh()
                self.check(work, windows_support.run_command_line(work, line), delivers())

    def test_a_shell_passes_its_own_spacing(self):
        # cmd.exe starts the program with the command line as typed.
        program = quipdex_run.windows_path(quipdex_run.BINARY)
        cases = [
            ("    @N1    *Q.TXT", delivers()),
            (" @N1\t*Q.TXT", ("untrapped", "Bad file name")),
        ]
        for tail, end in cases:
            with self.subTest(tail=tail):
                work = self.fresh()
                done = subprocess.run([*quipdex_run.RUNNER, "cmd", "/c", program + tail],
                                      cwd=work.path, stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=20, start_new_session=True)
                self.assertEqual(done.stderr, b"")
                self.check(work, quipdex_run.Result(done.returncode, done.stdout), end)


if __name__ == "__main__":
    quipdex_run.main()
