"""Read-only, hidden and system as the files' own Windows attributes, set with the Windows
API (SetFileAttributes) by another process: the program refuses to write or delete a
read-only file, its existence test does not see hidden and system files, and it never
changes a file's attributes."""

import collections

import quipdex_run
import windows_support
from expected_output import NOT_UNDERSTOOD, log_entry, trapped_stdout, untrapped_pattern

SAYINGS = b"A\r\nB\r\nC\r\n"
REQUEST = ["@N1", "*Q.TXT"]
BEFORE = {"Q.TXT": SAYINGS, "QUIPDEX.LIN": b"2\r\n", "N1.OUT": b"stale\r\n"}


def snapshot(work):
    return {name: work.read(name) for name in work.names()}


def without_archive(letters):
    # Wine shows every file as an archive, having no archive bit of its own to keep.
    return letters.replace("A", "")


def trapped(number, last_file, **after):
    return (0, trapped_stdout(number), {**after, "ERROR.LOG": log_entry(number, last_file)})


def untrapped(text, **after):
    return (255, untrapped_pattern(text), after)


def delivered(**after):
    return (0, b"", after)


# file and letters: the attributes given before the run; args; the end: (status, standard
# output or its pattern, the files that change); runs: how often the request runs.
Row = collections.namedtuple("Row", "name file letters args end runs", defaults=(1,))

ROWS = [
    Row("read-only position file: refused at the write", "QUIPDEX.LIN", "R", REQUEST,
        trapped(75, "Q.TXT", **{"N1.OUT": None})),
    Row("read-only saying file: only read, delivered", "Q.TXT", "R", REQUEST,
        delivered(**{"N1.OUT": b"B\r\n", "QUIPDEX.LIN": b"3\r\n"})),
    Row("read-only stale reply: its deletion is refused", "N1.OUT", "R", REQUEST,
        untrapped("Path/File access error")),
    Row("read-only stale reply on the silent path", "N1.OUT", "R", ["@N1"],
        untrapped("Path/File access error")),
    # The existence test does not see it, so it is neither deleted nor a stale reply.
    Row("hidden stale reply stays", "N1.OUT", "H", ["@N1"], delivered()),
    Row("system stale reply stays", "N1.OUT", "S", ["@N1"], delivered()),
    # Absent to the read: each run starts at 1, and the file is rewritten in place.
    Row("hidden position file counts as absent", "QUIPDEX.LIN", "H", REQUEST,
        delivered(**{"N1.OUT": b"A\r\n", "QUIPDEX.LIN": b"2\r\n"}), runs=2),
    Row("system position file counts as absent", "QUIPDEX.LIN", "S", REQUEST,
        delivered(**{"N1.OUT": b"A\r\n", "QUIPDEX.LIN": b"2\r\n"}), runs=2),
    Row("archive bit alone changes nothing", "QUIPDEX.LIN", "A", REQUEST,
        delivered(**{"N1.OUT": b"B\r\n", "QUIPDEX.LIN": b"3\r\n"})),
    # A hidden reply is not deleted first; the not-understood reply is written over it.
    Row("hidden reply file gets the not-understood reply", "N1.OUT", "H", ["@N1", "*"],
        delivered(**{"N1.OUT": NOT_UNDERSTOOD})),
]


class AttributesTest(quipdex_run.QuipdexTestCase):

    def test_attributes_set_by_another_process(self):
        for row in ROWS:
            with self.subTest(row.name):
                work = self.workdir(BEFORE)
                windows_support.set_attributes(work, row.file, row.letters)
                status, stdout, changes = row.end
                expected = dict(BEFORE)
                expected.update(changes)
                expected = {name: data for name, data in expected.items() if data is not None}

                for _ in range(row.runs):
                    result = work.run(row.args)
                    self.assertEqual(result.status, status)
                    if isinstance(stdout, bytes):
                        self.assertEqual(result.stdout, stdout)
                    else:
                        self.assertIsNotNone(stdout.fullmatch(result.stdout), result.stdout)
                self.assertEqual(snapshot(work), expected)
                self.assertEqual(without_archive(windows_support.attributes(work, row.file)),
                                 without_archive(row.letters))

    def test_read_only_error_log_keeps_the_report_and_the_status(self):
        self.work.write("ERROR.LOG", b"old\r\n\x1a")
        windows_support.set_attributes(self.work, "ERROR.LOG", "R")
        result = self.work.run(REQUEST)
        self.assertEqual((result.status, result.stdout), (0, trapped_stdout(53)))
        self.assertEqual(self.work.read("ERROR.LOG"), b"old\r\n\x1a")
        self.assertEqual(without_archive(windows_support.attributes(self.work, "ERROR.LOG")), "R")


if __name__ == "__main__":
    quipdex_run.main()
