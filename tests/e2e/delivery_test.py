"""Saying delivery through the real binary: which line becomes the reply and what position
is stored for the next run."""

import pathlib
import shutil
import tempfile

import quipdex_run
from expected_output import log_entry, trapped_stdout

# A, an empty line, C.
THREE_LINES = b"A\r\n\r\nC\r\n"
REQUEST = ["@N1", "*Q.TXT"]
DRIVE = quipdex_run.CURRENT_DRIVE  # the drive of the working directory


def deliver_once(test, work, args=REQUEST):
    """One run that must end as a delivery; gives (reply, position file)."""
    result = work.run(args)
    test.assertEqual((result.status, result.stdout), (0, b""))
    test.assertFalse(work.exists("ERROR.LOG"))
    return work.read("N1.OUT"), work.read("QUIPDEX.LIN")


class WorkedExampleTest(quipdex_run.QuipdexTestCase):

    def test_stored_position_chooses_the_saying(self):
        # (position file's first line, saying delivered, position stored afterwards).
        cases = [
            (None, b"A", b"2"),
            (b"1", b"A", b"2"),
            (b"2", b"A", b"3"),   # line 2 is empty: the held saying stays A
            (b"3", b"C", b"1"),
            (b"4", b"C", b"1"),
            (b"2.5", b"A", b"3.5"),
            (b"3.5", b"C", b"1"),
            (b"0", b"A", b"1"),
            (b"none here", b"A", b"1"),
            (b"-2", b"A", b"-1"),
        ]
        for stored, saying, next_position in cases:
            with self.subTest(stored=stored):
                work = self.workdir()
                work.write("Q.TXT", THREE_LINES)
                work.write("N1.OUT", b"stale\r\n")
                if stored is not None:
                    work.write("QUIPDEX.LIN", stored + b"\r\n")
                self.assertEqual(deliver_once(self, work),
                                 (saying + b"\r\n", next_position + b"\r\n"))
                self.assertEqual(work.read("Q.TXT"), THREE_LINES)

    def test_runs_in_a_row_rotate(self):
        self.work.write("Q.TXT", THREE_LINES)
        sayings = [deliver_once(self, self.work)[0] for _ in range(6)]
        self.assertEqual(sayings, [b"A\r\n", b"A\r\n", b"C\r\n"] * 2)


def delivers(args, reply, position):
    """A run that delivers reply and stores position."""
    return (args, reply + b"\r\n", position + b"\r\n", None)


def fails(args, number, last_file, position):
    """A trapped failure: no reply, the position file as given, one log entry more."""
    return (args, None, position + b"\r\n", (number, last_file))


def short_path_directory(test):
    """A new directory outside the work directory whose whole path is made of 8.3 names, so
    that the program can name it from the root; (host path, its components)."""
    base = pathlib.Path(tempfile.mkdtemp(prefix="")).resolve()
    test.addCleanup(shutil.rmtree, base)
    parts = base.parts[1:]
    if any(len(p) > 8 or "." in p or " " in p for p in parts):
        return None, None
    return base, parts


