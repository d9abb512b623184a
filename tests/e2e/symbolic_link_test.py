"""Symbolic links in the program's own file names: reading follows a link, and writing follows
one of the running user's (or of the directory's owner) to the file it names, which stays the
same file. A new file is never made through a link: a link at its name that leads nowhere
is replaced by the new file, and the name it points to is never made. A link of another user
is not written through, and one planted while a run goes on changes nothing outside."""

import collections
import fcntl
import os
import pathlib
import shutil
import subprocess
import tempfile
import time

import quipdex_run
from expected_output import TURN_BYTE, log_entry, trapped_stdout

SAYINGS = b"A\r\nB\r\nC\r\n"
REQUEST = ["@N1", "*Q.TXT"]
NOBODY = 65534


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
# directory at the end; outside: the entries of the other directory at the end;
# outside_files: what the other directory holds before; owners: the user a link is given to
# (which needs root).
Row = collections.namedtuple("Row", "name links files runs after outside outside_files owners",
                             defaults=({}, {}, {}))

BASE = {"Q.TXT": SAYINGS, "QUIPDEX.LIN": b"2\r\n"}

ROWS = [
    # A link of the reply's name that leads nowhere: the reply takes its place.
    Row("reply link, relative target", {"N1.OUT": "TARGET.TXT"}, BASE, [(REQUEST, None)],
        {**BASE, "QUIPDEX.LIN": b"3\r\n", "N1.OUT": b"B\r\n"}),
    Row("reply link in a subdirectory, relative target", {"SUB/N1.OUT": "T.OUT"},
        BASE, [(["@SUB\\N1", "*Q.TXT"], None)],
        {**BASE, "QUIPDEX.LIN": b"3\r\n", "SUB/N1.OUT": b"B\r\n"}),
    Row("reply link, absolute target", {"N1.OUT": "{outside}/REPLY"}, BASE, [(REQUEST, None)],
        {**BASE, "QUIPDEX.LIN": b"3\r\n", "N1.OUT": b"B\r\n"}),
    Row("reply link to a dangling link", {"N1.OUT": "HOP", "HOP": "END.OUT"}, BASE,
        [(REQUEST, None)],
        {**BASE, "QUIPDEX.LIN": b"3\r\n", "N1.OUT": b"B\r\n", "HOP": link("END.OUT")}),
    Row("reply link into a missing directory", {"N1.OUT": "NODIR/T"}, BASE, [(REQUEST, None)],
        {**BASE, "QUIPDEX.LIN": b"3\r\n", "N1.OUT": b"B\r\n"}),
    # A link to a file: the stale reply's deletion takes the link, not the file.
    Row("reply link to a file", {"N1.OUT": "{outside}/KEPT"}, BASE, [(REQUEST, None)],
        {**BASE, "QUIPDEX.LIN": b"3\r\n", "N1.OUT": b"B\r\n"},
        outside={"KEPT": b"kept\r\n"}, outside_files={"KEPT": b"kept\r\n"}),
    # The first position file takes the place of a link that leads nowhere; from then on it
    # is a file of its own.
    Row("position file link leading nowhere", {"QUIPDEX.LIN": "POS"}, {"Q.TXT": SAYINGS},
        [(REQUEST, None), (REQUEST, None)],
        {"Q.TXT": SAYINGS, "QUIPDEX.LIN": b"3\r\n", "N1.OUT": b"B\r\n"}),
    # A link to a position file elsewhere: read and rewritten in place through it.
    Row("position file link to a file", {"QUIPDEX.LIN": "{outside}/POS"}, {"Q.TXT": SAYINGS},
        [(REQUEST, None), (REQUEST, None)],
        {"Q.TXT": SAYINGS, "QUIPDEX.LIN": link("{outside}/POS"), "N1.OUT": b"C\r\n"},
        outside={"POS": b"1\r\n"}, outside_files={"POS": b"2\r\n"}),
    Row("error log link leading nowhere", {"ERROR.LOG": "{outside}/LOG"}, {}, [(REQUEST, 53)],
        {"ERROR.LOG": log_entry(53, "Q.TXT")}),
    Row("error log link to a log", {"ERROR.LOG": "{outside}/LOG"}, {}, [(REQUEST, 53)],
        {"ERROR.LOG": link("{outside}/LOG")},
        outside={"LOG": b"old\r\n" + log_entry(53, "Q.TXT")}, outside_files={"LOG": b"old\r\n"}),
    Row("reply link in a loop", {"N1.OUT": "LOOP", "LOOP": "N1.OUT"}, BASE, [(REQUEST, 76)],
        {**BASE, "QUIPDEX.LIN": b"3\r\n", "N1.OUT": link("LOOP"), "LOOP": link("N1.OUT"),
         "ERROR.LOG": log_entry(76, "N1.OUT")}),
    # The directory search sees no file: the stale-reply deletion leaves the link alone.
    Row("silent end with a dangling reply link", {"N1.OUT": "TARGET.TXT"}, BASE,
        [(["@N1"], None)], {**BASE, "N1.OUT": link("TARGET.TXT")}),
    # A link of another user, in a directory of a third (the test's), is read through but not
    # written through: the position's rewrite is refused, the log's entry too.
    Row("position file link of another user", {"QUIPDEX.LIN": "{outside}/POS"},
        {"Q.TXT": SAYINGS}, [(REQUEST, 75)],
        {"Q.TXT": SAYINGS, "QUIPDEX.LIN": link("{outside}/POS"),
         "ERROR.LOG": log_entry(75, "Q.TXT")},
        outside={"POS": b"2\r\n"}, outside_files={"POS": b"2\r\n"},
        owners={"QUIPDEX.LIN": NOBODY}),
    Row("error log link of another user", {"ERROR.LOG": "{outside}/LOG"}, {}, [(REQUEST, 53)],
        {"ERROR.LOG": link("{outside}/LOG")},
        outside={"LOG": b"old\r\n"}, outside_files={"LOG": b"old\r\n"},
        owners={"ERROR.LOG": NOBODY}),
]


