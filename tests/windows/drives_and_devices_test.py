r"""Real drive letters, the reserved device names, and the names that are no DOS names.

The working directory lies on the drive that maps the Linux root (Z: under wine); drive C:
is the prefix's own and exists too. A drive letter that no drive has is error 68. A reserved
device name (CON, NUL, COM1, ... with any extension) is no disk file: the directory search
does not see it and opening it is access denied, so a reply or a saying file of that name is
refused and the device is never written to.

Names are DOS names on Windows as on Linux, and each case below ends as it ends there: an
empty component (two backslashes in a row, a backslash at the end) is path not found (76),
and no name becomes a network name (\\server\share) or a name of the device namespace (\\?\,
\\.\), which Windows would take as such. Under wine a network name \\A\B\N1.OUT is the
Linux file /a/b/N1.OUT, so the cases name a folder of the test's own that way and find it
untouched.
"""

import collections
import os
import pathlib
import secrets
import shutil
import tempfile

import quipdex_run
from expected_output import log_entry, trapped_stdout, untrapped_pattern

SAYINGS = b"A\r\nB\r\nC\r\n"
DRIVE = quipdex_run.CURRENT_DRIVE


def missing_drive():
    """A drive letter that the prefix does not map."""
    devices = pathlib.Path(os.environ["WINEPREFIX"], "dosdevices")
    for letter in "QRSTUVWXY":
        if not (devices / (letter.lower() + ":")).exists():
            return letter
    raise AssertionError("every drive letter from Q: to Y: is mapped")


def snapshot(work):
    return {name: work.read(name) for name in work.names()}


class DriveTest(quipdex_run.QuipdexTestCase):

    def setUp(self):
        super().setUp()
        self.work.write("Q.TXT", SAYINGS)
        self.work.write("QUIPDEX.LIN", b"2\r\n")

    def test_the_current_drive_by_its_letter(self):
        # A name from the root is prepared component by component, so its folders must have
        # 8.3 names: a new folder of such a name, outside the work directory.
        folder = pathlib.Path(tempfile.mkdtemp(prefix="")).resolve()
        self.addCleanup(shutil.rmtree, folder)
        if any(len(p) > 8 or "." in p for p in folder.parts[1:]):
            self.skipTest(f"{folder} has no 8.3 path")
        (folder / "Q.TXT").write_bytes(b"X\r\nY\r\nZ\r\n")
        path = "\\".join(folder.parts[1:]) + "\\Q.TXT"
        # (arguments, the saying delivered: B from the work directory, Y from the folder).
        cases = [
            ("drive and relative name", ["@N1", f"*{DRIVE}:Q.TXT"], b"B"),
            ("small drive letter", ["@N1", f"*{DRIVE.lower()}:q.txt"], b"B"),
            ("drive and absolute path", ["@N1", f"*{DRIVE}:\\{path}"], b"Y"),
            ("absolute path on the current drive", ["@N1", f"*\\{path}"], b"Y"),
            ("recipient with the drive", [f"@{DRIVE}:N1", "*Q.TXT"], b"B"),
        ]
        for name, args, saying in cases:
            with self.subTest(name):
                work = self.workdir()
                work.write("Q.TXT", SAYINGS)
                work.write("QUIPDEX.LIN", b"2\r\n")
                result = work.run(args)
                self.assertEqual((result.status, result.stdout), (0, b""))
                self.assertEqual(work.read("N1.OUT"), saying + b"\r\n")
                self.assertEqual(work.read("QUIPDEX.LIN"), b"3\r\n")
                self.assertFalse(work.exists("ERROR.LOG"))

    def test_another_drive_that_exists(self):
        # A folder with an 8.3 name on drive C:, the prefix's own drive.
        name = "QX" + secrets.token_hex(3).upper()
        folder = pathlib.Path(os.environ["WINEPREFIX"], "drive_c", name)
        folder.mkdir()
        self.addCleanup(shutil.rmtree, folder)
        (folder / "S.TXT").write_bytes(b"on C\r\n")
        result = self.work.run(["@N1", f"*C:\\{folder.name}\\S.TXT"])
        self.assertEqual((result.status, result.stdout), (0, b""))
        self.assertEqual(self.work.read("N1.OUT"), b"on C\r\n")
        # The drive exists but the file does not: 53, not 68.
        result = self.work.run(["@N1", f"*C:\\{folder.name}\\NONE.TXT"])
        self.assertEqual((result.status, result.stdout), (0, trapped_stdout(53)))
        self.assertEqual(self.work.read("ERROR.LOG"),
                         log_entry(53, f"C:\\{folder.name}\\NONE.TXT"))

    def test_a_drive_that_does_not_exist(self):
        letter = missing_drive()
        before = snapshot(self.work)
        result = self.work.run(["@N1", f"*{letter}:Q.TXT"])
        self.assertEqual((result.status, result.stdout), (0, trapped_stdout(68)))
        self.assertEqual(self.work.read("ERROR.LOG"), log_entry(68, f"{letter}:Q.TXT"))
        (self.work.path / "ERROR.LOG").unlink()

        result = self.work.run([f"@{letter}:N1", "*Q.TXT"])
        self.assertEqual(result.status, 255)
        self.assertIsNotNone(untrapped_pattern("Device unavailable").fullmatch(result.stdout),
                             result.stdout)
        self.assertEqual(snapshot(self.work), before)

    def test_a_working_directory_near_the_length_limit(self):
        # Windows accepts a working directory of up to 258 characters, beside which the full
        # names of its files are longer than a full name may be (260).
        for length in (248, 250, 258):
            with self.subTest(length=length):
                work = self.workdir()
                name = "D" * (length - len(quipdex_run.windows_path(work.path)) - 1)
                deep = work.path / name
                work.write(f"{name}/Q.TXT", SAYINGS)
                work.write(f"{name}/QUIPDEX.LIN", b"2\r\n")
                work.write(f"{name}/N1.OUT", b"stale\r\n")
                self.assertEqual(len(quipdex_run.windows_path(deep)), length)
                result = quipdex_run.run(["@N1", "*Q.TXT"], cwd=deep)
                self.assertEqual((result.status, result.stdout), (0, b""))
                self.assertEqual(((deep / "N1.OUT").read_bytes(),
                                  (deep / "QUIPDEX.LIN").read_bytes()), (b"B\r\n", b"3\r\n"))
                # A trapped failure's log entry beside them.
                result = quipdex_run.run(["@N1", "*NONE.TXT"], cwd=deep)
                self.assertEqual((result.status, result.stdout), (0, trapped_stdout(53)))
                self.assertEqual((deep / "ERROR.LOG").read_bytes(), log_entry(53, "NONE.TXT"))


