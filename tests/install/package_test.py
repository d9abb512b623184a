"""cpack makes the Debian package and the tarball of the build's processor. The package: its
control fields, the files it unpacks to (the program stripped, the manual page and the
changelog gzipped without a name or a time, the licence as a copyright file in Debian's format,
the README and the example hosts), Debian's checker passing it, the unpacked program
delivering the shipped example, the unpacked examples running the program that they find on
PATH, and the example systemd units passing systemd's checks as the package installs them.
The tarball: one folder with the static program, its manual page, the notes for its users, the
licence and the example hosts, its program delivering the example too and its examples
running the program beside them. The programs run through QUIPDEX_RUNNER, which runs another
processor's programs (qemu) in a cross build."""

import gzip
import io
import os
import pathlib
import re
import shutil
import subprocess
import tarfile
import tempfile
import unittest

import elf_sections
import quipdex_run

SOURCE = pathlib.Path(os.environ.get("QUIPDEX_SOURCE") or
                      pathlib.Path(__file__).parents[2]).resolve()
BUILD = pathlib.Path(os.environ.get("QUIPDEX_BUILD") or SOURCE / "build")
# The processor of a program as the ELF header names it: Debian's name, and the tarball's.
ARCHITECTURES = {"x86_64": ("amd64", "x86_64"), "aarch64": ("arm64", "aarch64"),
                 "arm": ("armhf", "armhf")}
EXAMPLE_SCRIPTS = ("host.sh", "rotation.sh", "qotd", "saying.cgi")
EXAMPLES = ("SAYINGS.TXT", "program.sh", "quipdex-qotd.socket", "quipdex-qotd@.service",
            *EXAMPLE_SCRIPTS)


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


def gzip_header_time_and_name(data):
    """The time in a gzip header, and whether it holds a file name (FNAME)."""
    return int.from_bytes(data[4:8], "little"), bool(data[3] & 0x08)


def setUpModule():
    global SCRATCH, OUT, VERSION, STATIC
    SCRATCH = tempfile.TemporaryDirectory(prefix="quipdex-package-")
    OUT = pathlib.Path(SCRATCH.name) / "out"
    VERSION = cached("CMAKE_PROJECT_VERSION")
    # A static program has no program interpreter (the sanitizer build's is dynamic).
    STATIC = ".interp" not in elf_sections.section_names(quipdex_run.BINARY)
    subprocess.run([cached("CMAKE_CPACK_COMMAND"), "--config", str(BUILD / "CPackConfig.cmake"),
                    "-B", str(OUT)], check=True, stdout=subprocess.DEVNULL,
                   stdin=subprocess.DEVNULL, timeout=300)


def tearDownModule():
    SCRATCH.cleanup()


def architectures():
    """Debian's and the tarball's name of the processor the build's program is for."""
    return ARCHITECTURES[elf_sections.machine(quipdex_run.BINARY)]


