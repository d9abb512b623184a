"""The five ends of a run, byte for byte: the exit status, everything on standard output and
every file of the working directory afterwards. Both builds run this table (the Windows one
under wine) and must leave exactly the same bytes."""

import collections

import quipdex_run
from expected_output import NOT_UNDERSTOOD

SAYINGS = b"First saying.\r\nSecond saying.\r\nThird saying.\r\n"
BEFORE = {"Q.TXT": SAYINGS, "QUIPDEX.LIN": b"2\r\n", "N1.OUT": b"stale reply\r\n"}
DASHES = b"-" * 66 + b"\r\n"

End = collections.namedtuple("End", "name args status stdout after")

ENDS = [
    End("delivery", ["@N1", "*Q.TXT"], 0, b"",
        {"Q.TXT": SAYINGS, "QUIPDEX.LIN": b"3\r\n", "N1.OUT": b"Second saying.\r\n"}),
    End("not-understood reply", ["@N1", "*"], 0, b"",
        {"Q.TXT": SAYINGS, "QUIPDEX.LIN": b"2\r\n", "N1.OUT": NOT_UNDERSTOOD}),
    End("silent end", ["@N1"], 0, b"",
        {"Q.TXT": SAYINGS, "QUIPDEX.LIN": b"2\r\n"}),
    End("trapped failure", ["@N1", "*MISSING.TXT"], 0,
        b"Quipdex Execution Error # 53  File NOT found\r\n\x07",
        {"Q.TXT": SAYINGS, "QUIPDEX.LIN": b"2\r\n",
         "ERROR.LOG": b"*** Quipdex *** Execution error # 53\r\n\r\n\r\n"
                      b"Last file opened MISSING.TXT\r\n" + DASHES}),
    End("untrapped failure", ["@ABCDEFGHI", "*Q.TXT"], 255,
        b"\r\nBad file name in line No line number in module QUIPDEX  at address 1000:0003\r\n",
        BEFORE),
]


class EndsTest(quipdex_run.QuipdexTestCase):

    def test_every_end_byte_for_byte(self):
        for end in ENDS:
            with self.subTest(end.name):
                work = self.workdir(BEFORE)
                result = work.run(end.args)
                self.assertEqual((result.status, result.stdout), (end.status, end.stdout))
                self.assertEqual({name: work.read(name) for name in work.names()}, end.after)


if __name__ == "__main__":
    quipdex_run.main()
