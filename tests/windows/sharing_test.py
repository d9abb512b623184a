"""Files that another Windows process holds: with a deny mode (the share mode of its open) or
with a byte-range lock (LockFileEx). The program itself denies nobody, so each hold fails it
at the one step that meets it, as error 70; a stale reply that cannot be deleted because it
is held fails before the trap, its deletion refused as access denied. One held by a process
that shares deletion too is deleted, and the new reply is a file of its own. A QUIPDEX.LIN
that another process holds sharing reading and writing but not deletion (an editor, a backup
tool) is rewritten in place: no run makes a new file for it, which could not take its place
and would be waited for, and runs at once keep the rotation."""

import collections
import ctypes
import os
import re
import struct
import threading

import quipdex_run
import windows_support
from expected_output import log_entry, trapped_stdout, untrapped_pattern

SAYINGS = b"A\r\nB\r\nC\r\n"
REQUEST = ["@N1", "*Q.TXT"]
BEFORE = {"Q.TXT": SAYINGS, "QUIPDEX.LIN": b"2\r\n", "N1.OUT": b"stale\r\n"}


def snapshot(work):
    return {name: work.read(name) for name in work.names()}


# held: the file and how it is held; number and last_file: the trapped failure, None for a
# delivery; position: the position file afterwards.
Row = collections.namedtuple("Row", "name held mode number last_file position")

ROWS = [
    Row("position file shared with nobody: refused at the read", "QUIPDEX.LIN", "deny-all",
        70, "QUIPDEX.LIN", b"2\r\n"),
    Row("position file shared for reading only: read, refused at the write", "QUIPDEX.LIN",
        "deny-write", 70, "Q.TXT", b"2\r\n"),
    Row("position file under an exclusive lock: refused at the read", "QUIPDEX.LIN", "lock",
        70, "QUIPDEX.LIN", b"2\r\n"),
    Row("position file under a shared lock: read, refused at the write", "QUIPDEX.LIN",
        "lock-shared", 70, "Q.TXT", b"2\r\n"),
    Row("saying file shared with nobody: refused at its open", "Q.TXT", "deny-all",
        70, "Q.TXT", b"2\r\n"),
    Row("saying file under an exclusive lock: refused at its read", "Q.TXT", "lock",
        70, "Q.TXT", b"2\r\n"),
    # Reading needs nobody's leave to write.
    Row("saying file shared for reading only: delivered", "Q.TXT", "deny-write",
        None, None, b"3\r\n"),
    Row("saying file under a shared lock: delivered", "Q.TXT", "lock-shared",
        None, None, b"3\r\n"),
]


class HeldFileTest(quipdex_run.QuipdexTestCase):

    def test_held_files_fail_the_step_that_meets_them(self):
        for row in ROWS:
            with self.subTest(row.name):
                work = self.workdir(BEFORE)
                windows_support.hold(self, work, row.held, row.mode)
                expected = {"Q.TXT": SAYINGS, "QUIPDEX.LIN": row.position}

                result = work.run(REQUEST)
                self.assertEqual(result.status, 0)
                if row.number is None:
                    self.assertEqual(result.stdout, b"")
                    expected["N1.OUT"] = b"B\r\n"
                else:
                    self.assertEqual(result.stdout, trapped_stdout(row.number))
                    expected["ERROR.LOG"] = log_entry(row.number, row.last_file)
                self.assertEqual(snapshot(work), expected)

    def test_held_error_log_keeps_the_report_and_the_status(self):
        for mode in ("deny-all", "lock"):
            with self.subTest(mode):
                work = self.workdir()
                work.write("ERROR.LOG", b"old\r\n")
                windows_support.hold(self, work, "ERROR.LOG", mode)
                result = work.run(REQUEST)
                self.assertEqual((result.status, result.stdout), (0, trapped_stdout(53)))
                self.assertEqual(work.read("ERROR.LOG"), b"old\r\n")

    def test_held_stale_reply_is_an_untrapped_failure(self):
        # The sharing violation refuses the deletion as access denied, as for a read-only file.
        for mode in ("deny-all", "deny-delete"):
            with self.subTest(mode):
                work = self.workdir(BEFORE)
                windows_support.hold(self, work, "N1.OUT", mode)
                result = work.run(REQUEST)
                self.assertEqual(result.status, 255)
                report = untrapped_pattern("Path/File access error")
                self.assertIsNotNone(report.fullmatch(result.stdout), result.stdout)
                self.assertEqual(snapshot(work), BEFORE)

    def test_stale_reply_held_with_delete_sharing_gives_way_to_the_new_reply(self):
        # Indexers, virus scanners and viewers hold files so. The deletion then may leave the
        # stale reply under its name until the holder lets go, and a new reply written into
        # it would go with it.
        work = self.workdir(BEFORE)
        release = windows_support.hold(self, work, "N1.OUT", "share-all")
        result = work.run(REQUEST)
        self.assertEqual((result.status, result.stdout), (0, b""))
        self.assertEqual(work.read("N1.OUT"), b"B\r\n")
        release()
        self.assertEqual(snapshot(work),
                         {"Q.TXT": SAYINGS, "QUIPDEX.LIN": b"3\r\n", "N1.OUT": b"B\r\n"})


