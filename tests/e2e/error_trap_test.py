"""Failures after the trap is in force: the redirected report on standard output, the entry
appended to ERROR.LOG, exit status 0, and what the reply and position files hold after."""

import collections
import errno
import os
import shutil
import subprocess
import sys

import quipdex_run
from expected_output import log_entry, set_dos_attributes, trapped_stdout

SAYINGS = b"A\r\nB\r\nC\r\n"
REQUEST = ["@N1", "*Q.TXT"]

# Another process that holds a lock on a file until its standard input closes.
LOCKER = r"""
import fcntl, sys
path, kind = sys.argv[1], sys.argv[2]
held = open(path, "r+b")
if kind == "record-write":
    fcntl.lockf(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
elif kind == "record-read":
    fcntl.lockf(held, fcntl.LOCK_SH | fcntl.LOCK_NB)
elif kind == "flock-exclusive":
    fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
else:
    fcntl.flock(held, fcntl.LOCK_SH | fcntl.LOCK_NB)
print("locked", flush=True)
sys.stdin.read()
"""


def hold_lock(kind):
    def prepare(test, work):
        child = subprocess.Popen([sys.executable, "-c", LOCKER, str(work.path / "QUIPDEX.LIN"),
                                  kind], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

        def release():
            child.stdin.close()
            child.wait(timeout=10)
            child.stdout.close()

        test.addCleanup(release)
        test.assertEqual(child.stdout.readline(), b"locked\n")
    return prepare


def chmod_read_only(name):
    def prepare(test, work):
        os.chmod(work.path / name, 0o444)
    return prepare


def dos_read_only(name):
    def prepare(test, work):
        set_dos_attributes(test, work.path / name, "0x1")
    return prepare


def make_directory(name):
    def prepare(test, work):
        (work.path / name).mkdir()
    return prepare


def make_fifo(name):
    def prepare(test, work):
        os.mkfifo(work.path / name)
    return prepare


def run_program(name):
    """Makes the file a copy of a program and keeps that copy running for the test."""
    def prepare(test, work):
        path = work.path / name
        shutil.copy(shutil.which("sleep"), path)
        os.chmod(path, 0o755)
        try:
            child = subprocess.Popen([str(path), "60"])
        except PermissionError:
            test.skipTest("the temporary directory does not let programs run")

        def end():
            child.kill()
            child.wait(timeout=10)

        test.addCleanup(end)
        try:
            os.close(os.open(path, os.O_WRONLY))
        except OSError as error:
            if error.errno == errno.ETXTBSY:
                return
            raise
        test.skipTest("this kernel lets a running program be opened for writing")
    return prepare


def snapshot(work):
    """Every file under the work directory and its bytes."""
    return {str(p.relative_to(work.path)): p.read_bytes()
            for p in work.path.rglob("*") if p.is_file()}


# files: changes to the base set (None removes a file); deleted: what the run removes;
# position: the position file afterwards, when the run rewrote it.
# linux_only: why the case cannot hold for the Windows build under wine.
Row = collections.namedtuple(
    "Row", "name args number last_file files prepare deleted position linux_only",
    defaults=({}, None, ("N1.OUT",), None, None))

ROWS = [
    Row("missing saying file", REQUEST, 53, "Q.TXT", files={"Q.TXT": None}),
    Row("missing directory", ["@N1", "*NODIR\\Q.TXT"], 76, "NODIR\\Q.TXT"),
    Row("bad saying-file name", ["@N1", "*A|B"], 64, "A|B"),
    Row("missing drive", ["@N1", "*Q:X.TXT"], 68, "Q:X.TXT"),
    # Neither a directory nor a FIFO is a file that can be opened; a FIFO never blocks.
    Row("saying file is a directory", REQUEST, 75, "Q.TXT", files={"Q.TXT": None},
        prepare=make_directory("Q.TXT")),
    Row("saying file is a FIFO", REQUEST, 75, "Q.TXT", files={"Q.TXT": None},
        prepare=make_fifo("Q.TXT")),
    Row("empty position file", REQUEST, 62, "QUIPDEX.LIN", files={"QUIPDEX.LIN": b""}),
    Row("1Ah first in position file", REQUEST, 62, "QUIPDEX.LIN",
        files={"QUIPDEX.LIN": b"\x1a2\r\n"}),
    Row("overflowing position", REQUEST, 6, "QUIPDEX.LIN", files={"QUIPDEX.LIN": b"1E39\r\n"}),
    Row("misplaced type mark", REQUEST, 13, "QUIPDEX.LIN", files={"QUIPDEX.LIN": b"5.5%\r\n"}),
    Row("misplaced type mark on an overflowing number", REQUEST, 13, "QUIPDEX.LIN",
        files={"QUIPDEX.LIN": b"1E400&\r\n"}),
    Row("position file is a directory: absent to the read, refused at the write", REQUEST,
        75, "Q.TXT", files={"QUIPDEX.LIN": None}, prepare=make_directory("QUIPDEX.LIN")),
    # A running program cannot be opened for writing (ETXTBSY): access denied, as read-only.
    Row("position file is a running program", REQUEST, 75, "Q.TXT",
        prepare=run_program("QUIPDEX.LIN"), linux_only=quipdex_run.RUNNING_PROGRAM),
    Row("read-only position file (mode 444)", REQUEST, 75, "Q.TXT",
        prepare=chmod_read_only("QUIPDEX.LIN")),
    Row("read-only position file (DOS attribute)", REQUEST, 75, "Q.TXT",
        prepare=dos_read_only("QUIPDEX.LIN"), linux_only=quipdex_run.DOS_READ_ONLY),
    # A read conflicts only with an exclusive lock; the write with any lock.
    Row("record write lock, at the read", REQUEST, 70, "QUIPDEX.LIN",
        prepare=hold_lock("record-write")),
    Row("exclusive flock, at the read", REQUEST, 70, "QUIPDEX.LIN",
        prepare=hold_lock("flock-exclusive"), linux_only=quipdex_run.FLOCK),
    Row("record read lock, at the write", REQUEST, 70, "Q.TXT",
        prepare=hold_lock("record-read")),
    Row("shared flock, at the write", REQUEST, 70, "Q.TXT", prepare=hold_lock("flock-shared"),
        linux_only=quipdex_run.FLOCK),
    Row("'?' in the reply name, not-understood path", ["@A?C", "*"], 64, None,
        files={"ABC.OUT": b"abc\r\n"}, deleted=()),
    Row("'*' in the first word, not-understood path", ["@N1*"], 64, None, deleted=()),
    Row("'?' in the reply name, delivery path", ["@A?C", "*Q.TXT"], 64, "A?C.OUT",
        files={"ABC.OUT": b"abc\r\n"}, deleted=(), position=b"3\r\n"),
    Row("reply name is a directory", REQUEST, 75, "N1.OUT", files={"N1.OUT": None},
        prepare=make_directory("N1.OUT"), deleted=(), position=b"3\r\n"),
    Row("reply in a missing directory", ["@NODIR\\N1", "*Q.TXT"], 76, "NODIR\\N1.OUT",
        deleted=(), position=b"3\r\n"),
]


class TrapTableTest(quipdex_run.QuipdexTestCase):

    def test_failures(self):
        for row in ROWS:
            with self.subTest(row.name):
                if row.linux_only:
                    quipdex_run.linux_only(self, row.linux_only)
                work = self.workdir()
                files = {"Q.TXT": SAYINGS, "QUIPDEX.LIN": b"2\r\n", "N1.OUT": b"stale\r\n"}
                files.update(row.files)
                for name, data in files.items():
                    if data is not None:
                        work.write(name, data)
                if row.prepare:
                    row.prepare(self, work)
                expected = snapshot(work)
                for name in row.deleted:
                    del expected[name]
                if row.position is not None:
                    expected["QUIPDEX.LIN"] = row.position
                expected["ERROR.LOG"] = log_entry(row.number, row.last_file)

                result = work.run(row.args)
                self.assertEqual(result.status, 0)
                self.assertEqual(result.stdout, trapped_stdout(row.number))
                self.assertEqual(snapshot(work), expected)


class ErrorLogTest(quipdex_run.QuipdexTestCase):

    def fail_once(self, args=("@A?C", "*")):
        """A trapped failure with the four-line entry of error 64."""
        result = self.work.run(list(args))
        self.assertEqual((result.status, result.stdout), (0, trapped_stdout(64)))
        return self.work.read("ERROR.LOG")

    def test_where_the_entry_goes(self):
        entry = log_entry(64)
        self.assertEqual(len(entry), 110)
        tail_127 = b"x" * 127
        cases = [
            ("missing log", None, entry),
            ("empty log", b"", entry),
            ("plain log", b"old\r\n", b"old\r\n" + entry),
            ("ending in Ctrl-Z", b"old\r\n\x1a", b"old\r\n" + entry),
            ("two Ctrl-Z: the first counts", b"old\r\n\x1a\r\n\x1a", b"old\r\n" + entry),
            # The Ctrl-Z and as many bytes as the entry is long are overwritten; the bytes
            # beyond stay, the file is not shortened.
            ("Ctrl-Z 128 bytes from the end", b"old\r\n\x1a" + tail_127,
             b"old\r\n" + entry + tail_127[len(entry) - 1:]),
            ("Ctrl-Z 129 bytes from the end", b"old\r\n\x1a" + tail_127 + b"y",
             b"old\r\n\x1a" + tail_127 + b"y" + entry),
            ("Ctrl-Z far back", b"\x1a" + b"z" * 500, b"\x1a" + b"z" * 500 + entry),
        ]
        for name, before, after in cases:
            with self.subTest(name):
                (self.work.path / "ERROR.LOG").unlink(missing_ok=True)
                if before is not None:
                    self.work.write("ERROR.LOG", before)
                self.assertEqual(self.fail_once(), after)

    def test_failing_runs_add_one_entry_each(self):
        self.work.write("QUIPDEX.LIN", b"")
        self.work.write("Q.TXT", SAYINGS)
        for _ in range(2):
            result = self.work.run(REQUEST)
            self.assertEqual((result.status, result.stdout), (0, trapped_stdout(62)))
        self.assertEqual(self.work.read("ERROR.LOG"), log_entry(62, "QUIPDEX.LIN") * 2)
        self.assertEqual(self.work.read("QUIPDEX.LIN"), b"")

    def test_read_only_log_keeps_the_report_and_the_status(self):
        for prepare in (chmod_read_only("ERROR.LOG"), dos_read_only("ERROR.LOG")):
            with self.subTest(prepare.__qualname__):
                if prepare.__qualname__.startswith("dos_read_only"):
                    quipdex_run.linux_only(self, quipdex_run.DOS_READ_ONLY)
                work = self.workdir()
                work.write("ERROR.LOG", b"old\r\n\x1a")
                prepare(self, work)
                result = work.run(REQUEST)
                self.assertEqual((result.status, result.stdout), (0, trapped_stdout(53)))
                self.assertEqual(work.read("ERROR.LOG"), b"old\r\n\x1a")

    def test_long_last_file_name_is_written_whole(self):
        directories = "\\".join(f"DIRECTO{i}" for i in range(10))
        (self.work.path / directories.replace("\\", "/")).mkdir(parents=True)
        name = directories + "\\Q.TXT"
        self.assertGreater(len(name), 80)
        result = self.work.run(["@N1", "*" + name.lower()])
        self.assertEqual((result.status, result.stdout), (0, trapped_stdout(53)))
        self.assertEqual(self.work.read("ERROR.LOG"), log_entry(53, name))


if __name__ == "__main__":
    quipdex_run.main()
