"""Every C++ source of the repository is formatted as .clang-format says. Skipped, with its
reason, where clang-format is not installed."""

import os
import pathlib
import shutil
import subprocess
import unittest

import quipdex_run

SOURCE = pathlib.Path(os.environ.get("QUIPDEX_SOURCE") or pathlib.Path(__file__).parents[2])


class Format(unittest.TestCase):
    def test_sources_are_clang_formatted(self):
        tool = shutil.which("clang-format")
        if tool is None:
            self.skipTest("clang-format is not installed (Debian: clang-format)")
        files = sorted(str(p) for folder in ("src", "tests", "bench")
                       for p in (SOURCE / folder).rglob("*") if p.suffix in (".cpp", ".h"))
        self.assertTrue(files)
        done = subprocess.run([tool, "--dry-run", "-Werror", *files], capture_output=True,
                              text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr[:4000])


if __name__ == "__main__":
    quipdex_run.main()
