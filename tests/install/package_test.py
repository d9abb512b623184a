"""cpack makes the Debian package: its control fields, the files it unpacks to (the program
stripped, the manual page gzipped, README and licence) and the unpacked program delivering
the shipped example. Exits 77 when dpkg-deb is missing."""

import gzip
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import elf_sections
import quipdex_run

SKIPPED = 77
SOURCE = pathlib.Path(os.environ.get("QUIPDEX_SOURCE") or
                      pathlib.Path(__file__).parents[2]).resolve()
BUILD = pathlib.Path(os.environ.get("QUIPDEX_BUILD") or SOURCE / "build")


def control_fields(text):
    """The fields of a Debian control file; a continuation line joins its field's value."""
    fields = {}
    for line in text.splitlines():
        if not line:
            continue
        if line.startswith(" "):
            fields[name] += "\n" + line[1:]
        else:
            name, value = line.split(":", 1)
            fields[name] = value.strip()
    return fields


def cached(name):
    """A value from the build folder's CMake cache."""
    cache = (BUILD / "CMakeCache.txt").read_text()
    return re.search(rf"^{name}:[A-Z]+=(.*)$", cache, re.MULTILINE).group(1)


class DebianPackageTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="quipdex-package-")
        scratch = pathlib.Path(cls.scratch.name)
        cls.version = cached("CMAKE_PROJECT_VERSION")
        cls.architecture = subprocess.run(["dpkg", "--print-architecture"], check=True,
                                          capture_output=True, text=True).stdout.strip()
        subprocess.run([cached("CMAKE_CPACK_COMMAND"), "--config",
                        str(BUILD / "CPackConfig.cmake"), "-G", "DEB", "-B", str(scratch / "out")],
                       check=True, stdout=subprocess.DEVNULL)
        # The one file made, named as Debian names packages: quipdex_1.0_amd64.deb.
        cls.package = scratch / "out" / f"quipdex_{cls.version}_{cls.architecture}.deb"
        made = [p.name for p in (scratch / "out").iterdir() if p.is_file()]
        assert made == [cls.package.name], made
        cls.root = scratch / "root"
        subprocess.run(["dpkg-deb", "-x", str(cls.package), str(cls.root)], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_control_fields(self):
        control = subprocess.run(["dpkg-deb", "-I", str(self.package), "control"], check=True,
                                 capture_output=True, text=True).stdout
        fields = control_fields(control)
        self.assertEqual(
            {key: fields.get(key) for key in ("Package", "Version", "Architecture", "Section")},
            {"Package": "quipdex", "Version": self.version, "Architecture": self.architecture,
             "Section": "misc"})
        self.assertRegex(fields.get("Maintainer", ""), r"^\S.* <[^<>@\s]+@[^<>@\s]+>$")
        # A summary line and a long description below it.
        summary, _, long_description = fields.get("Description", "").partition("\n")
        self.assertIn("saying", summary)
        self.assertIn("rotation", long_description)

    def test_files(self):
        files = sorted(str(p.relative_to(self.root)) for p in self.root.rglob("*")
                       if not p.is_dir())
        self.assertEqual(files, [
            "usr/bin/quipdex",
            "usr/share/doc/quipdex/LICENSE",
            "usr/share/doc/quipdex/README.md",
            "usr/share/doc/quipdex/copyright",
            "usr/share/man/man1/quipdex.1.gz",
        ])
        program = self.root / "usr/bin/quipdex"
        self.assertEqual(program.stat().st_mode & 0o777, 0o755)
        self.assertNotIn(".symtab", elf_sections.section_names(program))
        manual = self.root / "usr/share/man/man1/quipdex.1.gz"
        self.assertEqual(gzip.decompress(manual.read_bytes()),
                         (SOURCE / "man/quipdex.1").read_bytes())
        documents = self.root / "usr/share/doc/quipdex"
        licence = (SOURCE / "LICENSE").read_bytes()
        self.assertEqual((documents / "copyright").read_bytes(), licence)
        self.assertEqual((documents / "LICENSE").read_bytes(), licence)
        self.assertEqual((documents / "README.md").read_bytes(),
                         (SOURCE / "README.md").read_bytes())

    def test_unpacked_program_delivers_the_shipped_example(self):
        sayings = (SOURCE / "examples/SAYINGS.TXT").read_bytes()
        lines = sayings.split(b"\r\n")
        work = quipdex_run.Workdir()
        self.addCleanup(work.cleanup)
        work.write("SAYINGS.TXT", sayings)
        for expected, position in ((lines[0], b"2"), (lines[1], b"3")):
            program = str(self.root / "usr/bin/quipdex")
            done = subprocess.run(quipdex_run.command(["@GUEST", "*SAYINGS.TXT"], program),
                                  cwd=work.path, stdin=subprocess.DEVNULL, capture_output=True,
                                  timeout=10, start_new_session=True)
            self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
            self.assertEqual(work.read("GUEST.OUT"), expected + b"\r\n")
            self.assertEqual(work.read("QUIPDEX.LIN"), position + b"\r\n")


if __name__ == "__main__":
    if not shutil.which("dpkg-deb"):
        print("dpkg-deb is not installed: no Debian package can be checked")
        sys.exit(SKIPPED)
    quipdex_run.main()
