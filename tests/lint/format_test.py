"""Every C++ source of the repository is formatted as .clang-format says."""

import os
import pathlib
import shutil
import subprocess
import sys
import unittest

SOURCE = pathlib.Path(os.environ.get("QUIPDEX_SOURCE") or pathlib.Path(__file__).parents[2])


class Format(unittest.TestCase):
    def test_sources_are_clang_formatted(self):
        tool = shutil.which("clang-format")
        if tool is None:
            print("clang-format is not installed: the format check is skipped")
            sys.exit(77)
        files = sorted(str(p) for folder in ("src", "tests", "bench")
                       for p in (SOURCE / folder).rglob("*") if p.suffix in (".cpp", ".h"))
        self.assertTrue(files)
        done = subprocess.run([tool, "--dry-run", "-Werror", *files], capture_output=True,
                              text=True)
        self.assertEqual(done.returncode, 0, done.stderr[:4000])


if __name__ == "__main__":
    unittest.main(verbosity=2)
