#!/usr/bin/env python3
"""Lists, after a CTest run, every test that was skipped and the reason it gave.

CTest names a skipped test but does not show why. The test presets write the run's results
as a JUnit file; CTest runs this script after the tests (CTestCustom.cmake), and it reads the
file: each skipped CTest test with its reason, and the single cases that a passing Python
suite skipped. The file is removed once read, so that a later run without one lists nothing
stale. It only reports: it always ends with 0.
"""

import pathlib
import re
import sys
import xml.etree.ElementTree as ElementTree

GTEST_SKIP = re.compile(r".*: Skipped")                              # before the message
UNITTEST_SKIP = re.compile(r"(\w+) \(.*\) \.\.\. skipped '(.*)'")  # unittest, verbose


def reasons(output):
    """The reasons in a test's output: GoogleTest's message, unittest's skipped cases."""
    lines = output.splitlines()
    for at, line in enumerate(lines):
        if GTEST_SKIP.fullmatch(line):
            message = []
            for text in lines[at + 1:]:
                if text.startswith("[  SKIPPED ]"):
                    break
                message.append(text)
            return message
    return [f"{m[1]}: {m[2]}" for m in map(UNITTEST_SKIP.fullmatch, lines) if m]


def report(results):
    try:
        root = ElementTree.parse(results).getroot()
    except (OSError, ElementTree.ParseError):
        return []
    results.unlink()
    lines = []
    for case in root.iter("testcase"):
        output = case.findtext("system-out") or ""
        found = reasons(output)
        if case.get("status") == "notrun":
            # A suite that skips as a whole says why in its few lines of output.
            found = found or [line for line in output.splitlines() if line.strip()][:3]
            lines.append(f"  {case.get('name')}: " + " ".join(found or ["(no reason given)"]))
        else:
            lines += [f"  {case.get('name')}, case {reason}" for reason in found]
    return lines


if __name__ == "__main__":
    skipped = report(pathlib.Path(sys.argv[1]))
    if skipped:
        print("Skipped, and why:")
        print("\n".join(skipped))
