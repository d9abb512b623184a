"""No file handle left: the child's RLIMIT_NOFILE is lowered so that descriptors 0 to 2 are
all it may hold, and every open answers EMFILE, which the program reports as 67: at once, as
an untrapped failure, since the search for the old reply in any case cannot list the
directory without a handle, and a search that cannot be made is no file found. Two handles
more are enough for every run: a run holds at most one file open at a time, and a delivery
holds the rotation's turn beside it from the read of the position to its rewrite. With one,
a delivery fails with 67 once it has its turn, and logs it, the turn given back first.
"""

import elf_sections
import expected_output
import fault_support
import quipdex_run

SAYINGS = b"First\r\nSecond\r\nThird\r\n"
OWN = [
    # (what, position file or None, arguments, standard output, reply, position afterwards)
    ("delivery", b"2\r\n", ["@N1", "*Q.TXT"], b"", b"Second\r\n", b"3\r\n"),
    ("delivery creating the position file", None, ["@N1", "*Q.TXT"], b"", b"First\r\n",
     b"2\r\n"),
    ("not-understood reply", b"2\r\n", ["@N1", "*"], b"", b"*** What?\r\nYP ? for help\r\n",
     b"2\r\n"),
]


class NoHandleLeft(quipdex_run.QuipdexTestCase):

    def prepare(self, position):
        for name in self.work.names():
            (self.work.path / name).unlink()
        self.work.write("Q.TXT", SAYINGS)
        if position is not None:
            self.work.write("QUIPDEX.LIN", position)

    def test_every_path_fails_with_67_when_no_handle_is_left(self):
        quipdex_run.native_only(self, quipdex_run.QEMU_DESCRIPTORS)
        if not elf_sections.is_static(quipdex_run.BINARY):
            self.skipTest("the binary is linked dynamically: its loader needs a free handle "
                          "before the program starts")
        for what, position, args, _, _, _ in OWN:
            with self.subTest(what):
                self.prepare(position)
                result = self.work.run(args, preexec_fn=fault_support.handle_limit(3))
                self.assertEqual(result.status, 255)
                self.assertRegex(result.stdout,
                                 expected_output.untrapped_pattern("Too many files"))
                self.assertEqual(self.work.read("QUIPDEX.LIN"), position)
                self.assertIsNone(self.work.read("N1.OUT"))
                # The log cannot be opened either.
                self.assertIsNone(self.work.read("ERROR.LOG"))

    def test_two_handles_are_enough_for_every_run(self):
        # Descriptors 0 to 2, one for the program's file and one for the turn. The
        # undefined-behaviour sanitizer's type checks probe memory through a pipe of their
        # own, which needs two more.
        limit = 5 + (2 if fault_support.sanitizer_build() else 0)
        for what, position, args, stdout, reply, after in OWN:
            with self.subTest(what):
                self.prepare(position)
                result = self.work.run(args, preexec_fn=fault_support.handle_limit(limit))
                self.assertEqual((result.status, result.stdout), (0, stdout))
                self.assertEqual(self.work.read("N1.OUT"), reply)
                self.assertEqual(self.work.read("QUIPDEX.LIN"), after)
        with self.subTest("trapped failure and its log entry"):
            self.prepare(b"2\r\n")
            result = self.work.run(["@N1", "*MISSING.TXT"],
                                   preexec_fn=fault_support.handle_limit(limit))
            self.assertEqual((result.status, result.stdout), (0, expected_output.trapped_stdout(53)))
            self.assertEqual(self.work.read("ERROR.LOG"),
                             expected_output.log_entry(53, "MISSING.TXT"))

    def test_with_one_handle_a_delivery_fails_and_logs_67(self):
        # (position file or None, the last file of the entry): the turn holds the handle when
        # the position file is read, or with none there when it is looked for in any case.
        if fault_support.sanitizer_build():
            self.skipTest("the sanitizers' runtime opens descriptors of its own when it needs them: "
                          "one handle for the program cannot be counted out")
        cases = [(b"2\r\n", "QUIPDEX.LIN"), (None, "QUIPDEX.LIN")]
        limit = 4
        for position, last_file in cases:
            with self.subTest(position=position):
                self.prepare(position)
                result = self.work.run(["@N1", "*Q.TXT"],
                                       preexec_fn=fault_support.handle_limit(limit))
                self.assertEqual((result.status, result.stdout),
                                 (0, expected_output.trapped_stdout(67)))
                self.assertEqual(self.work.read("ERROR.LOG"),
                                 expected_output.log_entry(67, last_file))
                self.assertEqual(self.work.read("QUIPDEX.LIN"), position)
                self.assertIsNone(self.work.read("N1.OUT"))


if __name__ == "__main__":
    fault_support.main()