class DeviceNameTest(quipdex_run.QuipdexTestCase):

    def test_device_names_are_refused(self):
        # (arguments, the name the trap logs, whether the position was rewritten first).
        cases = [
            (["@CON", "*Q.TXT"], "CON.OUT", True),
            (["@NUL", "*Q.TXT"], "NUL.OUT", True),
            (["@COM1", "*Q.TXT"], "COM1.OUT", True),
            (["@LPT1", "*Q.TXT"], "LPT1.OUT", True),
            (["@aux", "*Q.TXT"], "AUX.OUT", True),
            (["@N1", "*CON"], "CON", False),
            (["@N1", "*NUL"], "NUL", False),
            (["@N1", "*NUL.TXT"], "NUL.TXT", False),
            (["@N1", "*COM1.TXT"], "COM1.TXT", False),
            (["@N1", "*prn.txt"], "PRN.TXT", False),
        ]
        for args, last_file, advanced in cases:
            with self.subTest(args=args):
                work = self.workdir()
                work.write("Q.TXT", SAYINGS)
                work.write("QUIPDEX.LIN", b"2\r\n")
                work.write("N1.OUT", b"stale\r\n")
                result = work.run(args)
                # Nothing but the report reaches standard output: no saying went to a device.
                self.assertEqual((result.status, result.stdout), (0, trapped_stdout(75)))
                expected = {"Q.TXT": SAYINGS, "QUIPDEX.LIN": b"3\r\n" if advanced else b"2\r\n",
                            "ERROR.LOG": log_entry(75, last_file)}
                if args[0] != "@N1":
                    expected["N1.OUT"] = b"stale\r\n"
                self.assertEqual(snapshot(work), expected)

    def test_a_device_name_is_never_a_stale_reply(self):
        # The silent path: nothing to delete, nothing else happens.
        for recipient in ("@CON", "@NUL", "@COM1", "@PRN"):
            with self.subTest(recipient):
                work = self.workdir()
                work.write("Q.TXT", SAYINGS)
                result = work.run([recipient])
                self.assertEqual((result.status, result.stdout), (0, b""))
                self.assertEqual(work.names(), ["Q.TXT"])


# args: the request, where {DRIVE} stands for the current drive, {FOLDER} for the path of the
# test's folder outside the work directory from the root (\TMP\ABCD1234), {SHARE} for its
# network name (\\TMP\ABCD1234) and {PLACE} for the path alone (TMP\ABCD1234); number and last_file: the trapped failure, or None for
# a failure before the trap ("Bad file name", status 255, nothing changed); position: the
# position file afterwards; deleted: whether the old N1.OUT of the work directory is gone.
NameRow = collections.namedtuple("NameRow", "name args number last_file position deleted")

