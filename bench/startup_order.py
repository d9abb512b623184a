#!/usr/bin/env python3
"""Writes the link order of the code and data that one run of quipdex touches.

    bench/startup_order.py BINARY [OUTPUT]

A delivery from a 5-line saying file touches about 130 KiB of a 1 MiB program. Left where the
linker puts them, those functions and tables lie all over it, and every 64 KiB stretch that
holds one of them costs a page fault at start-up (3 to 9 us each on a virtual machine here). Listed
in an ordering file, lld lays them side by side.

The run is traced twice, in a temporary directory set up as the benchmark's `start` case:
single-stepped under ptrace, which sees the code that this machine's processor takes (the
C library's start-up branches on the processor's maker), and under valgrind's lackey, which
also sees every data address (its emulated processor takes the other branch, so both branches
end up in the list). The addresses are mapped to symbols with `nm`. The list holds code in the
order it first ran, then data: small objects first, then tables of a page or more, so that one
large table does not push the small ones apart. A table larger than the 64 KiB that one page
fault maps costs a fault wherever it lies, so it is left out, where it would only push apart
what comes after it (the strings, which the linker merges and cannot order). OUTPUT defaults to
src/platform/linux/startup_order.txt. Names that a later build no longer has are skipped by
the linker, so a stale list costs speed, never correctness.
"""

import bisect
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from quipdex_bench import START_SAYINGS as SAYINGS

REPO = Path(__file__).resolve().parent.parent
DEFAULT_OUTPUT = REPO / "src" / "platform" / "linux" / "startup_order.txt"
ARGS = ["@B1 *START.TXT"]

PAGE = 4096
WINDOW = 64 * 1024  # what one page fault maps of a file, when the pages are in memory
PTRACE_TRACEME, PTRACE_GETREGS, PTRACE_SINGLESTEP = 0, 12, 9
RIP_INDEX = 16  # of the 27 registers in struct user_regs_struct


def prepare(directory):
    """The benchmark's start case: an old reply to delete, position 2, a 5-line file."""
    (directory / "START.TXT").write_bytes(b"".join(s + b"\r\n" for s in SAYINGS))
    (directory / "QUIPDEX.LIN").write_bytes(b"2\r\n")
    (directory / "B1.OUT").write_bytes(SAYINGS[0] + b"\r\n")


def check(directory):
    if (directory / "B1.OUT").read_bytes() != SAYINGS[1] + b"\r\n":
        raise SystemExit("startup_order: the traced run did not deliver line 2")


def single_step(binary, directory):
    """Instruction addresses of one run, in order, on this processor."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ptrace.restype = ctypes.c_long
    libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
    child = os.fork()
    if child == 0:
        try:
            os.chdir(directory)
            libc.ptrace(PTRACE_TRACEME, 0, None, None)
            os.execv(binary, [binary] + ARGS)
        finally:
            os._exit(127)
    os.waitpid(child, 0)  # stopped at the exec
    regs = (ctypes.c_ulonglong * 27)()
    addresses = []
    while True:
        libc.ptrace(PTRACE_GETREGS, child, None, ctypes.byref(regs))
        addresses.append(regs[RIP_INDEX])
        if libc.ptrace(PTRACE_SINGLESTEP, child, None, None) != 0:
            break
        _, status = os.waitpid(child, 0)
        if os.WIFEXITED(status) or os.WIFSIGNALED(status):
            break
    return addresses


def lackey(binary, directory):
    """Instruction addresses, then data addresses, of one run under valgrind."""
    if shutil.which("valgrind") is None:
        print("startup_order: no valgrind, so no data addresses", file=sys.stderr)
        return [], []
    log = directory / "lackey.txt"
    subprocess.run(["valgrind", "--tool=lackey", "--trace-mem=yes", f"--log-file={log}",
                    binary] + ARGS, cwd=directory, check=True, stdout=subprocess.DEVNULL)
    code, data = [], []
    for line in log.read_text().splitlines():
        kind = line[:2]
        if kind in ("I ", " L", " S", " M"):
            address = int(line.split()[1].split(",")[0], 16)
            (code if kind == "I " else data).append(address)
    return code, data


class Symbols:
    """The program's symbols by address, from nm."""

    def __init__(self, binary):
        listing = subprocess.run(["nm", "-S", "-n", binary], capture_output=True, text=True,
                                 check=True).stdout
        self.rows = []  # (start, size, name)
        for line in listing.splitlines():
            fields = line.split()
            if len(fields) == 4:
                self.rows.append((int(fields[0], 16), int(fields[1], 16), fields[3]))
            elif len(fields) == 3:
                self.rows.append((int(fields[0], 16), 0, fields[2]))
        self.rows.sort()
        self.starts = [row[0] for row in self.rows]
        self.end = max(start + size for start, size, _ in self.rows)

    def at(self, address):
        """The symbol that holds the address: one whose size covers it, else a sizeless one
        just below it (assembly functions often have no size)."""
        if address < self.starts[0] or address >= self.end:
            return None
        i = bisect.bisect_right(self.starts, address) - 1
        for start, size, name in reversed(self.rows[max(0, i - 64):i + 1]):
            if start <= address < start + size:
                return name
        start, size, name = self.rows[i]
        return name if size == 0 else None

    def size(self, name):
        return max((size for _, size, n in self.rows if n == name), default=0)


def first_uses(symbols, addresses, into, seen):
    for address in dict.fromkeys(addresses):
        name = symbols.at(address)
        if name is not None and name not in seen:
            seen.add(name)
            into.append(name)


def main():
    if len(sys.argv) not in (2, 3):
        raise SystemExit(__doc__)
    binary = str(Path(sys.argv[1]).resolve())
    output = Path(sys.argv[2]) if len(sys.argv) == 3 else DEFAULT_OUTPUT
    symbols = Symbols(binary)
    with tempfile.TemporaryDirectory() as temp:
        directory = Path(temp)
        prepare(directory)
        stepped = single_step(binary, directory)
        check(directory)
        prepare(directory)
        emulated_code, emulated_data = lackey(binary, directory)
        check(directory)
    seen = set()
    code = []
    first_uses(symbols, stepped, code, seen)
    first_uses(symbols, emulated_code, code, seen)
    data = []
    first_uses(symbols, emulated_data, data, seen)
    small = [name for name in data if symbols.size(name) < PAGE]
    large = [name for name in data if PAGE <= symbols.size(name) < WINDOW]
    header = ["# Code and data that one delivery touches, in the order lld lays them out.",
              "# Made by bench/startup_order.py; see there."]
    output.write_text("\n".join(header + code + small + large) + "\n")
    print(f"{output}: {len(code)} functions, {len(small) + len(large)} data objects "
          f"({len(stepped)} instructions single-stepped)", file=sys.stderr)


if __name__ == "__main__":
    main()
