"""The first runs in a directory, started at the same instant, before there is a QUIPDEX.LIN.

They take turns on the directory until the first of them has made the position file, and on
the file after that, so a burst of 32 simultaneous first runs in a fresh directory delivers
the sayings 1 to 32, each once, and leaves 33 in the position file; every run ends in order
and none fails.
"""

import os
import re
import tempfile
import unittest

import quipdex_run

RUNS_PER_BURST = 32
MOST_BURSTS = 300
SAYING_FILE = b"".join(b"Saying %d\r\n" % n for n in range(1, 101))


def burst(directory):
    """Starts the runs together: every child waits on one pipe before it executes."""
    gate_read, gate_write = os.pipe()
    errors = os.path.join(directory, "stderr")
    children = []
    for k in range(RUNS_PER_BURST):
        pid = os.fork()
        if pid == 0:  # the child: nothing but system calls until the exec
            try:
                os.close(gate_write)
                os.chdir(directory)
                os.setsid()
                devnull = os.open(os.devnull, os.O_RDWR)
                os.dup2(devnull, 0)
                os.dup2(devnull, 1)
                os.dup2(os.open(errors, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644), 2)
                os.read(gate_read, 1)
                for _ in range(k * 300):  # a few microseconds apart, to spread the starts
                    pass
                os.execv(quipdex_run.BINARY, [quipdex_run.BINARY, "@N%d" % k, "*Q.TXT"])
            finally:
                os._exit(127)
        children.append(pid)
    os.close(gate_read)
    os.close(gate_write)  # opens the gate
    statuses = [os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]) for pid in children]
    with open(errors, "rb") as f:
        stderr = f.read()
    os.remove(errors)
    return statuses, stderr


ENTRY = re.compile(rb"\*\*\* Quipdex \*\*\* Execution error # ([0-9]+)\r\n\r\n\r\n"
                   rb"Last file opened (QUIPDEX\.LIN|Q\.TXT)\r\n" + b"-" * 66 + rb"\r\n")


def log_entries(log):
    """The error numbers of the whole entries that make up the log, or None when anything
    else is in it."""
    numbers = []
    at = 0
    while at < len(log):
        entry = ENTRY.match(log, at)
        if entry is None:
            return None
        numbers.append(int(entry.group(1)))
        at = entry.end()
    return numbers


def bursts(count):
    """Runs bursts in fresh directories; yields each one's exit statuses, standard error,
    ERROR.LOG (None when there is none) and QUIPDEX.LIN."""
    for _ in range(count):
        with tempfile.TemporaryDirectory(prefix="quipdex-") as directory:
            with open(os.path.join(directory, "Q.TXT"), "wb") as f:
                f.write(SAYING_FILE)
            statuses, stderr = burst(directory)
            left = {}
            for name in os.listdir(directory):
                with open(os.path.join(directory, name), "rb") as f:
                    left[name] = f.read()
            replies = sorted(data for name, data in left.items() if name.endswith(".OUT"))
            yield statuses, stderr, left.get("ERROR.LOG"), left.get("QUIPDEX.LIN"), replies


class FirstRunsRace(unittest.TestCase):

    def setUp(self):
        quipdex_run.native_only(self, quipdex_run.QEMU_START)

    def test_first_runs_deliver_one_saying_after_another(self):
        every = sorted(b"Saying %d\r\n" % n for n in range(1, RUNS_PER_BURST + 1))
        for statuses, stderr, log, position, replies in bursts(20):
            self.assertEqual(stderr, b"")
            self.assertEqual(statuses, [0] * RUNS_PER_BURST)
            self.assertIsNone(log, log)
            self.assertEqual(position, b"%d\r\n" % (RUNS_PER_BURST + 1))
            self.assertEqual(replies, every)

    # A new position file appears only with its first number, so no run meets it empty (62);
    # other runs' turns and lock probes, however slow a busy machine makes them, are no lock
    # (70).
    def test_no_first_run_fails(self):
        for n, (_, _, log, _, _) in enumerate(bursts(MOST_BURSTS), 1):
            if log is not None:
                print("\nfirst runs: burst %d of %d runs left ERROR.LOG with errors %s" %
                      (n, RUNS_PER_BURST, log_entries(log)), flush=True)
                self.fail("a first run failed")
        print("\nfirst runs: %d bursts of %d runs, no failure" % (MOST_BURSTS, RUNS_PER_BURST),
              flush=True)


if __name__ == "__main__":
    quipdex_run.main()
