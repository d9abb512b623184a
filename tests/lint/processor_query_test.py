"""The program asks the processor itself at one place only: the line reader's query of what
its block loop may use, made once the first blocks of a longer file are read, never at start-up.
On a virtual machine each query is a trip to the hypervisor, and the benchmark's start case is
made of few such costs. The compiler's run-time query (__builtin_cpu_supports) would link a
start-up constructor that asks for every feature the compiler knows on every run. These checks
fail when that constructor comes into the program, or a query anywhere else."""

import os
import re
import shutil
import subprocess
import sys
import unittest

PROGRAM = os.environ["QUIPDEX"]


def tool(name):
    path = shutil.which(name)
    if path is None:
        print(f"{name} is not installed: the check is skipped")
        sys.exit(77)
    return path


class ProcessorQuery(unittest.TestCase):
    def test_the_program_carries_no_processor_model_constructor(self):
        symbols = subprocess.run([tool("nm"), PROGRAM], capture_output=True, check=True).stdout
        if not symbols:
            self.skipTest("the program has no symbol table to read")
        names = {line.split()[-1] for line in symbols.decode().splitlines() if line.split()}
        self.assertIn("main", names)
        self.assertNotIn("__cpu_indicator_init", names)

    def test_only_the_line_reader_asks_the_processor(self):
        listing = subprocess.run([tool("objdump"), "-dC", "--no-show-raw-insn", PROGRAM],
                                 capture_output=True, check=True).stdout.decode()
        functions, askers, function = set(), set(), None
        for line in listing.splitlines():
            if m := re.match(r"^[0-9a-f]+ <(.+)>:$", line):
                function = m.group(1)
                functions.add(function)
            elif re.search(r"\tcpuid\b", line):
                askers.add(function)
        self.assertIn("main", functions)
        # A static program holds the C library's own queries at start-up, so the listing
        # was read as far as those.
        headers = subprocess.run([tool("readelf"), "-l", PROGRAM], capture_output=True,
                                 check=True, text=True).stdout
        if "program interpreter" not in headers:
            self.assertTrue(askers, "a static program without the C library's queries")
        ours = sorted(f for f in askers if "quipdex" in f or "_GLOBAL__sub_I" in f)
        # The line reader's query, on x86-64, where the build has the AVX2 loop it chooses.
        facts = subprocess.run([tool("objdump"), "-f", PROGRAM], capture_output=True,
                               check=True, text=True).stdout
        query = ["quipdex::(anonymous namespace)::processorRunsAvx2()"]
        self.assertEqual(ours, query if "x86-64" in facts else [])


if __name__ == "__main__":
    unittest.main()
