"""Failures of the stale-reply deletion, before the trap is in force: the short report on
standard output, exit status 255, no prompt, and no file touched."""

import os

import quipdex_run
from expected_output import set_dos_attributes, untrapped_pattern


def chmod_read_only(test, path):
    os.chmod(path, 0o444)


def dos_read_only(test, path):
    set_dos_attributes(test, path, "0x1")


class UntrappedFailureTest(quipdex_run.QuipdexTestCase):

    def test_failures_before_the_trap(self):
        # (arguments, report text, stale reply to place and how to make it undeletable).
        cases = [
            (["@ABCDEFGHI", "*Q.TXT"], "Bad file name", None, None),
            (["@N1.X", "*Q.TXT"], "Bad file name", None, None),
            (["@N1*Q.TXT"], "Bad file name", None, None),
            (["@N1\t*Q.TXT"], "Bad file name", None, None),
            (["@N1|2", "*Q.TXT"], "Bad file name", None, None),
            (["@Q:X", "*Q.TXT"], "Device unavailable", None, None),
            (["@N1", "*Q.TXT"], "Path/File access error", "N1.OUT", chmod_read_only),
            (["@N1", "*Q.TXT"], "Path/File access error", "N1.OUT", dos_read_only),
            (["@N1"], "Path/File access error", "n1.out", chmod_read_only),
        ]
        for args, text, stale, protect in cases:
            with self.subTest(args=args, stale=stale, protect=protect and protect.__name__):
                if protect is dos_read_only:
                    quipdex_run.linux_only(self, quipdex_run.DOS_READ_ONLY)
                work = self.workdir()
                work.write("Q.TXT", b"A\r\nB\r\nC\r\n")
                work.write("QUIPDEX.LIN", b"2\r\n")
                # Files that a wrongly shaped reply name could reach.
                for name in ("N1.OUT", "ABCDEFGH.OUT", "N1.X", "LO.OUT"):
                    if not stale or name != stale.upper():
                        work.write(name, b"old " + name.encode() + b"\r\n")
                if stale:
                    protect(self, work.write(stale, b"protected\r\n"))
                before = {name: work.read(name) for name in work.names()}

                result = work.run(args)
                self.assertEqual(result.status, 255)
                # The whole output is the report: no prompt follows without a terminal.
                self.assertIsNotNone(untrapped_pattern(text).fullmatch(result.stdout),
                                     result.stdout)
                self.assertEqual({name: work.read(name) for name in work.names()}, before)


if __name__ == "__main__":
    quipdex_run.main()
