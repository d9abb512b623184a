"""What an ELF file holds, as readelf (binutils) reads it: any class, byte order and machine."""

import re
import subprocess


def _readelf(*args):
    return subprocess.run(["readelf", "-W", *args], capture_output=True, text=True,
                          check=True, timeout=60).stdout


def section_names(path):
    """The names of the file's sections, in the order of its section headers."""
    return re.findall(r"^\s*\[\s*\d+\]\s+(\S+)", _readelf("-S", path), re.M)[1:]


def is_static(path):
    """True when the file has no program interpreter (no dynamic loader runs first)."""
    return "INTERP" not in _readelf("-l", path).split()
