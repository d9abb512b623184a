"""Files that allow only appending (chattr +a, as logs often are): the error log's entries
are appended to such a log; any other write to such a file (rewriting the position file,
deleting a stale reply) is refused as it is for a read-only file, and reading one is reading.
Needs root and a file system that keeps the flag; skips otherwise."""

import collections
import os
import subprocess

import fault_support
import quipdex_run
from expected_output import log_entry, trapped_stdout

SAYINGS = b"A\r\nB\r\nC\r\n"
REQUEST = ["@N1", "*Q.TXT"]
OLD_ENTRY = log_entry(62)

# guarded: the file made append-only; before: the files before the run. An expected end
# (stdout, files after) is given, or the run ends as it does where the guarded file is
# read-only, or where it is an ordinary file (like).
Row = collections.namedtuple("Row", "name guarded before args stdout after like",
                             defaults=(None, None, None))

ROWS = [
    Row("the log gets its entry at its end", "ERROR.LOG", {"ERROR.LOG": OLD_ENTRY}, REQUEST,
        trapped_stdout(53), {"ERROR.LOG": OLD_ENTRY + log_entry(53, "Q.TXT")}),
    Row("the log gets its entry after a closing end-of-file mark, where the host puts it",
        "ERROR.LOG", {"ERROR.LOG": OLD_ENTRY + b"\x1a"}, REQUEST, trapped_stdout(53),
        {"ERROR.LOG": OLD_ENTRY + b"\x1a" + log_entry(53, "Q.TXT")}),
    Row("the position file is not rewritten", "QUIPDEX.LIN",
        {"Q.TXT": SAYINGS, "QUIPDEX.LIN": b"2\r\n"}, REQUEST, like="read-only"),
    Row("the stale reply is not deleted", "N1.OUT",
        {"Q.TXT": SAYINGS, "N1.OUT": b"stale\r\n"}, REQUEST, like="read-only"),
    Row("the saying file is read", "Q.TXT", {"Q.TXT": SAYINGS}, REQUEST, like="ordinary"),
]


def append_only(test, path):
    """Lets the file be appended to only; skips the test where that cannot be had."""
    try:
        done = subprocess.run(["chattr", "+a", path], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=10)
    except FileNotFoundError:
        test.skipTest("no chattr here (Debian: e2fsprogs)")
    if done.returncode != 0:
        test.skipTest("no append-only files here: " + done.stdout.decode().strip())
    test.addCleanup(subprocess.run, ["chattr", "-a", path], check=True, timeout=10)


class AppendOnlyTest(quipdex_run.QuipdexTestCase):

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("making a file append-only needs root (CAP_LINUX_IMMUTABLE)")

    def run_row(self, row, guard):
        work = self.workdir(row.before)
        guard(str(work.path / row.guarded))
        result = work.run(row.args)
        files = {name: work.read(name) for name in work.names()}
        return (result.status, result.stdout, files)

    def test_only_appending_is_allowed(self):
        for row in ROWS:
            with self.subTest(row.name):
                got = self.run_row(row, lambda path: append_only(self, path))
                if row.like == "read-only":
                    expected = self.run_row(row, lambda path: os.chmod(path, 0o444))
                elif row.like == "ordinary":
                    expected = self.run_row(row, lambda path: None)
                else:
                    expected = (0, row.stdout, row.after)
                self.assertEqual(got, expected)


if __name__ == "__main__":
    fault_support.main()
