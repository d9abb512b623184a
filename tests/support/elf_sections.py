"""The section names of an ELF file, as readelf lists them (binutils reads any ELF class and
processor)."""

import re
import subprocess


def section_names(path):
    """The names of all sections of the ELF file at path, but the null one at index 0."""
    listing = subprocess.run(["readelf", "-S", "--wide", str(path)], capture_output=True,
                             check=True, text=True).stdout
    return [m.group(2) for m in re.finditer(r"^\s*\[\s*(\d+)\]\s+(\S+)", listing, re.M)
            if m.group(1) != "0"]
