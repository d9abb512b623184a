"""The section names of an ELF file, read from its section headers."""

import struct


def section_names(path):
    """The names of all sections of the 64-bit little-endian ELF file at path."""
    with open(path, "rb") as file:
        data = file.read()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        raise ValueError(f"{path} is no 64-bit little-endian ELF file")
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)

    def header(index):
        # sh_name, then sh_offset at byte 24 of the header.
        at = shoff + index * shentsize
        name, = struct.unpack_from("<I", data, at)
        offset, = struct.unpack_from("<Q", data, at + 24)
        return name, offset

    strings = header(shstrndx)[1]
    names = []
    for index in range(1, shnum):
        name = header(index)[0]
        names.append(data[strings + name:data.index(b"\0", strings + name)].decode())
    return names