class DanglingLinkTest(quipdex_run.QuipdexTestCase):

    def test_links_in_the_program_s_names(self):
        quipdex_run.linux_only(self, quipdex_run.SYMBOLIC_LINKS)
        for row in ROWS:
            with self.subTest(row.name):
                if row.owners and os.geteuid() != 0:
                    self.skipTest("needs root to give a link to another user")
                work = self.workdir()
                outside = pathlib.Path(tempfile.mkdtemp(prefix="quipdex-outside-"))
                self.addCleanup(shutil.rmtree, outside)
                place = lambda text: text.replace("{outside}", str(outside))
                for name, data in row.files.items():
                    work.write(name, data)
                for name, data in row.outside_files.items():
                    (outside / name).write_bytes(data)
                for name, target in row.links.items():
                    (work.path / name).parent.mkdir(parents=True, exist_ok=True)
                    os.symlink(place(target), work.path / name)
                    if name in row.owners:
                        os.lchown(work.path / name, row.owners[name], row.owners[name])

                for args, number in row.runs:
                    result = work.run(args)
                    self.assertEqual(result.status, 0, args)
                    self.assertEqual(result.stdout, trapped_stdout(number) if number else b"",
                                     args)
                expected = {name: link(place(value[1])) if isinstance(value, tuple) else value
                            for name, value in row.after.items()}
                self.assertEqual(entries(work.path), expected)
                self.assertEqual(entries(outside), row.outside)


class PlantedLinkTest(quipdex_run.QuipdexTestCase):
    """A link planted at the reply's name while a run goes on, between the deletion of the old
    reply and the new one, by another user in a directory that both may write: the run holds
    at its turn meanwhile (the test holds the turn), so the link is there when the reply is
    made. A link to a file is not written through, and one that leads nowhere is replaced by
    the reply; the file a link names is never touched or made."""

    def test_a_link_planted_at_the_reply_changes_nothing_outside(self):
        quipdex_run.linux_only(self, quipdex_run.SYMBOLIC_LINKS)
        if os.geteuid() != 0:
            self.skipTest("needs root to plant a link of another user")
        cases = [
            # (case, outside before, trapped error, N1.OUT afterwards)
            ("a link to a file", {"VICTIM": b"victim\r\n"}, 75, "link"),
            ("a link that leads nowhere", {}, None, b"B\r\n"),
        ]
        for case, before, number, reply in cases:
            with self.subTest(case):
                work = self.workdir({"Q.TXT": SAYINGS, "QUIPDEX.LIN": b"2\r\n",
                                     "N1.OUT": b"old\r\n"})
                outside = pathlib.Path(tempfile.mkdtemp(prefix="quipdex-outside-"))
                self.addCleanup(shutil.rmtree, outside)
                for name, data in before.items():
                    (outside / name).write_bytes(data)
                holder = os.open(work.path / "QUIPDEX.LIN", os.O_RDWR)
                fcntl.lockf(holder, fcntl.LOCK_EX, 1, TURN_BYTE)
                run = subprocess.Popen(quipdex_run.command(REQUEST), cwd=work.path,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, start_new_session=True)
                deadline = time.monotonic() + 10
                while work.exists("N1.OUT"):  # the old reply goes before the turn
                    self.assertIsNone(run.poll())
                    self.assertLess(time.monotonic(), deadline)
                    time.sleep(0.001)
                os.symlink(outside / "VICTIM", work.path / "N1.OUT")
                os.lchown(work.path / "N1.OUT", NOBODY, NOBODY)
                os.close(holder)
                out, err = run.communicate(timeout=10)
                self.assertEqual((run.returncode, out, err),
                                 (0, trapped_stdout(number) if number else b"", b""))
                self.assertEqual(entries(outside), before)
                if reply == "link":
                    self.assertTrue(os.path.islink(work.path / "N1.OUT"))
                    self.assertEqual(work.read("ERROR.LOG"), log_entry(75, "N1.OUT"))
                else:
                    self.assertEqual(work.read("N1.OUT"), reply)
                self.assertEqual(work.read("QUIPDEX.LIN"), b"3\r\n")


if __name__ == "__main__":
    quipdex_run.main()
