"""The Windows download: cpack makes quipdex-VERSION-win64.zip from the build folder; unpacked,
it holds the program, the notes for Windows users as README.txt, the example host host.cmd and
LICENSE.txt, the texts with CR LF line ends, and the program from it runs the shipped
example."""

import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest
import zipfile

import quipdex_run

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

    def test_the_zip_holds_the_program_and_the_texts(self):
        self.assertEqual(sorted(p.name for p in self.zip.parent.glob("*.zip")), [self.zip.name])
        with zipfile.ZipFile(self.zip) as archive:
            self.assertIsNone(archive.testzip())
            files = sorted(n for n in archive.namelist() if not n.endswith("/"))
            self.assertEqual(files, [f"{self.top}/{n}" for n in
                                     ("LICENSE.txt", "README.txt", "host.cmd", "quipdex.exe")])
            texts = {name: archive.read(f"{self.top}/{name}")
                     for name in ("README.txt", "host.cmd", "LICENSE.txt")}
            program = archive.read(f"{self.top}/quipdex.exe")
        # The texts as in the source, every line ended by CR LF.
        sources = {"README.txt": "packaging/windows/README.txt", "host.cmd": "examples/host.cmd",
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
        unpacked = self.scratch / "unpacked"
        with zipfile.ZipFile(self.zip) as archive:
            archive.extractall(unpacked)
        program = unpacked / self.top / "quipdex.exe"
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


if __name__ == "__main__":
    unittest.main(verbosity=2)
