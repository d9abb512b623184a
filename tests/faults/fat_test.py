"""A FAT file system, as on a USB stick, a Raspberry Pi's boot partition or a DOS disk image:
no hard links, no unnamed files, no owners or modes to set. Runs on a FAT image mounted with
fusefat do all they do elsewhere: the rotation, the first position file, the not-understood
reply, the error log made and appended to; and a temporary that a killed run left is removed
by a later run, while one that a living run marks is kept. Skipped with its reason where
fusefat, mkfs.fat or /dev/fuse is not to be had. (Runs at once are not tried here: fusefat
itself loses writes between processes that take turns, as a few lines of Python that lock,
read, add one and write show.)
"""

import fcntl
import os
import shutil
import subprocess
import tempfile

import expected_output
import fault_support
import quipdex_run

SAYINGS = b"A\r\nB\r\nC\r\n"


def fat_unavailable():
    """Why no FAT image can be mounted here, or None."""
    for tool in ("fusefat", "mkfs.fat", "fusermount"):
        if shutil.which(tool) is None:
            return "%s is not installed (Debian: fusefat, dosfstools, fuse)" % tool
    try:
        os.close(os.open("/dev/fuse", os.O_RDWR))
    except OSError as error:
        return "/dev/fuse cannot be opened: %s" % error.strerror
    return None


class FatImage(quipdex_run.QuipdexTestCase):

    def setUp(self):
        super().setUp()
        quipdex_run.linux_only(self, "the FAT image is mounted with fusefat, for Linux programs")
        reason = fat_unavailable()
        if reason:
            self.skipTest(reason)
        folder = tempfile.mkdtemp(prefix="quipdex-fat-")
        self.addCleanup(shutil.rmtree, folder, True)
        image = os.path.join(folder, "image")
        self.mount = os.path.join(folder, "mount")
        os.mkdir(self.mount)
        with open(image, "wb") as f:
            f.truncate(16 << 20)
        subprocess.run(["mkfs.fat", image], check=True, stdout=subprocess.DEVNULL)
        mounted = subprocess.run(["fusefat", "-o", "rw+", image, self.mount],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=30)
        if mounted.returncode != 0:
            self.skipTest("fusefat cannot mount here: %s" % mounted.stderr.decode().strip())
        self.addCleanup(subprocess.run, ["fusermount", "-u", self.mount], timeout=30)

    def path(self, name):
        return os.path.join(self.mount, name)

    def put(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def get(self, name):
        try:
            with open(self.path(name), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def run_here(self, *args):
        return quipdex_run.run(list(args), cwd=self.mount)

    def test_runs_do_on_fat_what_they_do_elsewhere(self):
        self.put("Q.TXT", SAYINGS)
        for reply, position in ((b"A", b"2"), (b"B", b"3"), (b"C", b"1"), (b"A", b"2")):
            result = self.run_here("@N1", "*Q.TXT")
            self.assertEqual((result.status, result.stdout), (0, b""))
            self.assertEqual(self.get("N1.OUT"), reply + b"\r\n")
            self.assertEqual(self.get("QUIPDEX.LIN"), position + b"\r\n")
        result = self.run_here("@N1", "*")
        self.assertEqual((result.status, self.get("N1.OUT")), (0, expected_output.NOT_UNDERSTOOD))
        for entries in (1, 2):
            result = self.run_here("@N1", "*NONE.TXT")
            self.assertEqual((result.status, result.stdout),
                             (0, expected_output.trapped_stdout(53)))
            self.assertEqual(self.get("ERROR.LOG"),
                             expected_output.log_entry(53, "NONE.TXT") * entries)
        self.assertEqual(sorted(os.listdir(self.mount)), ["ERROR.LOG", "Q.TXT", "QUIPDEX.LIN"])

    def test_a_killed_runs_temporary_goes_and_a_living_ones_stays(self):
        # FAT has no unnamed files: every new file is a temporary, and the first a run makes
        # removes what killed runs left.
        self.put("Q.TXT", SAYINGS)
        left = expected_output.temporary_name(0xDEAD)
        held = expected_output.temporary_name(0xBEEF)
        self.put(left, b"left")
        self.put(held, b"held")
        with open(self.path(held), "r+b") as holder:
            fcntl.lockf(holder, fcntl.LOCK_EX, 1, expected_output.TURN_BYTE)
            result = self.run_here("@N1", "*Q.TXT")
            self.assertEqual((result.status, result.stdout), (0, b""))
            self.assertEqual(sorted(os.listdir(self.mount)),
                             sorted([held, "N1.OUT", "Q.TXT", "QUIPDEX.LIN"]))
        self.assertEqual(self.get("N1.OUT"), b"A\r\n")

    def test_a_run_killed_while_it_writes_leaves_what_the_next_run_clears(self):
        # A run stopped for good in the middle of its reply (killed at its write), then the
        # next run: nothing is left but the files of a run.
        quipdex_run.native_only(self, "strace would follow qemu's own writes")
        self.put("Q.TXT", SAYINGS)
        self.put("QUIPDEX.LIN", b"2\r\n")
        strace = shutil.which("strace")
        if strace is None:
            self.skipTest("strace is not installed")
        # The reply's write is the run's second write (the position's rewrite is the first).
        killed = subprocess.run([strace, "-qq", "-o", os.devnull, "-e",
                                 "inject=write:signal=KILL:when=2",
                                 *quipdex_run.command(["@N1", "*Q.TXT"])],
                                cwd=self.mount, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=30)
        self.assertNotEqual(killed.returncode, 0)
        self.assertEqual(self.get("QUIPDEX.LIN"), b"3\r\n")
        leftovers = [n for n in os.listdir(self.mount) if n.startswith(".QDX")]
        self.assertEqual(len(leftovers), 1, os.listdir(self.mount))
        result = self.run_here("@N1", "*Q.TXT")
        self.assertEqual((result.status, result.stdout), (0, b""))
        self.assertEqual(self.get("N1.OUT"), b"C\r\n")
        self.assertEqual(sorted(os.listdir(self.mount)), ["N1.OUT", "Q.TXT", "QUIPDEX.LIN"])


if __name__ == "__main__":
    fault_support.main()