class DeliveryEdgeTest(quipdex_run.QuipdexTestCase):

    def test_edge_cases(self):
        long_saying = (bytes(range(32, 127)) * 4)[:300]
        outside, parts = short_path_directory(self)
        if outside is not None:
            (outside / "q.txt").write_bytes(b"P1\r\nP2\r\n")
            dos_absolute = f"{DRIVE}:\\" + "\\".join(parts) + "\\Q.TXT"
            host_absolute = "/" + "/".join(parts) + "/q.txt"
        # (name, files in the work directory, position file's first line, successive runs).
        cases = [
            ("empty saying file", {"Q.TXT": b""}, b"3", [delivers(REQUEST, b"", b"1")]),
            ("first byte 1Ah", {"Q.TXT": b"\x1aA\r\nB\r\n"}, b"2",
             [delivers(REQUEST, b"", b"1")]),
            ("only empty lines", {"Q.TXT": b"\r\n\r\n\r\n"}, None,
             [delivers(REQUEST, b"", b"2"), delivers(REQUEST, b"", b"3"),
              delivers(REQUEST, b"", b"1"), delivers(REQUEST, b"", b"2")]),
            ("empty first line", {"Q.TXT": b"\r\nB\r\n"}, b"1",
             [delivers(REQUEST, b"", b"2")]),
            ("empty last line", {"Q.TXT": b"A\r\nB\r\n\r\n"}, b"2",
             [delivers(REQUEST, b"B", b"3"), delivers(REQUEST, b"B", b"1"),
              delivers(REQUEST, b"A", b"2")]),
            ("LF-only line ends", {"Q.TXT": b"A\nB\nC\n"}, None,
             [delivers(REQUEST, b"A\nB\nC\n", b"1")] * 3),
            ("lines after 1Ah", {"Q.TXT": b"A\r\nB\r\n\x1aC\r\nD\r\n"}, b"3",
             [delivers(REQUEST, b"B", b"1"), delivers(REQUEST, b"A", b"2"),
              delivers(REQUEST, b"B", b"1")]),
            ("last line without CR LF", {"Q.TXT": b"A\r\nB\r\nC"}, b"2",
             [delivers(REQUEST, b"B", b"3"), delivers(REQUEST, b"C", b"1"),
              delivers(REQUEST, b"A", b"2")]),
            ("300-character saying", {"Q.TXT": long_saying + b"\r\nB\r\n"}, None,
             [delivers(REQUEST, long_saying, b"2")]),
            ("missing saying file", {}, b"2",
             [fails(REQUEST, 53, "Q.TXT", b"2"), fails(REQUEST, 53, "Q.TXT", b"2")]),
            ("switching to a shorter file", {"LONG.TXT": b"L1\r\nL2\r\nL3\r\nL4\r\n",
                                             "SHORT.TXT": b"S1\r\nS2\r\n"}, b"3",
             [delivers(["@N1", "*LONG.TXT"], b"L3", b"4"),
              delivers(["@N1", "*SHORT.TXT"], b"S2", b"1"),
              delivers(["@N1", "*LONG.TXT"], b"L1", b"2")]),
            ("subdirectory, lower case on disk", {"sub/q.txt": b"S1\r\nS2\r\n"}, None,
             [delivers(["@N1", "*SUB\\Q.TXT"], b"S1", b"2"),
              delivers(["@N1", "*sub/q.txt"], b"S2", b"1")]),
            # The last part of the saying-file name is cut to eight and three, as DOS cuts it.
            ("name of more than eight without a dot: eight and an extension",
             {"SAYINGSF.ILE": b"S1\r\nS2\r\n"}, None,
             [delivers(["@N1", "*SAYINGSFILE"], b"S1", b"2"),
              delivers(["@N1", "*sayingsfilexyz"], b"S2", b"1")]),
            ("extension of more than three: its first three", {"Q.TEX": b"T1\r\nT2\r\n"}, None,
             [delivers(["@N1", "*Q.TEXT"], b"T1", b"2")]),
            ("more than eight before the dot: no DOS name", {"SAYINGSF.TXT": b"X\r\n"}, b"2",
             [fails(["@N1", "*SAYINGSFILE.TXT"], 64, "SAYINGSFILE.TXT", b"2")]),
            ("drive letter with a relative name", {"Q.TXT": THREE_LINES}, b"3",
             [delivers(["@N1", f"*{DRIVE}:Q.TXT"], b"C", b"1"),
              delivers(["@N1", f"*{DRIVE.lower()}:q.txt"], b"A", b"2")]),
            ("drive letter and absolute path", {}, None,
             [delivers(["@N1", "*" + dos_absolute], b"P1", b"2"),
              delivers(["@N1", "*" + host_absolute], b"P2", b"1")] if outside else None),
        ]
        for name, files, stored, runs in cases:
            with self.subTest(name):
                if runs is None:
                    self.skipTest("the temporary directory has no 8.3 path")
                work = self.workdir()
                for file_name, data in files.items():
                    work.write(file_name, data)
                if stored is not None:
                    work.write("QUIPDEX.LIN", stored + b"\r\n")
                log = b""
                for args, reply, position, failure in runs:
                    work.write("N1.OUT", b"stale\r\n")
                    result = work.run(args)
                    self.assertEqual(result.status, 0)
                    self.assertEqual(work.read("N1.OUT"), reply)
                    self.assertEqual(work.read("QUIPDEX.LIN"), position)
                    if failure:
                        log += log_entry(*failure)
                    self.assertEqual(result.stdout, trapped_stdout(failure[0]) if failure else b"")
                    self.assertEqual(work.read("ERROR.LOG"), log or None)
                if name == "300-character saying":
                    self.assertEqual(len(work.read("N1.OUT")), 302)


if __name__ == "__main__":
    quipdex_run.main()
