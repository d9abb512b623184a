"""The Windows download: cpack makes quipdex-VERSION-win64.zip from the build folder; unpacked,
it holds the program, the notes for Windows users as README.txt, the example saying file
SAYINGS.TXT, the example host host.cmd and LICENSE.txt, the texts with CR LF line ends; the
program from it runs the shipped example, and the first steps of README.txt, given to wine's
cmd as they stand there, work."""

import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest
import zipfile

import quipdex_run

TIMEOUT = 60  # seconds for one batch file: wine's cmd starts slowly on a busy machine
SOURCE = pathlib.Path(os.environ["QUIPDEX_SOURCE"])
BUILD = pathlib.Path(os.environ["QUIPDEX_BUILD"])
VERSION = os.environ["QUIPDEX_VERSION"]


def crlf(text):
    return text.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


class WindowsZipTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.scratch = pathlib.Path(tempfile.mkdtemp(prefix="quipdex-zip-"))
        cls.addClassCleanup(shutil.rmtree, cls.scratch)
        cpack = os.environ.get("QUIPDEX_CPACK", "cpack")
        done = subprocess.run([cpack, "--config", str(BUILD / "CPackConfig.cmake"),
                               "-B", str(cls.scratch / "out")],
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        if done.returncode != 0:
            raise AssertionError(f"cpack failed: {done.stdout.decode()}{done.stderr.decode()}")
        cls.top = f"quipdex-{VERSION}-win64"
        cls.zip = cls.scratch / "out" / f"{cls.top}.zip"
        with zipfile.ZipFile(cls.zip) as archive:
            archive.extractall(cls.scratch / "unpacked")
        cls.unpacked = cls.scratch / "unpacked" / cls.top

    def test_the_zip_holds_the_program_and_the_texts(self):
        self.assertEqual(sorted(p.name for p in self.zip.parent.glob("*.zip")), [self.zip.name])
        with zipfile.ZipFile(self.zip) as archive:
            self.assertIsNone(archive.testzip())
            files = sorted(n for n in archive.namelist() if not n.endswith("/"))
            self.assertEqual(files, [f"{self.top}/{n}" for n in
                                     ("LICENSE.txt", "README.txt", "SAYINGS.TXT", "host.cmd",
                                      "quipdex.exe")])
            texts = {name: archive.read(f"{self.top}/{name}")
                     for name in ("README.txt", "SAYINGS.TXT", "host.cmd", "LICENSE.txt")}
            program = archive.read(f"{self.top}/quipdex.exe")
        # The texts as in the source, every line ended by CR LF.
        sources = {"README.txt": "packaging/windows/README.txt",
                   "SAYINGS.TXT": "examples/SAYINGS.TXT", "host.cmd": "examples/host.cmd",
                   "LICENSE.txt": "LICENSE"}
        for name, text in texts.items():
            self.assertEqual(text, crlf((SOURCE / sources[name]).read_bytes()), name)
            self.assertEqual(text.count(b"\n"), text.count(b"\r\n"))
            self.assertTrue(text.endswith(b"\r\n"))
        # A Windows program, without the symbol table of the one in the build folder.
        self.assertEqual(program[:2], b"MZ")
        pe = int.from_bytes(program[0x3C:0x40], "little")
        self.assertEqual(program[pe:pe + 4], b"PE\0\0")
        self.assertLess(len(program), pathlib.Path(quipdex_run.BINARY).stat().st_size)

    def test_the_unpacked_program_runs_the_example(self):
        program = self.unpacked / "quipdex.exe"
        sayings = (SOURCE / "examples" / "SAYINGS.TXT").read_bytes()
        lines = sayings.split(b"\r\n")[:3]

        work = quipdex_run.Workdir()
        self.addCleanup(work.cleanup)
        work.write("SAYINGS.TXT", sayings)
        for expected in lines:
            result = quipdex_run.run(["@N1", "*SAYINGS.TXT"], cwd=work.path, binary=program)
            self.assertEqual((result.status, result.stdout), (0, b""))
            self.assertEqual(work.read("N1.OUT"), expected + b"\r\n")
        self.assertEqual(work.read("QUIPDEX.LIN"), b"4\r\n")
        self.assertEqual(work.names(), ["N1.OUT", "QUIPDEX.LIN", "SAYINGS.TXT"])

    def readme_commands(self, first):
        """The command lines of README.txt (as the zip holds it) from the one that begins
        with `first` to the end of its block, without their indent."""
        lines = (self.unpacked / "README.txt").read_bytes().decode("ascii").split("\r\n")
        start = next(n for n, line in enumerate(lines) if line.startswith("  " + first))
        return [line[2:] for line in lines[start:lines.index("", start)]]

    def run_batch(self, commands, cwd):
        """Runs the command lines as a batch file under wine's cmd, started in cwd; (status,
        stdout)."""
        batch = self.scratch / "steps.cmd"
        batch.write_bytes("".join(line + "\r\n" for line in ["@echo off", *commands]).encode())
        done = subprocess.run([*quipdex_run.RUNNER, "cmd", "/c", quipdex_run.windows_path(batch)],
                              cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=TIMEOUT, start_new_session=True)
        return done.returncode, done.stdout

    def test_the_first_steps_of_the_readme(self):
        folder = quipdex_run.windows_path(self.unpacked)
        sayings = (self.unpacked / "SAYINGS.TXT").read_bytes().split(b"\r\n")
        # The first try in the unpacked folder, its last two lines given again.
        first_try = [line.replace("C:\\Quipdex", folder)
                     for line in self.readme_commands("cd /d C:\\Quipdex")]
        self.assertEqual(first_try[0], f"cd /d {folder}")
        self.assertEqual(self.run_batch(first_try + first_try[1:], self.unpacked),
                         (0, sayings[0] + b"\r\n" + sayings[1] + b"\r\n"))
        self.assertEqual((self.unpacked / "QUIPDEX.LIN").read_bytes(), b"3\r\n")
        for name in ("N1.OUT", "QUIPDEX.LIN"):
            (self.unpacked / name).unlink()

        # A host's folder of its own, the program's folder added to PATH.
        door = quipdex_run.Workdir()
        self.addCleanup(door.cleanup)
        door.write("Q.TXT", b"Q1\r\nQ2\r\n")
        commands = [line.replace("C:\\Quipdex", folder)
                    for line in self.readme_commands("set PATH=")]
        commands += [line.replace("D:\\DOOR", quipdex_run.windows_path(door.path))
                     for line in self.readme_commands("cd /d D:\\DOOR")]
        self.assertEqual(len(commands), 4, commands)
        self.assertEqual(self.run_batch(commands, door.path), (0, b"Q1\r\n"))
        self.assertEqual(door.names(), ["N1.OUT", "Q.TXT", "QUIPDEX.LIN"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
