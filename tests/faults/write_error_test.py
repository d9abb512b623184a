"""A disk that fails a write outright (EIO) while a new file is being written: the run reports
error 57, and the file never appears, neither empty nor in part. A seccomp filter in the
child fails every write of exactly the reply's length. Needs x86-64 Linux with seccomp; exits
77 without.
"""

import errno
import os
import platform
import subprocess
import sys

import expected_output
import fault_support
import quipdex_run

SAYING = b"A saying of a length that no other write of the run has"
SAYINGS = SAYING + b"\r\nSecond\r\n"
WRITE_X86_64 = 1


def fail_writes_of(length):
    """A preexec function installing the filter: write(fd, buffer, length) fails EIO."""
    return fault_support.seccomp_fail_when(WRITE_X86_64, 2, fault_support.BPF_JEQ, length,
                                           errno.EIO)


class WriteError(quipdex_run.QuipdexTestCase):

    def test_a_new_reply_that_fails_to_be_written_never_appears(self):
        self.work.write("Q.TXT", SAYINGS)
        self.work.write("QUIPDEX.LIN", b"1\r\n")
        result = self.work.run(["@N1", "*Q.TXT"],
                               preexec_fn=fail_writes_of(len(SAYING) + 2))
        self.assertEqual((result.status, result.stdout),
                         (0, b"Quipdex Execution Error # 57  Device I/O error\r\n\x07"))
        self.assertEqual(self.work.read("ERROR.LOG"), expected_output.log_entry(57, "N1.OUT"))
        self.assertEqual(self.work.read("QUIPDEX.LIN"), b"2\r\n")
        self.assertEqual(self.work.names(), ["ERROR.LOG", "Q.TXT", "QUIPDEX.LIN"])

    def test_the_filter_fails_what_it_should(self):
        # Without this the test above could pass with a filter that never bites.
        code = ("import os, sys\n"
                "fd = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT)\n"
                "try:\n"
                "    os.write(fd, b'x' * int(sys.argv[2]))\n"
                "except OSError as e:\n"
                "    sys.exit(10 + e.errno)\n")
        target = os.path.join(self.work.path, "T")
        outcomes = [subprocess.run([sys.executable, "-c", code, target, str(n)],
                                   preexec_fn=fail_writes_of(7), timeout=30).returncode
                    for n in (6, 7)]
        self.assertEqual(outcomes, [0, 10 + errno.EIO])


if __name__ == "__main__":
    if platform.system() != "Linux" or platform.machine() != "x86_64":
        print("skipped: the filter is written for x86-64 Linux")
        sys.exit(fault_support.SKIPPED)
    fault_support.main()
