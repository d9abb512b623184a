"""The program asks the processor about AVX2 itself, with three queries. The compiler's
run-time query (__builtin_cpu_supports) would link a start-up constructor that asks for every
feature the compiler knows, on every run, and on a virtual machine each query is a trip to
the hypervisor: the benchmark's start case is measured with it kept out. This check fails
when the constructor comes back into the program."""

import os
import shutil
import subprocess
import sys
import unittest

PROGRAM = os.environ["QUIPDEX"]


class ProcessorQuery(unittest.TestCase):
    def test_the_program_carries_no_processor_model_constructor(self):
        nm = shutil.which("nm")
        if nm is None:
            print("nm is not installed: the check is skipped")
            sys.exit(77)
        symbols = subprocess.run([nm, PROGRAM], capture_output=True, check=True).stdout
        if not symbols:
            self.skipTest("the program has no symbol table to read")
        names = {line.split()[-1] for line in symbols.decode().splitlines() if line.split()}
        self.assertIn("main", names)
        self.assertNotIn("__cpu_indicator_init", names)


if __name__ == "__main__":
    unittest.main()
