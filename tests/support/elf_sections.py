"""What an ELF file holds, as readelf (binutils) reads it: any class, byte order and machine."""

import re
import subprocess

# readelf's name of each processor the program is built for, and the name used here.
MACHINES = {"Intel 80386": "i386", "ARM": "arm", "Advanced Micro Devices X86-64": "x86_64",
            "AArch64": "aarch64"}


def _readelf(*args):
    return subprocess.run(["readelf", "-W", *args], capture_output=True, text=True,
                          check=True, timeout=60).stdout


def machine(path):
    """The processor the ELF file at path is for, as named in MACHINES."""
    name = re.search(r"^\s*Machine:\s*(.+?)\s*$", _readelf("-h", path), re.M).group(1)
    return MACHINES.get(name, name)


def section_names(path):
    """The names of the file's sections, in the order of its section headers."""
    return re.findall(r"^\s*\[\s*\d+\]\s+(\S+)", _readelf("-S", path), re.M)[1:]


def is_static(path):
    """True when the file has no program interpreter (no dynamic loader runs first)."""
    return "INTERP" not in _readelf("-l", path).split()
