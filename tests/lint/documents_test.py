"""The user's documents against the program: the error tables of README.md, the manual page and
the Windows README.txt list exactly the error numbers that the program raises, each with the
program's own error text; the manual page renders without a warning and is dated the day its
source last changed."""

import datetime
import os
import pathlib
import re
import shutil
import subprocess
import unittest

SOURCE = pathlib.Path(os.environ.get("QUIPDEX_SOURCE") or pathlib.Path(__file__).parents[2])


def raised_numbers():
    """The error numbers that the program can raise: the named numbers of its error enum."""
    header = (SOURCE / "src/errors/error_number.h").read_text()
    body = re.search(r"enum ErrorNumber[^{]*\{(.*?)\};", header, re.DOTALL).group(1)
    return sorted(int(n) for n in re.findall(r"\bk\w+ = (\d+)", body))


def error_texts():
    """The program's error-text table, number to text."""
    table = (SOURCE / "src/errors/error_texts.cpp").read_text()
    return {int(n): text for n, text in re.findall(r'\{(\d+), "([^"]*)"\}', table)}


def section(text, start, end):
    """The part of text from the line `start` up to the next line that matches `end`."""
    lines = text.split("\n")
    first = lines.index(start)
    rest = lines[first + 1:]
    last = next((i for i, line in enumerate(rest) if re.match(end, line)), len(rest))
    return rest[:last]


class ErrorTablesTest(unittest.TestCase):

    def setUp(self):
        self.numbers = raised_numbers()
        self.texts = error_texts()
        # A failure of the parsing above, rather than tables that agree on nothing.
        self.assertIn(53, self.numbers)
        self.assertEqual(self.texts[53], "File NOT found")

    def assert_table(self, rows, where):
        """rows: (number, text) in the order of the document."""
        self.assertEqual([n for n, _ in rows], self.numbers, f"the error numbers of {where}")
        for number, text in rows:
            self.assertEqual(text, self.texts[number], f"the text of {number} in {where}")

    def test_readme(self):
        lines = section((SOURCE / "README.md").read_text(), "## Error numbers", r"## ")
        rows = [re.match(r"\| (\d+) \| ([^|]*?) \|", line) for line in lines]
        self.assert_table([(int(m[1]), m[2]) for m in rows if m], "README.md")

    def test_manual_page(self):
        lines = section((SOURCE / "man/quipdex.1").read_text(), ".SH ERRORS", r"\.SH ")
        rows = [re.fullmatch(r'\.B "(\d+)  (.*)"', line) for line in lines]
        self.assert_table([(int(m[1]), m[2]) for m in rows if m], "man/quipdex.1")

    def test_windows_readme(self):
        lines = section((SOURCE / "packaging/windows/README.txt").read_text(),
                        "7. Error numbers", r"\d+\. ")
        # Each entry starts with its number, right-aligned, two blanks and the text.
        entries = [line for line in lines if re.match(r" *\d+  \S", line)]
        self.assertEqual([int(line.split()[0]) for line in entries], self.numbers,
                         "the error numbers of the Windows README.txt")
        for line in entries:
            number = int(line.split()[0])
            self.assertTrue(line.startswith(f"{number:4}  {self.texts[number]} "),
                            f"the text of {number} in the Windows README.txt: {line!r}")


class ManualPageTest(unittest.TestCase):

    def test_date_is_the_day_its_source_last_changed(self):
        page = "man/quipdex.1"
        date = re.match(r"\.TH QUIPDEX 1 (\d{4}-\d\d-\d\d) ", (SOURCE / page).read_text())
        self.assertTrue(date, "the page's .TH line holds no date")
        if shutil.which("git") is None or not (SOURCE / ".git").exists():
            self.skipTest("no git history here to date the page's source by")

        def git(*args):
            return subprocess.run(["git", "-C", str(SOURCE), *args], capture_output=True,
                                  text=True, timeout=60)
        if git("diff", "--quiet", "HEAD", "--", page).returncode:
            changed = datetime.date.today().isoformat()  # changed and not yet committed
        else:
            changed = git("log", "-1", "--no-merges", "--format=%ad", "--date=short", "--",
                          page).stdout.strip()
            if not changed:
                self.skipTest("the history here does not hold the page's last change")
        self.assertEqual(date[1], changed)

    def test_renders_without_warnings(self):
        if shutil.which("man") is None:
            self.skipTest("man (Debian: man-db) is not installed")
        done = subprocess.run(["man", "--warnings", "-l", str(SOURCE / "man/quipdex.1")],
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60,
                              env={**os.environ, "MANWIDTH": "80", "MANPAGER": "cat",
                                   "PAGER": "cat"})
        self.assertEqual((done.returncode, done.stderr.decode()), (0, ""))
        self.assertIn("Path not found", done.stdout.decode())


if __name__ == "__main__":
    unittest.main(verbosity=2)
