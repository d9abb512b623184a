"""A position write that the disk takes only in part.

A full disk refuses whole pages, and the position file is rewritten in place inside a page it
holds already, so a real disk hardly ever takes part of a number. A file-size limit in the
child (RLIMIT_FSIZE, SIGXFSZ at its default) makes the write take exactly as many bytes as
the limit allows, which the Linux back end reports as a short write: error 61. Whatever the
limit, the position file must afterwards be non-empty and read as a number, so that the next
run delivers again.
"""


import expected_output
import fault_support
import quipdex_run

SAYINGS = [b"Saying %d" % n for n in range(1, 151)]
SAYING_FILE = b"".join(s + b"\r\n" for s in SAYINGS)


class ShortPositionWrite(quipdex_run.QuipdexTestCase):

    def limited_run_then_next(self, old, limit):
        """One run under the limit, then one without; returns the limited run's standard
        output, the position file between the two, and the next run's result and reply."""
        self.work.write("Q.TXT", SAYING_FILE)
        self.work.write("QUIPDEX.LIN", old)
        limited = self.work.run(["@N1", "*Q.TXT"], preexec_fn=fault_support.file_size_limit(limit))
        self.assertEqual(limited.status, 0)
        between = self.work.read("QUIPDEX.LIN")
        log_before = self.work.read("ERROR.LOG")
        following = self.work.run(["@N2", "*Q.TXT"])
        self.assertEqual(following.status, 0)
        self.assertEqual(self.work.read("ERROR.LOG"), log_before,
                         "the run after the short write failed")
        return limited.stdout, between, following.stdout, self.work.read("N2.OUT")

    def test_position_file_reads_as_a_number_whatever_the_disk_took(self):
        # (old contents, next number's text): same length, one byte longer, two bytes longer.
        cases = [(b"2\r\n", b"3"), (b"9\r\n", b"10"), (b"99\r\n", b"100")]
        outcomes = []
        for old, new in cases:
            for limit in range(len(new) + 3):
                with self.subTest(old=old, limit=limit):
                    stdout, between, next_stdout, reply = self.limited_run_then_next(old, limit)
                    if limit < len(new) + 2:
                        self.assertEqual(stdout, expected_output.trapped_stdout(61))
                    self.assertTrue(between, "QUIPDEX.LIN left empty")
                    number = expected_output.position_number(between)
                    self.assertIsNotNone(number, "QUIPDEX.LIN left as %r" % between)
                    # The next run delivers the saying of the number it found.
                    self.assertEqual(next_stdout, b"")
                    self.assertEqual(reply, SAYINGS[number - 1] + b"\r\n")
                    kind = ("old" if number == int(old) else "new" if number == int(new)
                            else "other")
                    outcomes.append((old.strip(), limit, between, kind))
        print("\nshort writes: %d injected; position file afterwards, by (old, limit): %s" %
              (len(outcomes), "; ".join("%s/%d -> %r %s" % o for o in outcomes)), flush=True)

    # Six bytes of "-1E+07" taken over "-10000001": the file ends with them, it does not keep
    # the old tail behind them ("-1E+07001" would be too large, and stop every delivery with 6).
    def test_shorter_text_cut_short_over_a_longer_number(self):
        stdout, between, next_stdout, _ = self.limited_run_then_next(b"-10000001\r\n", 6)
        self.assertEqual(stdout, expected_output.trapped_stdout(61))
        self.assertTrue(between)
        self.assertEqual(next_stdout, b"", "the next run read QUIPDEX.LIN %r and failed" % between)


if __name__ == "__main__":
    fault_support.main()
