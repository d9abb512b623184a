"""The rotation's turn: runs in one directory take turns from the read of QUIPDEX.LIN to its
rewrite. A run waits while another has the turn and then goes on from the number that one
left; one that cannot have it within a few seconds (the holder stopped) reports 70 with
QUIPDEX.LIN as the last file and changes nothing more. Before the position file is there, the
turn is the directory's. The test holds a turn as a run does (a lock of the turn's byte of
QUIPDEX.LIN, a flock of the directory) and lets it go when it has seen what it looks for.
"""

import fcntl
import os
import subprocess
import time

import quipdex_run
from expected_output import TURN_BYTE, log_entry, trapped_stdout

SAYINGS = b"A\r\nB\r\nC\r\n"
DIRECTORY_TURN = ("the Windows program's turn before there is a QUIPDEX.LIN is a kernel object "
                  "of wine's, which a Linux process cannot hold")


class RotationTurn(quipdex_run.QuipdexTestCase):

    def start(self):
        return subprocess.Popen(quipdex_run.command(["@N1", "*Q.TXT"]), cwd=self.work.path,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, start_new_session=True)

    def hold_turn(self):
        """The turn of QUIPDEX.LIN, held as a run holds it, until the descriptor is closed.
        The lock is the process's: no other descriptor of this process on the file may be
        closed meanwhile, which would let it go."""
        fd = os.open(self.work.path / "QUIPDEX.LIN", os.O_RDWR)
        fcntl.lockf(fd, fcntl.LOCK_EX, 1, TURN_BYTE)
        return fd

    def wait_until_gone(self, name, run):
        """Waits until the run has deleted its old reply (it is past the stale-reply deletion
        and at its turn), or fails after ten seconds."""
        deadline = time.monotonic() + 10
        while self.work.exists(name):
            self.assertIsNone(run.poll(), "the run ended before it deleted %s" % name)
            self.assertLess(time.monotonic(), deadline, "%s never deleted" % name)
            time.sleep(0.001)

    def assert_waits(self, run, position, expected):
        """The run waits at its turn: it has not ended, not moved the position (as `position`
        reads it) and not written its reply, some time after it came to its turn."""
        time.sleep(0.3)  # a window in which a run without a turn would have delivered
        self.assertIsNone(run.poll(), "the run did not wait for the turn")
        self.assertEqual(position(), expected)
        self.assertIsNone(self.work.read("N1.OUT"))

    def test_a_run_waits_for_the_turn_and_goes_on_from_the_number_left(self):
        self.work.write("Q.TXT", SAYINGS)
        self.work.write("QUIPDEX.LIN", b"2\r\n")
        self.work.write("N1.OUT", b"old\r\n")
        holder = self.hold_turn()
        run = self.start()
        self.wait_until_gone("N1.OUT", run)
        # Read through the holder's own descriptor: see hold_turn.
        self.assert_waits(run, lambda: os.pread(holder, 16, 0), b"2\r\n")
        # The holder moves the rotation on in its turn, as a run does, and gives it back.
        os.pwrite(holder, b"3\r\n", 0)
        os.close(holder)
        out, err = run.communicate(timeout=10)
        self.assertEqual((run.returncode, out, err), (0, b"", b""))
        self.assertEqual(self.work.read("N1.OUT"), b"C\r\n")
        self.assertEqual(self.work.read("QUIPDEX.LIN"), b"1\r\n")

    def test_a_turn_held_for_good_ends_the_run_with_70(self):
        self.work.write("Q.TXT", SAYINGS)
        self.work.write("QUIPDEX.LIN", b"2\r\n")
        holder = self.hold_turn()
        self.addCleanup(os.close, holder)
        began = time.monotonic()
        run = self.start()
        out, err = run.communicate(timeout=60)
        waited = time.monotonic() - began
        self.assertEqual((run.returncode, out, err), (0, trapped_stdout(70), b""))
        self.assertEqual(self.work.read("ERROR.LOG"), log_entry(70, "QUIPDEX.LIN"))
        self.assertEqual(self.work.read("QUIPDEX.LIN"), b"2\r\n")
        self.assertIsNone(self.work.read("N1.OUT"))
        self.assertGreaterEqual(waited, 4.5, "a few seconds of waiting")
        self.assertLess(waited, 30)

    def test_before_there_is_a_position_file_the_turn_is_the_directory_s(self):
        quipdex_run.linux_only(self, DIRECTORY_TURN)
        self.work.write("Q.TXT", SAYINGS)
        self.work.write("N1.OUT", b"old\r\n")
        directory = os.open(self.work.path, os.O_RDONLY | os.O_DIRECTORY)
        try:
            fcntl.flock(directory, fcntl.LOCK_EX)
            run = self.start()
            self.wait_until_gone("N1.OUT", run)
            self.assert_waits(run, lambda: self.work.read("QUIPDEX.LIN"), None)
            # The run before made the position file in its turn: the waiting run reads it.
            self.work.write("QUIPDEX.LIN", b"3\r\n")
        finally:
            os.close(directory)
        out, err = run.communicate(timeout=10)
        self.assertEqual((run.returncode, out, err), (0, b"", b""))
        self.assertEqual(self.work.read("N1.OUT"), b"C\r\n")
        self.assertEqual(self.work.read("QUIPDEX.LIN"), b"1\r\n")


if __name__ == "__main__":
    quipdex_run.main()
