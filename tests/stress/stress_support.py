"""What the stress suites share: how a position file left by concurrent runs is read."""

import re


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
