"""A directory that its user may not write while the files in it may be written: the
position file cannot be replaced by a new file there, and is written in place, as the
files of the directory allow. The program runs as nobody (uid 65534) in a directory of
root's; needs root for that, and exits 77 without.
"""

import os

import expected_output
import fault_support
import quipdex_run

NOBODY = 65534


class UnwritableDirectory(quipdex_run.QuipdexTestCase):

    def test_the_position_is_written_in_place_and_the_reply_refused(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to run the program as another user than the directory's")
        self.work.write("Q.TXT", b"First\r\nSecond\r\nThird\r\n")
        for name, data in (("QUIPDEX.LIN", b"2\r\n"), ("ERROR.LOG", b"")):
            os.chmod(self.work.write(name, data), 0o666)
        os.chmod(self.work.path, 0o755)  # root's: nobody may search it, not write it

        def as_nobody():
            os.setgid(NOBODY)
            os.setuid(NOBODY)

        result = self.work.run(["@N1", "*Q.TXT"], preexec_fn=as_nobody,
                               binary=self.binary_for_anyone())
        # The reply cannot be made; the position went on, whole, and the log took the entry.
        self.assertEqual((result.status, result.stdout), (0, expected_output.trapped_stdout(75)))
        self.assertEqual(self.work.read("QUIPDEX.LIN"), b"3\r\n")
        self.assertEqual(self.work.read("ERROR.LOG"), expected_output.log_entry(75, "N1.OUT"))
        self.assertEqual(self.work.names(), ["ERROR.LOG", "Q.TXT", "QUIPDEX.LIN"])


if __name__ == "__main__":
    fault_support.main()
