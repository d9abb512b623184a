"""The section names and the processor of a little-endian ELF file (32 or 64 bits), read from
its headers."""

import struct

# e_machine of the processors the program is built for.
MACHINES = {3: "i386", 40: "arm", 62: "x86_64", 183: "aarch64"}


def _read(path):
    with open(path, "rb") as file:
        data = file.read()
    if data[:4] != b"\x7fELF" or data[4] not in (1, 2) or data[5] != 1:
        raise ValueError(f"{path} is no little-endian ELF file")
    return data, data[4] == 2


def machine(path):
    """The processor the ELF file at path is for, as named in MACHINES."""
    data, _ = _read(path)
    number, = struct.unpack_from("<H", data, 0x12)
    return MACHINES.get(number, f"e_machine {number}")


def section_names(path):
    """The names of all sections of the ELF file at path."""
    data, wide = _read(path)
    if wide:
        shoff, = struct.unpack_from("<Q", data, 0x28)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    else:
        shoff, = struct.unpack_from("<I", data, 0x20)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x2E)

    def header(index):
        # sh_name, then sh_offset: at byte 24 of a 64-bit header, at byte 16 of a 32-bit one.
        at = shoff + index * shentsize
        name, = struct.unpack_from("<I", data, at)
        offset, = struct.unpack_from("<Q", data, at + 24) if wide else \
            struct.unpack_from("<I", data, at + 16)
        return name, offset

    strings = header(shstrndx)[1]
    names = []
    for index in range(1, shnum):
        name = header(index)[0]
        names.append(data[strings + name:data.index(b"\0", strings + name)].decode())
    return names
