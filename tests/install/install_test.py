"""`cmake --install` puts the program, stripped, its manual page, the README, the licence and the
example host scripts under the prefix."""

import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

import elf_sections
import quipdex_run


class InstallTest(unittest.TestCase):
    def test_install_puts_binary_manual_page_and_documents_under_the_prefix(self):
        build = os.environ.get("QUIPDEX_BUILD")
        if not build:
            self.skipTest("QUIPDEX_BUILD is not set (run through ctest)")
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                           stdout=subprocess.DEVNULL, timeout=120)
            binary = pathlib.Path(prefix, "bin", "quipdex")
            manual = pathlib.Path(prefix, "share", "man", "man1", "quipdex.1")
            self.assertTrue(os.access(binary, os.X_OK), binary)
            self.assertTrue(manual.read_text().startswith(".TH QUIPDEX 1"))
            self.assertNotIn(".symtab", elf_sections.section_names(binary))
            source = pathlib.Path(os.environ.get("QUIPDEX_SOURCE") or
                                  pathlib.Path(__file__).parents[2])
            documents = pathlib.Path(prefix, "share", "doc", "quipdex")
            shipped = ["README.md", "LICENSE",
                       *("examples/" + name for name in (
                           "SAYINGS.TXT", "program.sh", "host.sh", "rotation.sh", "qotd",
                           "saying.cgi", "quipdex-qotd.socket", "quipdex-qotd@.service"))]
            self.assertEqual(
                {str(p.relative_to(documents)): p.read_bytes() for p in documents.rglob("*")
                 if p.is_file()},
                {name: (source / name).read_bytes() for name in shipped})
            # The installed program is the one that was built, and it runs.
            work = quipdex_run.Workdir()
            self.addCleanup(work.cleanup)
            work.write("Q.TXT", b"first\r\nsecond\r\n")
            done = subprocess.run(quipdex_run.command(["@N1", "*Q.TXT"], str(binary)),
                                  cwd=work.path, start_new_session=True, capture_output=True,
                                  timeout=30)
            self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
            self.assertEqual(work.read("N1.OUT"), b"first\r\n")
            if shutil.which("man"):
                page = subprocess.run(["man", "-l", str(manual)], capture_output=True, timeout=30,
                                      env={**os.environ, "MANPAGER": "cat", "MANWIDTH": "80"})
                self.assertEqual(page.returncode, 0)
                self.assertIn(b"EXIT STATUS", page.stdout)


if __name__ == "__main__":
    quipdex_run.main()
