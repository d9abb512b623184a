"""The reply file and the position file as the real binary leaves them on disk."""

import quipdex_run
from expected_output import NOT_UNDERSTOOD, log_entry, set_dos_attributes, trapped_stdout

SAYINGS = b"A\r\nB\r\nC\r\n"


class StaleReplyTest(quipdex_run.QuipdexTestCase):

    def test_stale_reply_goes_on_every_silent_end(self):
        # (arguments, the stale reply on disk): a missing marker still removes the old reply.
        cases = [
            ([], "LO.OUT"),
            (["@N1"], "N1.OUT"),
            (["*Q.TXT"], "LO.OUT"),
            (["@N1"], "n1.out"),
        ]
        for args, stale in cases:
            with self.subTest(args=args, stale=stale):
                work = self.workdir()
                work.write("Q.TXT", SAYINGS)
                work.write(stale, b"old reply\r\n")
                work.write("OTHER.OUT", b"someone else's\r\n")
                result = work.run(args)
                self.assertEqual((result.status, result.stdout), (0, b""))
                self.assertEqual(work.names(), ["OTHER.OUT", "Q.TXT"])

    def test_hidden_stale_reply_is_not_seen(self):
        stale = self.work.write("N1.OUT", b"old reply\r\n")
        set_dos_attributes(self, stale, "0x2")
        result = self.work.run(["@N1"])
        self.assertEqual((result.status, result.stdout), (0, b""))
        self.assertEqual(self.work.read("N1.OUT"), b"old reply\r\n")

    def test_pattern_characters_in_the_recipient_delete_nothing(self):
        # The name is taken literally: neither ABC.OUT nor a file that really carries the
        # pattern character goes. With both markers the reply open is then refused (64).
        cases = [
            (["@A?C"], "A?C.OUT", None),
            (["@A*C"], "A*C.OUT", 64),
            (["@A?C", "*"], "A?C.OUT", 64),
        ]
        for args, literal, trapped in cases:
            with self.subTest(args=args):
                work = self.workdir()
                work.write("ABC.OUT", b"abc\r\n")
                work.write(literal, b"literal\r\n")
                result = work.run(args)
                self.assertEqual(result.status, 0)
                self.assertEqual(work.read("ABC.OUT"), b"abc\r\n")
                self.assertEqual(work.read(literal), b"literal\r\n")
                if trapped is None:
                    self.assertEqual(result.stdout, b"")
                    self.assertFalse(work.exists("ERROR.LOG"))
                else:
                    self.assertEqual(result.stdout, trapped_stdout(trapped))
                    self.assertEqual(work.read("ERROR.LOG"), log_entry(trapped))


class NotUnderstoodReplyTest(quipdex_run.QuipdexTestCase):

    def test_reply_is_the_two_lines_whatever_was_there(self):
        # (arguments, reply file, what stood there before, DOS attributes of it).
        cases = [
            (["@N1", "*"], "N1.OUT", None, None),
            (["@N1 *"], "N1.OUT", b"", None),
            (["@N1", "*", "Q.TXT"], "N1.OUT", b"x" * 1000, None),
            (["@N1", "*"], "N1.OUT", b"x" * 1000, "0x2"),  # hidden: not deleted, cut
            (["@", "*"], "LO.OUT", b"old\r\n", None),
            (["*Q.TXT", "@N1"], "LO.OUT", None, None),
        ]
        for args, reply, before, attributes in cases:
            with self.subTest(args=args, size_before=before and len(before), attributes=attributes):
                work = self.workdir()
                work.write("Q.TXT", SAYINGS)
                if before is not None:
                    path = work.write(reply, before)
                    if attributes:
                        set_dos_attributes(self, path, attributes)
                result = work.run(args)
                self.assertEqual((result.status, result.stdout), (0, b""))
                self.assertEqual(work.read(reply), NOT_UNDERSTOOD)
                self.assertEqual(len(work.read(reply)), 26)
                self.assertFalse(work.exists("QUIPDEX.LIN"))
                self.assertFalse(work.exists("ERROR.LOG"))


class PositionFileTest(quipdex_run.QuipdexTestCase):

    def test_first_delivery_creates_the_position_file(self):
        self.work.write("Q.TXT", SAYINGS)
        result = self.work.run(["@N1", "*Q.TXT"])
        self.assertEqual((result.status, result.stdout), (0, b""))
        self.assertEqual(self.work.read("N1.OUT"), b"A\r\n")
        self.assertEqual(self.work.read("QUIPDEX.LIN"), b"2\r\n")

    def test_only_the_first_line_counts(self):
        self.work.write("Q.TXT", b"A\r\nB\r\nC\r\nD\r\nE\r\n")
        self.work.write("QUIPDEX.LIN", b"3\r\n1\r\n")
        result = self.work.run(["@N1", "*Q.TXT"])
        self.assertEqual((result.status, result.stdout), (0, b""))
        self.assertEqual(self.work.read("N1.OUT"), b"C\r\n")
        self.assertEqual(self.work.read("QUIPDEX.LIN"), b"4\r\n")

    def test_position_file_as_the_directory_search_sees_it(self):
        # A hidden position file counts as absent, so every run starts at 1 although the
        # file is rewritten; one in small letters on disk is found and rewritten in place.
        cases = [
            ("QUIPDEX.LIN", "0x2", [b"A", b"A"], b"2"),
            ("quipdex.lin", None, [b"C", b"A"], b"2"),
        ]
        for name, attributes, replies, written in cases:
            with self.subTest(name=name, attributes=attributes):
                work = self.workdir()
                work.write("Q.TXT", SAYINGS)
                path = work.write(name, b"3\r\n")
                if attributes:
                    set_dos_attributes(self, path, attributes)
                for reply in replies:
                    result = work.run(["@N1", "*Q.TXT"])
                    self.assertEqual((result.status, result.stdout), (0, b""))
                    self.assertEqual(work.read("N1.OUT"), reply + b"\r\n")
                self.assertEqual(work.names(), sorted(["N1.OUT", "Q.TXT", name]))
                self.assertEqual(work.read(name), written + b"\r\n")

    def test_texts_written_for_the_next_position(self):
        # (stored position, saying file, reply, text written): no blanks around the number,
        # seven significant digits, no "0" before the point.
        long_file = b"\r\n" * 9999998 + b"B\r\nC\r\n"  # 10,000,000 lines
        cases = [
            (None, SAYINGS, b"A", b"2"),
            (b"9", b"".join(b"L%d\r\n" % i for i in range(1, 13)), b"L9", b"10"),
            (b"9999999", long_file, b"B", b"1E+07"),
            (b"-0.5", b"X\r\nY\r\n", b"X", b".5"),
            (b"-5", b"X\r\nY\r\n", b"X", b"-4"),
        ]
        for stored, sayings, reply, written in cases:
            with self.subTest(stored=stored, written=written):
                work = self.workdir()
                work.write("Q.TXT", sayings)
                if stored is not None:
                    work.write("QUIPDEX.LIN", stored + b"\r\n")
                result = work.run(["@N1", "*Q.TXT"], timeout=60)
                self.assertEqual((result.status, result.stdout), (0, b""))
                self.assertEqual(work.read("N1.OUT"), reply + b"\r\n")
                self.assertEqual(work.read("QUIPDEX.LIN"), written + b"\r\n")


if __name__ == "__main__":
    quipdex_run.main()
