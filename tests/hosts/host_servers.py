"""What the suites of real hosts share: a free port, a server of the system's started with a
configuration of the test's own and stopped after it, a saying file of numbered sayings of
one length, and clients that connect at once.

A server that cannot start here (not installed, no permission to bind, no private mount
namespace for a root inetd) skips its tests with the reason, in the server's own words where
it gave any. Every wait has a time limit: a server that does not listen within a few seconds
counts as one that cannot start, and one that does not stop when asked is killed.
"""

import os
import pathlib
import socket
import subprocess
import tempfile
import threading
import time
import unittest

SOURCE = pathlib.Path(os.environ.get("QUIPDEX_SOURCE")
                      or pathlib.Path(__file__).parents[2]).resolve()
EXAMPLES = SOURCE / "examples"

START_SECONDS = 10
STOP_SECONDS = 10
LISTEN = "0A"  # the state of a listening socket in /proc/net/tcp


def numbered_sayings(count):
    """A saying file of `count` sayings "Saying 0001" onwards, all of one length (so that a
    client that compares lengths sees no difference), and the sayings."""
    sayings = [b"Saying %04d" % n for n in range(1, count + 1)]
    return b"".join(s + b"\r\n" for s in sayings), sayings


def saying_numbers(replies):
    """The numbers of the sayings in `replies` (bytes each), sorted; a reply that is not one
    whole saying line fails the caller with what it was."""
    numbers = []
    for reply in replies:
        if len(reply) != 13 or not reply.startswith(b"Saying ") or not reply.endswith(b"\r\n"):
            raise AssertionError("not one whole saying: %r" % reply)
        numbers.append(int(reply[7:11]))
    return sorted(numbers)


def assert_consecutive(test, numbers, count):
    """`numbers` (sorted) are 1 to `count`, each once; else fails `test`, saying which came
    more than once and which not at all."""
    twice = sorted({n for n in numbers if numbers.count(n) > 1})
    missing = sorted(set(range(1, count + 1)) - set(numbers))
    if numbers != list(range(1, count + 1)):
        test.fail("%d replies for %d requests; %d sayings came more than once (%s), %d of the "
                  "first %d never (%s)" % (len(numbers), count, len(twice), twice[:20],
                                           len(missing), count, missing[:20]))


def free_port():
    """A TCP port of 127.0.0.1 that nothing listens on at this moment."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def listening(port):
    """True when a socket of this machine listens on TCP port `port` of 127.0.0.1 or of every
    address."""
    wanted = {"0100007F:%04X" % port, "00000000:%04X" % port}
    with open("/proc/net/tcp") as rows:
        next(rows)
        return any(fields[1] in wanted and fields[3] == LISTEN
                   for fields in (row.split() for row in rows))


class Server:
    """A server process started by `argv` in a session of its own, its output in a file of
    `scratch`, that serves once every port of `ports` is listening."""

    def __init__(self, name, argv, ports, scratch, env=None):
        self.name = name
        self.log = pathlib.Path(scratch, name + ".out")
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log,
                                            stderr=subprocess.STDOUT, start_new_session=True,
                                            env=env, cwd=scratch)
        deadline = time.monotonic() + START_SECONDS
        while not all(listening(port) for port in ports):
            if self.process.poll() is not None or time.monotonic() > deadline:
                said = self.output()
                self.stop()
                raise unittest.SkipTest("%s cannot start here%s" % (
                    name, ": " + said if said else " (it does not listen within %d s)"
                    % START_SECONDS))
            time.sleep(0.05)

    def output(self):
        """What the server said so far, on one line."""
        return " ".join(self.log.read_text(errors="replace").split())[:600]

    def stop(self):
        """Ends the server (its session: what it started and still runs goes too)."""
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, 15)
            except ProcessLookupError:
                pass
            try:
                self.process.wait(STOP_SECONDS)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, 9)
                self.process.wait(STOP_SECONDS)


def scratch_directory(test_class):
    """A temporary directory that any user may enter, removed after the class's tests."""
    scratch = tempfile.TemporaryDirectory(prefix="quipdex-host-")
    test_class.addClassCleanup(scratch.cleanup)
    os.chmod(scratch.name, 0o755)
    return pathlib.Path(scratch.name)


def at_once(count, client):
    """Runs `client(i)` for i in 0 .. count - 1, each in a thread of its own, all let go at
    one moment; their results in order, and the seconds from the start to the last end. A
    client that raises fails the caller with the first such error."""
    start = threading.Barrier(count + 1)
    results = [None] * count
    errors = []

    def one(i):
        start.wait(30)
        try:
            results[i] = client(i)
        except Exception as error:  # noqa: BLE001 - handed to the test below
            errors.append(error)

    threads = [threading.Thread(target=one, args=(i,), daemon=True) for i in range(count)]
    for thread in threads:
        thread.start()
    start.wait(30)
    began = time.monotonic()
    for thread in threads:
        thread.join(120)
    took = time.monotonic() - began
    if errors:
        raise AssertionError("%d of %d clients failed, the first: %r"
                             % (len(errors), count, errors[0]))
    if any(thread.is_alive() for thread in threads):
        raise AssertionError("a client did not end within its time")
    return results, took