class PackageCase(unittest.TestCase):

    def assert_program(self, program):
        """The program stripped and, run through the runner, delivering the shipped example
        in rotation."""
        self.assertEqual(program.stat().st_mode & 0o777, 0o755)
        sections = elf_sections.section_names(program)
        self.assertNotIn(".symtab", sections)
        self.assertNotIn(".comment", sections)
        sayings = (SOURCE / "examples/SAYINGS.TXT").read_bytes()
        lines = sayings.split(b"\r\n")
        work = quipdex_run.Workdir()
        self.addCleanup(work.cleanup)
        work.write("SAYINGS.TXT", sayings)
        for expected, position in ((lines[0], b"2"), (lines[1], b"3")):
            done = subprocess.run(quipdex_run.command(["@GUEST", "*SAYINGS.TXT"], str(program)),
                                  cwd=work.path, stdin=subprocess.DEVNULL, capture_output=True,
                                  timeout=30, start_new_session=True)
            self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
            self.assertEqual(work.read("GUEST.OUT"), expected + b"\r\n")
            self.assertEqual(work.read("QUIPDEX.LIN"), position + b"\r\n")

    def assert_examples_run(self, examples, path):
        """The example scripts of `examples` run the program that they find themselves, with
        QUIPDEX unset and PATH as given (the system's own folders, and not one that may hold
        an installed quipdex, come after it)."""
        quipdex_run.native_only(self, "the scripts start the program themselves, which this "
                                "machine runs under qemu only")
        tools = quipdex_run.Workdir()
        self.addCleanup(tools.cleanup)
        for tool in ("dirname", "mktemp", "tr", "sed", "cat", "rm", "cp", "logger"):
            if shutil.which(tool):
                (tools.path / tool).symlink_to(shutil.which(tool))
        env = {**os.environ, "PATH": os.pathsep.join(filter(None, [path, str(tools.path)]))}
        env.pop("QUIPDEX")
        work = quipdex_run.Workdir()
        self.addCleanup(work.cleanup)
        work.write("Q.TXT", b"A\r\nB\r\nC\r\nD\r\n")
        env.update(QUIPDEX_DIR=str(work.path), QUIPDEX_SAYINGS="Q.TXT")
        # (the script and its arguments, what it prints), one after another on one rotation.
        cases = [
            (["host.sh", "N1", "Q.TXT"], b"A\n"),
            (["qotd", str(work.path), "Q.TXT"], b"B\r\n"),
            (["saying.cgi"], b"Content-Type: text/plain\nCache-Control: no-store\n\nC\r\n"),
            (["rotation.sh", "1"], b"run 1: Measure twice, cut once.   (QUIPDEX.LIN now holds 2)\n"),
        ]
        for (script, *args), printed in cases:
            with self.subTest(script=script):
                done = subprocess.run([str(examples / script), *args], cwd=work.path, env=env,
                                      stdin=subprocess.DEVNULL, capture_output=True,
                                      timeout=30, start_new_session=True)
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, printed, b""))
        self.assertEqual(work.names(), ["Q.TXT", "QUIPDEX.LIN"])

    def assert_members(self, archive, names, program, top=""):
        """The archive holds exactly these folders (ending in "/") and files, owned by root,
        all of one time; the folders, the program and the scripts are rwxr-xr-x, the rest
        rw-r--r--."""
        members = archive.getmembers()
        self.assertEqual(sorted(m.name.removeprefix("./") + ("/" if m.isdir() else "")
                                for m in members if m.name != "."),
                         sorted(top + name for name in names))
        self.assertEqual({(m.uid, m.gid, m.uname, m.gname) for m in members},
                         {(0, 0, "root", "root")})
        self.assertEqual(len({m.mtime for m in members}), 1)
        for m in members:
            executable = (m.isdir() or m.name.endswith(top + program)
                          or any(m.name.endswith("/examples/" + name) for name in EXAMPLE_SCRIPTS))
            self.assertEqual(m.mode, 0o755 if executable else 0o644, m.name)


