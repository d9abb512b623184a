"""Symbolic links in the program's own file names: a link is followed, and writing through
one whose target does not exist makes the target, as any new file is made. The links
themselves stay as they are."""

import collections
import os
import pathlib
import shutil
import tempfile

import quipdex_run
from expected_output import log_entry, trapped_stdout

SAYINGS = b"A\r\nB\r\nC\r\n"
REQUEST = ["@N1", "*Q.TXT"]


def entries(root):
    """Every entry under root: a symbolic link as ("->", its target), a file as its bytes."""
    found = {}
    for directory, subdirectories, files in os.walk(root):
        for name in subdirectories + files:
            path = os.path.join(directory, name)
            key = os.path.relpath(path, root)
            if os.path.islink(path):
                found[key] = ("->", os.readlink(path))
            elif os.path.isfile(path):
                found[key] = pathlib.Path(path).read_bytes()
    return found


def link(target):
    return ("->", target)


# links: symbolic links made in the work directory ("{outside}" stands for another
# directory); runs: (arguments, error number trapped or None); after: every entry of the work
# directory at the end; outside: the entries of the other directory at the end.
Row = collections.namedtuple("Row", "name links files runs after outside",
                             defaults=({}, {}))

BASE = {"Q.TXT": SAYINGS, "QUIPDEX.LIN": b"2\r\n"}

ROWS = [
    Row("reply link, relative target", {"N1.OUT": "TARGET.TXT"}, BASE, [(REQUEST, None)],
        {**BASE, "QUIPDEX.LIN": b"3\r\n", "N1.OUT": link("TARGET.TXT"),
         "TARGET.TXT": b"B\r\n"}),
    # A relative target is taken from the link's own directory.
    Row("reply link in a subdirectory, relative target", {"SUB/N1.OUT": "T.OUT"},
        BASE, [(["@SUB\\N1", "*Q.TXT"], None)],
        {**BASE, "QUIPDEX.LIN": b"3\r\n", "SUB/N1.OUT": link("T.OUT"),
         "SUB/T.OUT": b"B\r\n"}),
    Row("reply link, absolute target", {"N1.OUT": "{outside}/REPLY"}, BASE, [(REQUEST, None)],
        {**BASE, "QUIPDEX.LIN": b"3\r\n", "N1.OUT": link("{outside}/REPLY")},
        outside={"REPLY": b"B\r\n"}),
    Row("reply link to a dangling link", {"N1.OUT": "HOP", "HOP": "END.OUT"}, BASE,
        [(REQUEST, None)],
        {**BASE, "QUIPDEX.LIN": b"3\r\n", "N1.OUT": link("HOP"), "HOP": link("END.OUT"),
         "END.OUT": b"B\r\n"}),
    # The position file is made through the link, and read through it at the next run.
    Row("position file link", {"QUIPDEX.LIN": "POS"}, {"Q.TXT": SAYINGS},
        [(REQUEST, None), (REQUEST, None)],
        {"Q.TXT": SAYINGS, "QUIPDEX.LIN": link("POS"), "POS": b"3\r\n", "N1.OUT": b"B\r\n"}),
    Row("error log link", {"ERROR.LOG": "{outside}/LOG"}, {}, [(REQUEST, 53)],
        {"ERROR.LOG": link("{outside}/LOG")}, outside={"LOG": log_entry(53, "Q.TXT")}),
    # The name is there, but its file cannot be made: the path is not found.
    Row("reply link into a missing directory", {"N1.OUT": "NODIR/T"}, BASE, [(REQUEST, 76)],
        {**BASE, "QUIPDEX.LIN": b"3\r\n", "N1.OUT": link("NODIR/T"),
         "ERROR.LOG": log_entry(76, "N1.OUT")}),
    Row("reply link in a loop", {"N1.OUT": "LOOP", "LOOP": "N1.OUT"}, BASE, [(REQUEST, 76)],
        {**BASE, "QUIPDEX.LIN": b"3\r\n", "N1.OUT": link("LOOP"), "LOOP": link("N1.OUT"),
         "ERROR.LOG": log_entry(76, "N1.OUT")}),
    # The directory search sees no file: the stale-reply deletion leaves the link alone.
    Row("silent end with a dangling reply link", {"N1.OUT": "TARGET.TXT"}, BASE,
        [(["@N1"], None)], {**BASE, "N1.OUT": link("TARGET.TXT")}),
]


class DanglingLinkTest(quipdex_run.QuipdexTestCase):

    def test_links_in_the_program_s_names(self):
        quipdex_run.linux_only(self, quipdex_run.SYMBOLIC_LINKS)
        for row in ROWS:
            with self.subTest(row.name):
                work = self.workdir()
                outside = pathlib.Path(tempfile.mkdtemp(prefix="quipdex-outside-"))
                self.addCleanup(shutil.rmtree, outside)
                place = lambda text: text.replace("{outside}", str(outside))
                for name, data in row.files.items():
                    work.write(name, data)
                for name, target in row.links.items():
                    (work.path / name).parent.mkdir(parents=True, exist_ok=True)
                    os.symlink(place(target), work.path / name)

                for args, number in row.runs:
                    result = work.run(args)
                    self.assertEqual(result.status, 0, args)
                    self.assertEqual(result.stdout, trapped_stdout(number) if number else b"",
                                     args)
                expected = {name: link(place(value[1])) if isinstance(value, tuple) else value
                            for name, value in row.after.items()}
                self.assertEqual(entries(work.path), expected)
                self.assertEqual(entries(outside), row.outside)


if __name__ == "__main__":
    quipdex_run.main()
