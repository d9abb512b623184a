"""Runs in a working directory whose name holds a backslash: the host's directory is taken as
the host spells it, so a backslash there is part of a name, and the program's relative names
(the reply, the position file, the error log, a saying file) land in that directory."""

import collections
import os

import quipdex_run
from expected_output import log_entry, trapped_stdout

SAYINGS = b"A\r\nB\r\nC\r\n"
REQUEST = ["@N1", "*Q.TXT"]

# Where the program runs, below the work directory.
DIRECTORIES = ["a\\b", "a\\b/SUB", "end\\", "\\"]

# files: what is there before the run and after it, named from the directory of the run
# ("../" names its parent); stdout: the run's output.
Row = collections.namedtuple("Row", "name args before after stdout")

ROWS = [
    Row("delivery", REQUEST,
        {"Q.TXT": SAYINGS, "QUIPDEX.LIN": b"2\r\n", "N1.OUT": b"stale\r\n"},
        {"Q.TXT": SAYINGS, "QUIPDEX.LIN": b"3\r\n", "N1.OUT": b"B\r\n"}, b""),
    Row("silent end deletes the stale reply", ["@N1"],
        {"Q.TXT": SAYINGS, "N1.OUT": b"stale\r\n"}, {"Q.TXT": SAYINGS}, b""),
    Row("trapped failure logs here", REQUEST, {"QUIPDEX.LIN": b"2\r\n", "N1.OUT": b"stale\r\n"},
        {"QUIPDEX.LIN": b"2\r\n", "ERROR.LOG": log_entry(53, "Q.TXT")}, trapped_stdout(53)),
    # ".." climbs out of the directory whole, never out of a part of its name.
    Row("saying file in the parent", ["@N1", "*..\\UP.TXT"], {"../UP.TXT": SAYINGS},
        {"../UP.TXT": SAYINGS, "QUIPDEX.LIN": b"2\r\n", "N1.OUT": b"A\r\n"}, b""),
]


def tree(root):
    """Every file under root and its bytes, named by its path from root."""
    return {os.path.relpath(os.path.join(directory, name), root):
            open(os.path.join(directory, name), "rb").read()
            for directory, _, names in os.walk(root) for name in names}


class BackslashInTheWorkingDirectoryTest(quipdex_run.QuipdexTestCase):

    def test_relative_names_land_in_the_working_directory(self):
        quipdex_run.linux_only(self, quipdex_run.BACKSLASH_DIRECTORY)
        for directory in DIRECTORIES:
            for row in ROWS:
                with self.subTest(directory=directory, case=row.name):
                    work = self.workdir()
                    here = work.path / directory
                    here.mkdir(parents=True)
                    named = lambda files: {os.path.normpath(os.path.join(directory, name)): data
                                           for name, data in files.items()}
                    for name, data in named(row.before).items():
                        work.write(name, data)

                    result = quipdex_run.run(row.args, cwd=here)
                    self.assertEqual((result.status, result.stdout), (0, row.stdout))
                    self.assertEqual(tree(work.path), named(row.after))


if __name__ == "__main__":
    quipdex_run.main()
