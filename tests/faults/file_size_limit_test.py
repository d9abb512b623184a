"""Writes past a file-size limit (RLIMIT_FSIZE), with SIGXFSZ at the default disposition that a
host gives the program: the kernel would kill a process that writes at or past the limit, so
the run must take such a write as one that took fewer bytes (error 61), in the reply step and
in the log step alike, and end with exit status 0.
"""

import collections

import expected_output
import fault_support
import quipdex_run

LIMIT = 1024
LONG_SAYING = b"L" * 2000
SAYING_FILE = b"A\r\n" + LONG_SAYING + b"\r\nC\r\n"
# Earlier entries enough to take ERROR.LOG past the limit.
FULL_LOG = expected_output.log_entry(53, "MISSING.TXT") * 16

# files: what the directory holds before the run; after: what it holds afterwards (None, no
# such file).
Case = collections.namedtuple("Case", "name args files report after")

CASES = [
    # The reply takes the limit's bytes of the saying, then refuses the rest; the position is
    # advanced already, and no part of the saying is left as the reply.
    Case("reply write over the limit", ["@N1", "*Q.TXT"],
         {"Q.TXT": SAYING_FILE, "QUIPDEX.LIN": b"2\r\n"}, 61,
         {"QUIPDEX.LIN": b"3\r\n", "N1.OUT": None,
          "ERROR.LOG": expected_output.log_entry(61, "N1.OUT")}),
    # The log that is past the limit already takes no entry; the report is shown all the same.
    Case("ERROR.LOG over the limit", ["@N1", "*MISSING.TXT"],
         {"Q.TXT": SAYING_FILE, "QUIPDEX.LIN": b"2\r\n", "ERROR.LOG": FULL_LOG}, 53,
         {"QUIPDEX.LIN": b"2\r\n", "N1.OUT": None, "ERROR.LOG": FULL_LOG}),
]


class FileSizeLimit(quipdex_run.QuipdexTestCase):

    def test_writes_past_the_limit_are_short_writes(self):
        self.assertGreater(len(FULL_LOG), LIMIT)
        for case in CASES:
            with self.subTest(case.name):
                work = self.workdir(case.files)
                result = work.run(case.args, preexec_fn=fault_support.file_size_limit(LIMIT))
                self.assertEqual((result.status, result.stdout),
                                 (0, expected_output.trapped_stdout(case.report)))
                for name, data in case.after.items():
                    self.assertEqual(work.read(name), data, name)


if __name__ == "__main__":
    fault_support.main()
