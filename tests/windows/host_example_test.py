"""The host example of the Windows README.txt (section 3), compiled from the README's own text
with the build's mingw compiler, as C and as C++, and run under wine on a console, as a host
in a console window runs it: whatever fails, the host gets the status back at once, the
program's report lands in the report file, and the host's console stays as it was.

The host here is the README's runRequest and its example call, with the program and the
folder of the test put in for C:\\Tools\\quipdex.exe and D:\\DOOR, in a main of the test's own
that writes the status and how long the call took into a file: standard output must stay
the console, so that a program that shared it would wait for a key there.
"""

import collections
import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

import quipdex_run
import windows_support
from expected_output import log_entry, trapped_stdout, untrapped_pattern

SOURCE = pathlib.Path(os.environ["QUIPDEX_SOURCE"])
COMPILER = os.environ["QUIPDEX_CXX"]
COMPILE_TIMEOUT = 120
SAYINGS = b"A\r\nB\r\n"

MAIN = r"""
#include <stdio.h>

int wmain(int argc, wchar_t **argv)
{
  ULONGLONG started = GetTickCount64();
  (void)argc;
  {
%s
    FILE *facts = _wfopen(argv[1], L"w");
    fprintf(facts, "%%ld %%lu\n", status, (unsigned long)(GetTickCount64() - started));
    fclose(facts);
    return (int)status;
  }
}
"""


def readme_blocks():
    """The example's function and its call, as README.txt shows them, without the indent."""
    lines = (SOURCE / "packaging" / "windows" / "README.txt").read_text().split("\n")
    first = lines.index("  #include <windows.h>")
    last = lines.index("  }", first)
    call = next(n for n, line in enumerate(lines) if line.startswith("  wchar_t line[] ="))
    end = lines.index("", call)
    return ("\n".join(line[2:] for line in lines[first:last + 1]),
            "\n".join(line[2:] for line in lines[call:end]))


def c_string(text):
    """The text inside a C wide string literal."""
    return text.replace("\\", "\\\\")


# files: the work directory before the run (a name ending in "!" is made read-only); status,
# report (bytes or a pattern): the run's end; after: the work directory afterwards, without
# the report file; quick: the host must have the status within a second.
Row = collections.namedtuple("Row", "name files status report after quick", defaults=(False,))

ROWS = [
    Row("old reply read-only: refused before the trap, no wait for a key",
        {"Q.TXT": SAYINGS, "N1.OUT!": b"old\r\n"}, 255,
        untrapped_pattern("Path/File access error"), {"Q.TXT": SAYINGS, "N1.OUT": b"old\r\n"},
        quick=True),
    Row("missing saying file: trapped, the report in the file, the console not cleared",
        {"N1.OUT": b"old\r\n"}, 0, trapped_stdout(53), {"ERROR.LOG": log_entry(53, "Q.TXT")}),
    Row("delivery: the reply, an empty report", {"Q.TXT": SAYINGS, "N1.OUT": b"old\r\n"}, 0,
        b"", {"Q.TXT": SAYINGS, "N1.OUT": b"A\r\n", "QUIPDEX.LIN": b"2\r\n"}),
]


class ReadmeHostExampleTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.pane = windows_support.ConsolePane(cls)
        cls.scratch = pathlib.Path(tempfile.mkdtemp(prefix="quipdex-host-example-"))
        cls.addClassCleanup(shutil.rmtree, cls.scratch)

    def build(self, language, work):
        """The example host for the work directory, compiled as `language` ("c" or "c++")."""
        function, call = readme_blocks()
        program = c_string(quipdex_run.windows_path(quipdex_run.BINARY))
        folder = c_string(quipdex_run.windows_path(work))
        for old, new in ((r"C:\\Tools\\quipdex.exe", program), (r"D:\\DOOR", folder)):
            self.assertIn(old, call, "the example call of README.txt")
            call = call.replace(old, new)
        source = self.scratch / f"host-{language}.src"
        source.write_text(function + "\n" + MAIN % "\n".join("    " + line
                                                               for line in call.split("\n")))
        executable = self.scratch / f"host-{language}.exe"
        done = subprocess.run(
            [COMPILER, "-x", language, str(source), "-x", "none", "-municode", "-static",
             "-Wall", "-Wextra", "-Werror", "-o", str(executable)],
            stdin=subprocess.DEVNULL, capture_output=True, timeout=COMPILE_TIMEOUT)
        self.assertEqual(done.returncode, 0,
                         f"the example does not compile as {language}:\n{done.stderr.decode()}")
        return executable

    def test_the_example_host_never_waits(self):
        for language in ("c", "c++"):
            work = self.scratch / f"work-{language}"
            work.mkdir()
            host = self.build(language, work)
            for row in ROWS:
                with self.subTest(language=language, case=row.name):
                    for old in work.iterdir():
                        old.unlink()
                    self.run_row(host, work, row)

    def run_row(self, host, work, row):
        for name, data in row.files.items():
            path = work / name.rstrip("!")
            path.write_bytes(data)
            if name.endswith("!"):
                path.chmod(0o444)
        facts = self.scratch / "facts"

        status, screen = self.pane.run([host, quipdex_run.windows_path(facts)], work)

        self.assertEqual(status, row.status)
        self.assertEqual(screen, windows_support.ConsolePane.untouched(),
                         "the host's console after the run")
        reported, milliseconds = facts.read_text().split()
        self.assertEqual(int(reported), row.status)
        if row.quick:
            self.assertLess(int(milliseconds), 1000, "milliseconds until the host had the status")
        report = (work / "N1.ERR").read_bytes()
        if isinstance(row.report, bytes):
            self.assertEqual(report, row.report)
        else:
            self.assertIsNotNone(row.report.fullmatch(report), report)
        self.assertEqual({p.name: p.read_bytes() for p in work.iterdir() if p.name != "N1.ERR"},
                         row.after)


if __name__ == "__main__":
    unittest.main(verbosity=2)
