"""A full disk: runs on a 64 KiB tmpfs that a filler file has filled to the last page.

The position file is rewritten in place, over its old bytes, which takes no room: on a full
disk the rotation moves on, and the reply, a new file, cannot be written (error 61, the saying
is skipped) and leaves nothing behind. Needs root and a private mount namespace; exits 77
without.
"""

import os

import expected_output
import fault_support
import quipdex_run

fault_support.require_root_and_private_mounts()

SAYINGS = [b"Saying %d" % n for n in range(1, 151)]
SAYING_FILE = b"".join(s + b"\r\n" for s in SAYINGS)
EARLIER = expected_output.log_entry(53, "MISSING.TXT")


class FullDisk(quipdex_run.QuipdexTestCase):

    def setUp(self):
        super().setUp()
        self.disk = fault_support.mount_tmpfs(self, 64 * 1024)

    def run_here(self, *args):
        return quipdex_run.run(list(args), cwd=self.disk)

    def put(self, name, data):
        with open(os.path.join(self.disk, name), "wb") as f:
            f.write(data)

    def get(self, name):
        path = os.path.join(self.disk, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def prepare(self, position):
        """The saying file, the position file and a log with one earlier entry, then the
        disk filled up."""
        self.put("Q.TXT", SAYING_FILE)
        if position is not None:
            self.put("QUIPDEX.LIN", position)
        self.assertEqual(self.run_here("@N1", "*MISSING.TXT").status, 0)
        self.assertEqual(self.get("ERROR.LOG"), EARLIER)
        self.assertGreater(fault_support.fill_disk(self.disk), 0)

    def test_position_moves_on_in_place_and_the_reply_fails(self):
        for old, new in ((b"2\r\n", b"3\r\n"), (b"9\r\n", b"10\r\n"), (b"99\r\n", b"100\r\n")):
            with self.subTest(position=old):
                self.prepare(old)
                result = self.run_here("@N1", "*Q.TXT")
                self.assertEqual((result.status, result.stdout),
                                 (0, expected_output.trapped_stdout(61)))
                self.assertEqual(self.get("QUIPDEX.LIN"), new)
                self.assertEqual(self.get("ERROR.LOG"),
                                 EARLIER + expected_output.log_entry(61, "N1.OUT"))
                self.assertIsNone(self.get("N1.OUT"))
                self.assertEqual(sorted(os.listdir(self.disk)),
                                 ["ERROR.LOG", "FILLER", "Q.TXT", "QUIPDEX.LIN"])
                for name in ("FILLER", "ERROR.LOG"):
                    os.remove(os.path.join(self.disk, name))

    def test_not_understood_reply_on_a_full_disk(self):
        self.prepare(b"5\r\n")
        result = self.run_here("@N1", "*")
        self.assertEqual((result.status, result.stdout), (0, expected_output.trapped_stdout(61)))
        self.assertEqual(self.get("ERROR.LOG"), EARLIER + expected_output.log_entry(61))
        self.assertEqual(self.get("QUIPDEX.LIN"), b"5\r\n")
        self.assertIsNone(self.get("N1.OUT"))

    def test_log_that_cannot_be_written_ends_the_run_quietly(self):
        self.put("Q.TXT", SAYING_FILE)
        self.put("QUIPDEX.LIN", b"4\r\n")
        fault_support.fill_disk(self.disk)
        result = self.run_here("@N1", "*MISSING.TXT")
        # The report is shown; the failing log step adds no untrapped report behind it.
        self.assertEqual((result.status, result.stdout), (0, expected_output.trapped_stdout(53)))
        self.assertEqual(self.get("QUIPDEX.LIN"), b"4\r\n")

    # A new file appears only with its first contents: on a full disk its write fails and
    # no empty position file is left behind to stop every later delivery with 62.
    def test_position_file_created_on_a_full_disk_is_not_left_empty(self):
        self.prepare(None)
        result = self.run_here("@N1", "*Q.TXT")
        self.assertEqual((result.status, result.stdout), (0, expected_output.trapped_stdout(61)))
        self.assertEqual(self.get("ERROR.LOG"), EARLIER + expected_output.log_entry(61, "Q.TXT"))
        self.assertIsNone(self.get("N1.OUT"))
        left = self.get("QUIPDEX.LIN")
        self.assertTrue(left is None or expected_output.position_number(left) is not None,
                        "QUIPDEX.LIN left as %r" % left)


if __name__ == "__main__":
    fault_support.main()