NAME_ROWS = [
    NameRow("two backslashes in the saying-file name", ["@N1", r"*SUB\\Q.TXT"], 76,
            r"SUB\\Q.TXT", b"2", True),
    NameRow("two backslashes in the recipient name", [r"@SUB\\N1", "*Q.TXT"], 76,
            r"SUB\\N1.OUT", b"3", False),
    NameRow("a saying-file name that ends in a backslash", ["@N1", "*SUB\\"], 76, "SUB\\",
            b"2", True),
    NameRow("a recipient on a network share", ["@{SHARE}\\N1", "*Q.TXT"], 76,
            "{SHARE}\\N1.OUT", b"3", False),
    NameRow("a saying file on a network share", ["@N1", "*{SHARE}\\Q.TXT"], 76,
            "{SHARE}\\Q.TXT", b"2", True),
    NameRow(r"\\?\ and a drive before the saying-file name",
            ["@N1", r"*\\?\{DRIVE}:{FOLDER}\Q.TXT"], 64, r"\\?\{DRIVE}:{FOLDER}\Q.TXT", b"2", True),
    NameRow(r"\\?\UNC\ and a network share before the saying-file name",
            ["@N1", r"*\\?\UNC{FOLDER}\Q.TXT"], 64, r"\\?\UNC{FOLDER}\Q.TXT", b"2", True),
    NameRow(r"\\?\ before the recipient", [r"@\\?\N1", "*Q.TXT"], 64, r"\\?\N1.OUT", b"3",
            False),
    NameRow(r"\\?\ and a drive before the recipient", [r"@\\?\{DRIVE}:{FOLDER}\N1", "*Q.TXT"],
            None, None, b"2", False),
    NameRow(r"\\.\ and a drive before the saying-file name",
            ["@N1", r"*\\.\{DRIVE}:{FOLDER}\Q.TXT"], 64, r"\\.\{DRIVE}:{FOLDER}\Q.TXT", b"2", True),
    NameRow(r"\\.\ and a device name", ["@N1", r"*\\.\NUL"], 76, r"\\.\NUL", b"2", True),
    NameRow(r"\\.\ before the saying-file name", ["@N1", r"*\\.\{PLACE}\Q.TXT"], 76,
            r"\\.\{PLACE}\Q.TXT", b"2", True),
    NameRow(r"\\.\ before the recipient", [r"@\\.\{PLACE}\N1", "*Q.TXT"], 76,
            r"\\.\{PLACE}\N1.OUT", b"3", False),
    NameRow(r"\\.\ and a drive before the recipient", [r"@\\.\{DRIVE}:{FOLDER}\N1", "*Q.TXT"],
            None, None, b"2", False),
]


def tree(folder):
    """Every file below the folder and its bytes."""
    return {str(p.relative_to(folder)): p.read_bytes() for p in folder.rglob("*") if p.is_file()}


class NameFormTest(quipdex_run.QuipdexTestCase):

    def test_names_that_are_no_dos_names_end_as_on_linux(self):
        # The folder outside the work directory that the network names and the names from
        # the root point at, with files that no run may read, delete or write.
        outside = pathlib.Path(tempfile.mkdtemp(prefix="")).resolve()
        self.addCleanup(shutil.rmtree, outside)
        parts = [part.upper() for part in outside.parts[1:]]
        if len(parts) < 2 or any(len(p) > 8 or "." in p for p in parts):
            self.skipTest(f"{outside} has no 8.3 path of a server and a share")
        far = {"Q.TXT": b"X1\r\nX2\r\n", "N1.OUT": b"far\r\n"}
        fields = {"DRIVE": DRIVE, "FOLDER": "\\" + "\\".join(parts),
                  "SHARE": "\\\\" + "\\".join(parts), "PLACE": "\\".join(parts)}
        before = {"Q.TXT": SAYINGS, "QUIPDEX.LIN": b"2\r\n", "N1.OUT": b"stale\r\n",
                  "SUB/Q.TXT": b"S1\r\nS2\r\n", "SUB/N1.OUT": b"sub stale\r\n"}
        for row in NAME_ROWS:
            with self.subTest(row.name):
                for name, data in far.items():
                    (outside / name).write_bytes(data)
                work = self.workdir(before)
                args = [arg.format(**fields) for arg in row.args]
                result = work.run(args)
                expected = {**before, "QUIPDEX.LIN": row.position + b"\r\n"}
                if row.deleted:
                    del expected["N1.OUT"]
                if row.number is None:
                    self.assertEqual(result.status, 255)
                    self.assertIsNotNone(
                        untrapped_pattern("Bad file name").fullmatch(result.stdout), result.stdout)
                else:
                    self.assertEqual((result.status, result.stdout),
                                     (0, trapped_stdout(row.number)))
                    expected["ERROR.LOG"] = log_entry(row.number, row.last_file.format(**fields))
                self.assertEqual(tree(work.path), expected)
                self.assertEqual(tree(outside), far, "the folder outside the work directory")


if __name__ == "__main__":
    quipdex_run.main()