class DebianPackageTest(PackageCase):

    @classmethod
    def setUpClass(cls):
        if not shutil.which("dpkg-deb"):
            raise unittest.SkipTest("dpkg-deb is not installed: no Debian package can be checked")
        cls.architecture = architectures()[0]
        # Named as Debian names packages: quipdex_1.0_amd64.deb.
        cls.package = OUT / f"quipdex_{VERSION}_{cls.architecture}.deb"
        cls.root = OUT / "root"
        subprocess.run(["dpkg-deb", "-x", str(cls.package), str(cls.root)], check=True,
                       timeout=60)

    def test_control_fields(self):
        control = subprocess.run(["dpkg-deb", "-I", str(self.package), "control"], check=True,
                                 capture_output=True, text=True, timeout=60).stdout
        fields = control_fields(control)
        self.assertEqual(
            {key: fields.get(key) for key in ("Package", "Version", "Architecture", "Section")},
            {"Package": "quipdex", "Version": VERSION, "Architecture": self.architecture,
             "Section": "misc"})
        self.assertRegex(fields.get("Maintainer", ""), r"^\S.* <[^<>@\s]+@[^<>@\s]+>$")
        # A summary line and a long description below it.
        summary, _, long_description = fields.get("Description", "").partition("\n")
        self.assertIn("saying", summary)
        self.assertIn("rotation", long_description)
        # The static program needs no package; a dynamic one its C and C++ libraries.
        self.assertEqual("Depends" in fields, not STATIC, fields.get("Depends"))

    def test_files(self):
        data = subprocess.run(["dpkg-deb", "--fsys-tarfile", str(self.package)], check=True,
                              capture_output=True, timeout=60).stdout
        documents = "usr/share/doc/quipdex/"
        names = ["usr/", "usr/bin/", "usr/bin/quipdex", "usr/share/", "usr/share/doc/",
                 documents, documents + "README.md", documents + "changelog.gz",
                 documents + "copyright", documents + "examples/",
                 *(documents + "examples/" + name for name in EXAMPLES),
                 "usr/share/lintian/", "usr/share/lintian/overrides/",
                 "usr/share/lintian/overrides/quipdex",
                 "usr/share/man/", "usr/share/man/man1/", "usr/share/man/man1/quipdex.1.gz"]
        with tarfile.open(fileobj=io.BytesIO(data)) as archive:
            self.assert_members(archive, names, "usr/bin/quipdex")
        self.assertEqual((self.root / documents / "README.md").read_bytes(),
                         (SOURCE / "README.md").read_bytes())
        for name in EXAMPLES:
            self.assertEqual((self.root / documents / "examples" / name).read_bytes(),
                             (SOURCE / "examples" / name).read_bytes())

    def test_gzipped_files_hold_no_name_or_time(self):
        documents = self.root / "usr/share/doc/quipdex"
        manual = (self.root / "usr/share/man/man1/quipdex.1.gz").read_bytes()
        changelog = (documents / "changelog.gz").read_bytes()
        for data in (manual, changelog):
            self.assertEqual(gzip_header_time_and_name(data), (0, False))
        self.assertEqual(gzip.decompress(manual), (SOURCE / "man/quipdex.1").read_bytes())
        # A Debian changelog: the package's version first, the maintainer's sign-off last.
        entry = gzip.decompress(changelog).decode().splitlines()
        self.assertEqual(entry[0], f"quipdex ({VERSION}) unstable; urgency=medium")
        self.assertRegex(entry[-1], r"^ -- \S.* <\S+@\S+>  \w{3}, \d\d \w{3} \d{4} [\d:]{8} \+0000$")

    def test_copyright_file_holds_the_licence_in_debian_format(self):
        copyright = (self.root / "usr/share/doc/quipdex/copyright").read_text()
        header, files = copyright.split("\n\n")
        self.assertIn("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
                      header.splitlines())
        fields = control_fields(files)
        self.assertEqual(fields["Files"], "*")
        licence = (SOURCE / "LICENSE").read_text()
        holders = re.search(r"^Copyright \(c\) (.+)$", licence, re.MULTILINE).group(1)
        self.assertEqual(fields["Copyright"], holders)
        # The terms: the licence after its copyright line, a blank line written as ".".
        name, *terms = fields["License"].split("\n")
        self.assertEqual(name, "Expat")
        self.assertEqual("\n".join("" if line == "." else line for line in terms),
                         licence.split(holders + "\n\n", 1)[1].rstrip("\n"))

    def test_debian_checker_reports_nothing(self):
        if not shutil.which("lintian"):
            self.skipTest("lintian is not installed")
        if cached("QUIPDEX_SANITIZE"):
            self.skipTest("a sanitizer build's program is not one to ship: the sanitizer takes "
                          "the C library's calls, and the program is built without their checks")
        done = subprocess.run(["lintian", "--fail-on", "error,warning,pedantic",
                               "--display-info", "--display-experimental", "--pedantic",
                               str(self.package)], capture_output=True, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        # Every tag fails but one: a "misspelt" word of three letters in the program, which is
        # machine code that lintian reads as text (a 32-bit ARM program's instructions give
        # "whE" now and then). A misspelling in the program's own texts is longer.
        tags = [line for line in done.stdout.splitlines()
                if not re.match(r"I: quipdex: spelling-error-in-binary \S{1,3} ", line)]
        self.assertEqual(tags, [])

    def test_unpacked_program_delivers_the_shipped_example(self):
        self.assert_program(self.root / "usr/bin/quipdex")

    def test_unpacked_examples_run_the_program_on_path(self):
        self.assert_examples_run(self.root / "usr/share/doc/quipdex/examples",
                                 str(self.root / "usr/bin"))

    def test_systemd_units_verify_as_installed(self):
        # The example units, copied where a system keeps its own, pass systemd's checks
        # against a root that holds the package's files and the system's units: their script
        # where the package puts it, their manual page.
        analyze = shutil.which("systemd-analyze")
        units = pathlib.Path("/lib/systemd/system").resolve()
        if not analyze or not units.is_dir():
            self.skipTest("systemd-analyze is not installed (Debian: systemd)")
        root = pathlib.Path(SCRATCH.name) / "systemd-root"
        shutil.copytree(self.root, root, symlinks=True)
        shutil.copytree(units, root / units.relative_to("/"), symlinks=True)
        local = root / "etc/systemd/system"
        local.mkdir(parents=True)
        names = ["quipdex-qotd.socket", "quipdex-qotd@.service"]
        for name in names:
            shutil.copy(root / "usr/share/doc/quipdex/examples" / name, local)
        done = subprocess.run([analyze, "verify", "--root", str(root),
                               *(str(local / name) for name in names)],
                              capture_output=True, text=True, timeout=120,
                              env={**os.environ, "MANPATH": str(root / "usr/share/man")})
        self.assertEqual((done.returncode, done.stdout + done.stderr), (0, ""))


class TarballTest(PackageCase):

    @classmethod
    def setUpClass(cls):
        if not STATIC:
            raise unittest.SkipTest("a build with QUIPDEX_STATIC off makes no tarball")
        cls.top = f"quipdex-{VERSION}-linux-{architectures()[1]}"
        cls.tarball = OUT / f"{cls.top}.tar.gz"
        cls.root = OUT / "tarball"
        with tarfile.open(cls.tarball) as archive:
            # The extraction filter where this Python has one (3.11.4 on).
            extra = {"filter": "tar"} if hasattr(tarfile, "tar_filter") else {}
            archive.extractall(cls.root, **extra)

    def test_packages_made(self):
        made = sorted(p.name for p in OUT.iterdir() if p.is_file())
        self.assertEqual(made, sorted([f"quipdex_{VERSION}_{architectures()[0]}.deb",
                                       self.tarball.name]))

    def test_files(self):
        data = self.tarball.read_bytes()
        self.assertEqual(gzip_header_time_and_name(data), (0, False))
        names = ["", "LICENSE", "README", "quipdex", "quipdex.1", "examples/",
                 *("examples/" + name for name in EXAMPLES)]
        with tarfile.open(fileobj=io.BytesIO(data)) as archive:
            self.assert_members(archive, names, "quipdex", top=self.top + "/")
        top = self.root / self.top
        sources = {"LICENSE": "LICENSE", "README": "packaging/linux/README",
                   "quipdex.1": "man/quipdex.1",
                   **{"examples/" + name: "examples/" + name for name in EXAMPLES}}
        for name, source in sources.items():
            self.assertEqual((top / name).read_bytes(), (SOURCE / source).read_bytes(), name)
        # A program for systems without the C++ library: no program interpreter.
        self.assertNotIn(".interp", elf_sections.section_names(top / "quipdex"))

    def test_unpacked_program_delivers_the_shipped_example(self):
        self.assert_program(self.root / self.top / "quipdex")

    def test_unpacked_examples_run_the_program_beside_them(self):
        self.assert_examples_run(self.root / self.top / "examples", None)


if __name__ == "__main__":
    quipdex_run.main()
