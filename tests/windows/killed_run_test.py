"""A run killed between making a new file and naming it leaves nothing behind.

The program runs under wine; the moment its hidden temporary (".QDX", sixteen hexadecimal
digits, ".TMP") appears in the directory (inotify tells), the process is stopped, and killed
once the file is seen still there, unnamed. The host must then remove it: nothing but the
files that were there and those a run names may be left. A run that names its file before
the stop lands is started again; the test needs a few caught ones.
"""

import ctypes
import os
import re
import select
import signal
import struct
import subprocess
import time

import quipdex_run
from quipdex_run import RUNNER

IN_CREATE = 0x100
TEMPORARY = re.compile(r"\.QDX[0-9A-F]{16}\.TMP")
CAUGHT_NEEDED = 3
MOST_TRIES = 40
SAYINGS = b"First\r\nSecond\r\nThird\r\n"


class Creations:
    """The names created in one directory, as inotify reports them."""

    def __init__(self, directory):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
        if self.fd < 0 or self.libc.inotify_add_watch(self.fd, os.fsencode(directory),
                                                      IN_CREATE) < 0:
            raise OSError(ctypes.get_errno(), "inotify")

    def next_name(self, timeout):
        """The next name created, or None when the time is up."""
        while True:
            ready, _, _ = select.select([self.fd], [], [], timeout)
            if not ready:
                return None
            data = os.read(self.fd, 4096)
            at = 0
            while at < len(data):
                _, _, _, length = struct.unpack_from("iIII", data, at)
                name = data[at + 16:at + 16 + length].rstrip(b"\0").decode()
                at += 16 + length
                if TEMPORARY.fullmatch(name):
                    return name

    def close(self):
        os.close(self.fd)


class KilledBetweenMakingAndNaming(quipdex_run.QuipdexTestCase):

    def test_a_killed_run_leaves_no_temporary(self):
        caught = tries = 0
        for _ in range(MOST_TRIES):
            for name in self.work.names():
                (self.work.path / name).unlink()
            self.work.write("Q.TXT", SAYINGS)
            tries += 1
            creations = Creations(self.work.path)
            # The program itself under the runner: its process is the one that makes the file.
            child = subprocess.Popen([*RUNNER, quipdex_run.BINARY, "@N1", "*Q.TXT"],
                                     cwd=self.work.path, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     start_new_session=True)
            name = creations.next_name(timeout=20)
            if name is not None:
                os.kill(child.pid, signal.SIGSTOP)
            stopped_unnamed = name is not None and self.work.exists(name)
            os.kill(child.pid, signal.SIGKILL)
            child.wait(timeout=10)
            creations.close()
            if not stopped_unnamed:
                continue
            caught += 1
            # The wine server closes the killed process's handles a moment later.
            left = self.work.names()
            for _ in range(100):
                left = self.work.names()
                if not any(TEMPORARY.fullmatch(n) for n in left):
                    break
                time.sleep(0.02)
            self.assertEqual([n for n in left if TEMPORARY.fullmatch(n)], [],
                             "killed with %s unnamed" % name)
            if caught == CAUGHT_NEEDED:
                break
        print("\nkilled runs: %d caught with their new file unnamed in %d tries"
              % (caught, tries), flush=True)
        self.assertEqual(caught, CAUGHT_NEEDED, "too few runs stopped before the naming")


if __name__ == "__main__":
    quipdex_run.main()