WORKERS = 8
RUNS_PER_WORKER = 10
MANY = [b"Saying %03d" % n for n in range(1, 101)]
IN_CREATE = 0x100
TEMPORARY = re.compile(rb"\.QDX[0-9A-F]{16}\.TMP")


def temporaries_made(directory, run):
    """The names of the program's temporaries that appear in the directory while `run` runs,
    as inotify reports them."""
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
    if fd < 0 or libc.inotify_add_watch(fd, os.fsencode(directory), IN_CREATE) < 0:
        raise OSError(ctypes.get_errno(), "inotify")
    try:
        run()
        names = []
        while True:
            try:
                data = os.read(fd, 65536)
            except BlockingIOError:
                return names
            at = 0
            while at < len(data):
                length = struct.unpack_from("iIII", data, at)[3]
                name = data[at + 16:at + 16 + length].rstrip(b"\0")
                at += 16 + length
                if TEMPORARY.fullmatch(name):
                    names.append(name)
    finally:
        os.close(fd)


class HeldPositionFileTest(quipdex_run.QuipdexTestCase):

    def test_runs_make_no_new_file_for_it(self):
        # The reply is the one new file of a delivery: a temporary that gets its name. A
        # replacement of the held position file would be another, which could not take its
        # place while it is held, and the run would wait for it.
        work = self.workdir({"Q.TXT": b"".join(s + b"\r\n" for s in MANY),
                             "QUIPDEX.LIN": b"1\r\n"})
        windows_support.hold(self, work, "QUIPDEX.LIN", "deny-delete")
        for n in range(1, 4):
            def deliver():
                result = work.run(REQUEST)
                self.assertEqual((result.status, result.stdout), (0, b""))
            self.assertEqual(len(temporaries_made(work.path, deliver)), 1, "run %d" % n)
        self.assertEqual(snapshot(work), {"Q.TXT": b"".join(s + b"\r\n" for s in MANY),
                                          "QUIPDEX.LIN": b"4\r\n",
                                          "N1.OUT": MANY[2] + b"\r\n"})

    def test_runs_at_once_keep_the_rotation(self):
        work = self.workdir({"Q.TXT": b"".join(s + b"\r\n" for s in MANY),
                             "QUIPDEX.LIN": b"1\r\n"})
        windows_support.hold(self, work, "QUIPDEX.LIN", "deny-delete")
        start = threading.Barrier(WORKERS)
        delivered = []
        problems = []

        def worker(k):
            try:
                start.wait()
                for _ in range(RUNS_PER_WORKER):
                    result = work.run([f"@N{k}", "*Q.TXT"], timeout=30)
                    if (result.status, result.stdout) != (0, b""):
                        problems.append(f"worker {k}: {result}")
                    # Only this worker writes its reply, so it is read without a race.
                    delivered.append(work.read(f"N{k}.OUT"))
            except Exception as error:  # reported after the join, in the main thread
                problems.append(f"worker {k}: {error!r}")

        threads = [threading.Thread(target=worker, args=(k,)) for k in range(1, WORKERS + 1)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(problems, [])
        total = WORKERS * RUNS_PER_WORKER
        repeats = total - len(set(delivered))
        self.assertEqual(sorted(delivered), [s + b"\r\n" for s in MANY[:total]],
                         f"{repeats} of {total} deliveries repeat a saying")
        self.assertEqual(work.read("QUIPDEX.LIN"), b"%d\r\n" % (total + 1))
        self.assertFalse(work.exists("ERROR.LOG"))


if __name__ == "__main__":
    quipdex_run.main()
