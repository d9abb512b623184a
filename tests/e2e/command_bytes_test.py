"""Every byte that a command line can carry, in the recipient and in the saying-file name,
and command tails longer than 126 bytes: each run ends in one of the program's ordered ends
or in the untrapped report, never in a crash, and in the end that the byte's class fixes.

An argument cannot hold a NUL byte, so the bytes run from 1 to 255.
"""

import os

import quipdex_run
from quipdex_run import host_name
from expected_output import NOT_UNDERSTOOD, log_entry, trapped_stdout, untrapped_pattern

REFUSED = set(b'"+,:;<=>[]|')
SAYING = b"S1\r\nS2\r\n"
STALE = b"stale\r\n"


class End:
    """What a run must leave: its kind, the reply-file name it uses, and the details."""

    def __init__(self, kind, reply=b"N1.OUT", source=b"Q.TXT", number=None, last=None,
                 text=None, advanced=False):
        self.kind, self.reply, self.source = kind, reply, source
        self.number, self.last, self.text = number, last, text
        self.advanced = advanced  # a trapped failure after the position was rewritten

    def __repr__(self):
        return f"End({self.kind}, {self.reply!r}, {self.number}, {self.last!r})"


def capital(c):
    return c - 32 if 0x61 <= c <= 0x7A else c


def recipient_end(c):
    """The end of "@N1" c "2 *Q.TXT"."""
    name = b"N1" + bytes([capital(c)]) + b"2"
    if c == 13:  # the tail ends at the CR: "@N1" alone has no "*"
        return End("silent")
    if c == 32:  # the blank ends the first word; the saying file still follows
        return End("delivery")
    if c == ord("@"):  # a second "@" is dropped
        return End("delivery", reply=b"N12.OUT")
    if c < 32 or c in REFUSED or c == ord("."):
        return End("untrapped", text="Bad file name")
    if c in b"*?":  # nothing to delete; the reply open is refused after the delivery
        return End("trapped", reply=name + b".OUT", number=64, last=name + b".OUT",
                   advanced=True)
    if c in b"/\\":  # "N1" is a directory that does not exist
        return End("trapped", reply=name + b".OUT", number=76, last=name + b".OUT",
                   advanced=True)
    return End("delivery", reply=name + b".OUT")


def saying_end(c):
    """The end of "@N1 *QQ" c "1.TXT"."""
    name = b"QQ" + bytes([capital(c)]) + b"1.TXT"
    if c in (13, 32):  # the field ends at the CR or the blank
        return End("trapped", source=None, number=53, last=b"QQ")
    if c == ord("*"):  # a second "*" is dropped
        return End("delivery", source=b"QQ1.TXT")
    if c < 32 or c in REFUSED or c in b".?":
        return End("trapped", number=64, last=name)
    if c in b"/\\":
        return End("trapped", number=76, last=name)
    return End("delivery", source=name)


def snapshot(path):
    return {name: (path / os.fsdecode(name)).read_bytes() for name in os.listdir(bytes(path))}


class CommandBytesTest(quipdex_run.QuipdexTestCase):

    def check(self, args, end):
        """Runs args in a fresh directory holding a stale N1.OUT and the saying file of end,
        and compares the whole directory afterwards with what end leaves."""
        work = self.workdir()
        work.write("N1.OUT", STALE)
        # What the directory holds, by the names that the program gives its files.
        expected = {b"N1.OUT": STALE}
        if end.source:
            (work.path / os.fsdecode(host_name(end.source))).write_bytes(SAYING)
            expected[end.source] = SAYING

        result = work.run(args)
        self.assertIn(result.status, (0, 255))  # a signal gives a negative status
        if end.kind == "untrapped":
            self.assertEqual(result.status, 255)
            self.assertIsNotNone(untrapped_pattern(end.text).fullmatch(result.stdout),
                                 result.stdout)
            self.assertEqual(snapshot(work.path), expected)
            return
        self.assertEqual(result.status, 0)
        if end.reply == b"N1.OUT":
            del expected[b"N1.OUT"]
        if end.kind == "silent":
            self.assertEqual(result.stdout, b"")
        elif end.kind == "not understood":
            self.assertEqual(result.stdout, b"")
            expected[end.reply] = NOT_UNDERSTOOD
        elif end.kind == "delivery":
            self.assertEqual(result.stdout, b"")
            expected[end.reply] = b"S1\r\n"
            expected[b"QUIPDEX.LIN"] = b"2\r\n"
        else:
            self.assertEqual(result.stdout, trapped_stdout(end.number))
            expected[b"ERROR.LOG"] = log_entry(end.number, end.last)
            if end.advanced:
                expected[b"QUIPDEX.LIN"] = b"2\r\n"
        self.assertEqual(snapshot(work.path), {host_name(n): d for n, d in expected.items()})

    def test_every_byte_in_the_recipient(self):
        for c in range(1, 256):
            end = recipient_end(c)
            with self.subTest(byte=f"{c:02X}", end=end):
                self.check([b"@N1" + bytes([c]) + b"2", b"*Q.TXT"], end)

    def test_every_byte_in_the_saying_file_name(self):
        for c in range(1, 256):
            end = saying_end(c)
            with self.subTest(byte=f"{c:02X}", end=end):
                self.check([b"@N1", b"*QQ" + bytes([c]) + b"1.TXT"], end)

    def test_tails_longer_than_126_bytes_are_cut(self):
        blanks = " " * 117
        cases = [
            ("words after the field", ["@N1", "*Q.TXT", "X" * 200], End("delivery")),
            ("field ends at byte 126", ["@N1" + blanks + "*Q.TXT"], End("delivery")),
            ("field cut at byte 126", ["@N1 " + blanks + "*Q.TXT"],
             End("trapped", number=53, last=b"Q.TX")),
            ("'*' is byte 126", ["@N1", " " * 120, "*Q.TXT"], End("not understood")),
            ("'*' is byte 127", ["@N1", " " * 121, "*Q.TXT"], End("silent")),
            ("long recipient", ["@" + "N" * 200, "*Q.TXT"],
             End("untrapped", text="Bad file name")),
            ("long saying-file name", ["@N1", "*" + "a" * 200],
             End("delivery", source=b"AAAAAAAA.AAA")),
        ]
        for name, args, end in cases:
            with self.subTest(name):
                self.check(args, end)


if __name__ == "__main__":
    quipdex_run.main()
