"""Writes a .tar.gz or a .zip of the files under one or more folders, the same bytes from
every build of the same files: members sorted by name, each folder before what it holds, owned
by root (uid and gid 0), dated TIME (seconds since 1970; empty: now), with mode rwxr-xr-x for
folders and for files that anyone may run, rw-r--r-- for the rest; gzip without a name or a
time. The folders' contents are merged, as if they were one.

    archive.py tgz|zip OUTPUT TIME FOLDER...

Or sets the mode of every member of a Debian package (an ar archive) to rw-r--r--, as dpkg-deb
writes them, in place of the builder's umask that cpack's ar writer takes:

    archive.py deb PACKAGE
"""

# Why cpack's archives are written again: the archive generators of CMake 3.25, the oldest
# version this build accepts, give every member of a .tar.gz or a .zip the owner (uid and gid)
# of whoever builds, and no setting changes that (CPACK_ARCHIVE_UID and CPACK_ARCHIVE_GID came
# with CMake 4.3). Its Debian generator gives the files of a package root as their owner but
# gives the package's own members the modes of the builder's umask, which no setting changes
# either.

import gzip
import io
import os
import pathlib
import sys
import tarfile
import time
import zipfile


def members(folders):
    """(name in the archive, path) for every folder and file under the folders, sorted."""
    found = {}
    for folder in folders:
        for path in pathlib.Path(folder).rglob("*"):
            name = path.relative_to(folder).as_posix()
            if path.is_dir():
                name += "/"
            found.setdefault(name, path)
    # Sorted by the parts of the name, so that a folder comes right before what it holds.
    return sorted(found.items(), key=lambda item: item[0].rstrip("/").split("/"))


def mode_of(path):
    if path.is_dir() or os.stat(path).st_mode & 0o111:
        return 0o755
    return 0o644


def write_tgz(output, when, entries):
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w", format=tarfile.GNU_FORMAT) as archive:
        for name, path in entries:
            info = tarfile.TarInfo(name.rstrip("/"))
            info.mtime, info.mode = when, mode_of(path)
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            if path.is_dir():
                info.type = tarfile.DIRTYPE
                archive.addfile(info)
            else:
                info.size = path.stat().st_size
                with open(path, "rb") as content:
                    archive.addfile(info, content)
    with open(output, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, compresslevel=9,
                           mtime=0) as packed:
            packed.write(data.getvalue())


def write_zip(output, when, entries):
    date = time.gmtime(max(when, 315532800))[:6]  # a zip holds no date before 1980
    with zipfile.ZipFile(output, "w") as archive:
        for name, path in entries:
            info = zipfile.ZipInfo(name, date)
            info.create_system = 3  # Unix, whose mode the upper half of the attributes holds
            info.external_attr = ((0o040000 if path.is_dir() else 0o100000) | mode_of(path)) << 16
            if path.is_dir():
                info.external_attr |= 0x10  # the DOS folder attribute
                archive.writestr(info, b"")
            else:
                info.compress_type = zipfile.ZIP_DEFLATED
                archive.writestr(info, path.read_bytes(), compresslevel=9)


AR_MAGIC = b"!<arch>\n"
AR_HEADER = 60  # name 16, time 12, owner 6, group 6, mode 8, size 10, end mark 2


def set_deb_member_modes(package):
    with open(package, "r+b") as ar:
        data = bytearray(ar.read())
        if not data.startswith(AR_MAGIC):
            sys.exit(f"archive.py: {package} is no ar archive")
        at = len(AR_MAGIC)
        while at < len(data):
            header = data[at:at + AR_HEADER]
            if len(header) != AR_HEADER or header[58:60] != b"`\n":
                sys.exit(f"archive.py: {package} has a broken member header at {at}")
            header[40:48] = b"100644".ljust(8)
            data[at:at + AR_HEADER] = header
            size = int(header[48:58])
            at += AR_HEADER + size + size % 2
        ar.seek(0)
        ar.write(data)


def main(kind, output, when=None, *folders):
    if kind == "deb":
        set_deb_member_modes(output)
        return
    when = int(when) if when else int(time.time())
    entries = members(folders)
    if not entries:
        sys.exit(f"archive.py: nothing to archive under {', '.join(folders)}")
    {"tgz": write_tgz, "zip": write_zip}[kind](output, when, entries)


if __name__ == "__main__":
    if len(sys.argv) < (3 if sys.argv[1:2] == ["deb"] else 5):
        sys.exit(__doc__)
    main(*sys.argv[1:])
