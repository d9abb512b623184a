"""Saying files beyond 4 GiB: their sizes and offsets are 64-bit on every build, 32-bit ARM
included, where a build with 32-bit offsets answered such a file with 57 at once. The files
are sparse: the bytes beyond the lines are a hole of NULs, which are dropped and never make a
saying of their own."""

import os

import quipdex_run

SAYINGS = b"first\r\nsecond\r\nthird\r\n"
HOLE = 4 * 2**30 + 2**20  # NULs: just beyond 4 GiB


def is_32_bit(path):
    """True for a 32-bit ELF program."""
    with open(path, "rb") as f:
        header = f.read(5)
    return header[:4] == b"\x7fELF" and header[4] == 1


class LargeFileTest(quipdex_run.QuipdexTestCase):

    def sparse(self, before, after):
        """Q.TXT: `before`, the hole, `after`; skips where the file system cannot hold it."""
        path = self.work.path / "Q.TXT"
        try:
            with open(path, "wb") as f:
                f.write(before)
                f.truncate(len(before) + HOLE)
                f.seek(0, os.SEEK_END)
                f.write(after)
        except OSError as e:
            path.unlink(missing_ok=True)
            self.skipTest(f"the file system holds no sparse file beyond 4 GiB: {e}")
        if path.stat().st_blocks * 512 > 2**24:
            path.unlink()
            self.skipTest("the file system stores the hole's bytes: it keeps no sparse files")

    def test_sayings_before_4_gib_of_nuls_rotate(self):
        # Opening the file and reading its first buffer is all that 32-bit offsets needed to
        # fail; the NULs behind the last line read as one empty line, which is no saying.
        self.sparse(SAYINGS, b"")
        for saying, position in ((b"first", b"2"), (b"second", b"3")):
            result = self.work.run(["@N1", "*Q.TXT"])
            self.assertEqual((result.status, result.stdout), (0, b""))
            self.assertEqual(self.work.read("N1.OUT"), saying + b"\r\n")
            self.assertEqual(self.work.read("QUIPDEX.LIN"), position + b"\r\n")
            self.assertIsNone(self.work.read("ERROR.LOG"))

    def test_a_saying_beyond_4_gib(self):
        # Every byte of the hole is read, one at a time: about 20 s natively, minutes under
        # qemu. A 64-bit processor has 64-bit offsets without asking, so the 32-bit builds run
        # this case, where the offsets are the build's own choice.
        if not is_32_bit(quipdex_run.BINARY):
            self.skipTest("a 64-bit program: its offsets are 64-bit without the build asking; "
                          "the 32-bit builds read this file")
        self.sparse(b"", SAYINGS)
        self.work.write("QUIPDEX.LIN", b"2\r\n")
        result = self.work.run(["@N1", "*Q.TXT"], timeout=900)
        self.assertEqual((result.status, result.stdout), (0, b""))
        self.assertEqual(self.work.read("N1.OUT"), b"second\r\n")
        self.assertEqual(self.work.read("QUIPDEX.LIN"), b"3\r\n")
        self.assertIsNone(self.work.read("ERROR.LOG"))


if __name__ == "__main__":
    quipdex_run.main()
