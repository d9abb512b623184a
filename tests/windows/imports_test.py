"""The libraries that the Windows program imports, which the system loads at every start before
the program runs: the system's own and the C runtime, nothing more. The random source's library
is loaded at the first draw instead (a start under wine took about 5% longer with it imported;
bench/LOG.md); a new import fails here, to be measured before it stays."""

import re
import shutil
import subprocess
import unittest

import quipdex_run

EXPECTED = {"kernel32.dll", "msvcrt.dll"}


class Imports(unittest.TestCase):

    def test_only_the_system_and_the_c_runtime_are_imported(self):
        objdump = shutil.which("x86_64-w64-mingw32-objdump")
        if objdump is None:
            self.skipTest("x86_64-w64-mingw32-objdump is not installed (Debian: binutils-mingw-w64)")
        listing = subprocess.run([objdump, "-p", quipdex_run.BINARY], capture_output=True,
                                 check=True, timeout=60).stdout.decode("ascii", "replace")
        imported = {name.lower() for name in re.findall(r"DLL Name: (\S+)", listing)}
        self.assertEqual(imported, EXPECTED)


if __name__ == "__main__":
    unittest.main(verbosity=2)
