"""The exact bytes that the program leaves behind at each of its ends, for every suite.

Runs have no terminal and a piped standard output, so the trap's one-line report reaches
standard output as text, followed by the bell byte.
"""

import errno
import os
import re

NOT_UNDERSTOOD = b"*** What?\r\nYP ? for help\r\n"

TRAP_TEXTS = {
    5: b"Illegal function call",
    6: b"Overflow",
    13: b"Type mismatch",
    53: b"File NOT found",
    61: b"Disk full",
    62: b"Input past end of file",
    64: b"Bad file name",
    67: b"Too many files",
    68: b"Device unavailable",
    70: b"Permission denied",
    75: b"Path/File access error",
    76: b"Path not found",
}

DASH_LINE = b"-" * 66 + b"\r\n"


def as_bytes(text):
    return text if isinstance(text, bytes) else text.encode("latin-1")


def trapped_stdout(number):
    """The redirected screen report of a trapped failure, then the bell."""
    return (b"Quipdex Execution Error #" + b" %d " % number + b" " + TRAP_TEXTS[number] +
            b"\r\n\x07")


def log_entry(number, last_file=None):
    """One ERROR.LOG entry; without a last-file name it has four lines."""
    entry = b"*** Quipdex *** Execution error # %d\r\n\r\n\r\n" % number
    if last_file:
        entry += b"Last file opened " + as_bytes(last_file) + b"\r\n"
    return entry + DASH_LINE


def position_number(data):
    """The whole number that the first line of a position file reads as, or None.

    Runs that overlap write their numbers over one another and each cuts the file at its own
    length when it closes, so the file may end without its LF or with NULs where a longer
    text stood; it still reads as the number before the first CR.
    """
    if not data:
        return None
    # The line ends at its first CR; NULs vanish, and blanks, tabs and LFs do not count.
    first = data.split(b"\r", 1)[0].translate(None, b"\x00\n\t ")
    return int(first) if re.fullmatch(rb"[0-9]+", first) else None


def untrapped_pattern(text):
    """The report of a failure before the trap, with any code location."""
    return re.compile(
        rb"\r\n" + re.escape(as_bytes(text)) +
        rb" in line No line number in module QUIPDEX  at address [0-9A-F]{4}:[0-9A-F]{4}\r\n",
        re.DOTALL)


def set_dos_attributes(test, path, value):
    """Gives a file DOS attributes ("0x2" hidden, "0x1" read-only) in their text form."""
    try:
        os.setxattr(path, "user.DOSATTRIB", as_bytes(value))
    except OSError as error:
        if error.errno in (errno.ENOTSUP, errno.EOPNOTSUPP):
            test.skipTest("the file system keeps no user extended attributes")
        raise


# The byte that the rotation's turn locks, and that marks a living run's temporary.
TURN_BYTE = 1 << 62


def temporary_name(digits):
    """The name of one of the program's temporaries for 48 bits of `digits`: ".QDX", the
    twelve hexadecimal digits, four that check them, ".TMP"."""
    digits &= (1 << 48) - 1
    check = ((digits * 0x9E3779B97F4A7C15) % (1 << 64)) >> 48
    return ".QDX%012X%04X.TMP" % (digits, check)
