"""Many runs at once against one directory, as a busy host starts them.

Eight workers each make 500 requests "@Nk *Q.TXT" (k the worker's number) against one shared
directory and one 100-line saying file. Runs take turns from the read of the position to its
rewrite, so the 4,000 runs deliver 4,000 consecutive sayings: each of the 100 sayings 40 times,
none twice at once; and never a failure, a broken reply, a broken position file or a status
other than 0.

Two more loads, each for a few seconds, look at every moment between the runs: workers over
saying files of very different lengths, with another process now and then setting the
position to a five-digit number, so that the numbers written differ in length and a piece
of one or a mix of two would be seen (the position is rewritten in place and then cut, so a
reader may meet the rest of a longer old number behind the new one's line end, but its first
line is always one whole number that was written); and workers that all answer one
recipient, whose reply holds the whole reply of one run once they end. (While they run, one
run writes its reply over another's in place, as the program writes every file that is
there: a host gives every request a recipient of its own.)
"""

import collections
import os
import random
import re
import threading
import time

import quipdex_run
from expected_output import position_number

WORKERS = 8
RUNS_PER_WORKER = 500
SAYINGS = [b"Saying %03d, a line of the shared file" % n for n in range(1, 101)]
SAYING_FILE = b"".join(s + b"\r\n" for s in SAYINGS)
REPLIES = {s + b"\r\n" for s in SAYINGS}

Delivery = collections.namedtuple("Delivery", "worker status reply started ended")


def overlapping_duplicates(deliveries):
    """Deliveries of a saying that another run was delivering at the same moment."""
    by_reply = collections.defaultdict(list)
    for d in deliveries:
        by_reply[d.reply].append(d)
    duplicates = 0
    for runs in by_reply.values():
        runs.sort(key=lambda d: d.started)
        latest_end = float("-inf")
        for d in runs:
            if d.started < latest_end:
                duplicates += 1
            latest_end = max(latest_end, d.ended)
    return duplicates


class ParallelWorkers(quipdex_run.QuipdexTestCase):

    def run_workers(self):
        start = threading.Barrier(WORKERS)
        results = [[] for _ in range(WORKERS)]
        problems = []

        def worker(k):
            reply_name = "N%d.OUT" % k
            try:
                start.wait()
                for _ in range(RUNS_PER_WORKER):
                    started = time.monotonic()
                    result = self.work.run(["@N%d" % k, "*Q.TXT"], timeout=30)
                    ended = time.monotonic()
                    # Only this worker writes its reply file, so it can be read without a race.
                    results[k - 1].append(Delivery(k, result.status, self.work.read(reply_name),
                                                   started, ended))
            except Exception as error:  # reported after the join, in the main thread
                problems.append("worker %d: %r" % (k, error))

        # Meanwhile the position file is read again and again, as a run would find it.
        done = threading.Event()
        snapshots = []
        unreadable = []

        def watcher():
            while not done.wait(0.001):
                data = self.work.read("QUIPDEX.LIN")
                snapshots.append(data)
                number = position_number(data)
                if number is None or not 1 <= number <= len(SAYINGS) + 1:
                    unreadable.append(data)

        threads = [threading.Thread(target=worker, args=(k,)) for k in range(1, WORKERS + 1)]
        watching = threading.Thread(target=watcher)
        began = time.monotonic()
        watching.start()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        done.set()
        watching.join()
        self.assertEqual(problems, [])
        return ([d for per_worker in results for d in per_worker], time.monotonic() - began,
                len(snapshots), unreadable)

    def check_load(self, deliveries, seconds, snapshots, unreadable):
        failed = [d for d in deliveries if d.status != 0]
        broken = [d for d in deliveries if d.reply not in REPLIES]
        duplicates = overlapping_duplicates(deliveries)
        per_saying = collections.Counter(d.reply for d in deliveries if d.reply in REPLIES)
        log = self.work.read("ERROR.LOG")
        position = self.work.read("QUIPDEX.LIN")
        print("\nload: %d runs by %d workers in %.1f s, %d exited non-zero, %d broken or missing "
              "replies, %d duplicates delivered, %d ERROR.LOG bytes, QUIPDEX.LIN %r, deliveries "
              "per saying %d to %d, %d readings of QUIPDEX.LIN during the load of which %d "
              "unreadable" %
              (len(deliveries), WORKERS, seconds, len(failed), len(broken), duplicates,
               len(log or b""), position, min(per_saying.values(), default=0),
               max(per_saying.values(), default=0), snapshots, len(unreadable)), flush=True)

        self.assertEqual(len(deliveries), WORKERS * RUNS_PER_WORKER)
        self.assertEqual(duplicates, 0)
        # 37 to 100, then the rotation again: every saying the same number of times.
        self.assertEqual(set(per_saying.values()), {WORKERS * RUNS_PER_WORKER // len(SAYINGS)})
        self.assertEqual(failed[:3], [])
        self.assertEqual(broken[:3], [])
        self.assertEqual(unreadable[:3], [])
        self.assertIsNone(log, "a run failed under load; ERROR.LOG holds:\n%r" % log)
        number = position_number(position)
        self.assertIsNotNone(number, "QUIPDEX.LIN does not read as a whole number: %r" % position)
        self.assertTrue(1 <= number <= len(SAYINGS) + 1, number)
        self.assertEqual(sorted(self.work.names()),
                         sorted(["Q.TXT", "QUIPDEX.LIN"] +
                                ["N%d.OUT" % k for k in range(1, WORKERS + 1)]))

        # The rotation goes on from the position left behind, as a single run would see it.
        after = self.work.run(["@N1", "*Q.TXT"])
        self.assertEqual(after.status, 0)
        self.assertEqual(self.work.read("N1.OUT"), SAYINGS[min(number, len(SAYINGS)) - 1] + b"\r\n")
        self.assertFalse(self.work.exists("ERROR.LOG"))

    def test_workers_on_a_running_rotation(self):
        # The position file exists already: the race of the very first runs to create it is
        # the subject of first_runs_test.py.
        self.work.write("Q.TXT", SAYING_FILE)
        self.work.write("QUIPDEX.LIN", b"37\r\n")
        self.check_load(*self.run_workers())


# Saying files of 3, 100 and 20,000 lines, with sayings of different lengths.
LENGTHS = (3, 100, 20000)
FILES = {"F%d.TXT" % n: [b"%d:%s" % (i, b"x" * (n % 7 + i % 5)) for i in range(1, n + 1)]
         for n in LENGTHS}
SECONDS = 4
# What a run can write: one more than a position of at most the longest file's length (or 1
# after its end), where the other process sets numbers of 10,000 to 19,999; a run on a
# shorter file that finds such a number starts again at 1. A piece of a five-digit number
# would have three or four digits.
SIDE_POSITIONS = range(10000, 20000)
WRITABLE = set(range(1, 103)) | set(range(10000, 20002))


class Watched:
    """A file read again and again while the workers run, with every reading that fails
    `whole` kept."""

    def __init__(self, work, name, whole):
        self.work, self.name, self.whole = work, name, whole
        self.readings = 0
        self.broken = collections.Counter()

    def look(self):
        try:
            data = (self.work.path / self.name).read_bytes()
        except FileNotFoundError:
            data = None
        self.readings += 1
        if not self.whole(data):
            self.broken[data] += 1


class MomentsBetweenRuns(quipdex_run.QuipdexTestCase):

    def load(self, requests, watched, side=None):
        """Each worker makes its request again and again for SECONDS; meanwhile `watched` (if any) is
        read as fast as it goes and `side` is called now and then. The statuses of the runs."""
        for name, sayings in FILES.items():
            self.work.write(name, b"".join(s + b"\r\n" for s in sayings))
        deadline = time.monotonic() + SECONDS
        statuses = collections.Counter()
        problems = []
        done = threading.Event()

        def worker(args):
            try:
                while time.monotonic() < deadline:
                    statuses[self.work.run(args, timeout=30).status] += 1
            except Exception as error:
                problems.append(repr(error))

        def watcher():
            while watched is not None and not done.is_set():
                watched.look()

        def sider():
            while not done.wait(0.01):
                side()

        threads = [threading.Thread(target=worker, args=(args,)) for args in requests]
        helpers = [threading.Thread(target=watcher)]
        if side is not None:
            helpers.append(threading.Thread(target=sider))
        for t in helpers + threads:
            t.start()
        for t in threads:
            t.join()
        done.set()
        for t in helpers:
            t.join()
        self.assertEqual(problems, [])
        return statuses

    def report(self, what, statuses, watched):
        log = self.work.read("ERROR.LOG")
        print("\n%s: %d runs, statuses %s, %d readings of %s of which %d broken %s, %d ERROR.LOG "
              "bytes" % (what, sum(statuses.values()), dict(statuses), watched.readings,
                         watched.name, sum(watched.broken.values()),
                         watched.broken.most_common(4), len(log or b"")), flush=True)
        self.assertEqual(dict(watched.broken), {})
        self.assertEqual(list(statuses), [0])
        self.assertIsNone(log, "ERROR.LOG holds:\n%r" % log)

    def test_the_position_is_always_one_whole_number_that_was_written(self):
        def whole(data):
            found = re.match(rb"([0-9]+)\r\n", data or b"")
            return found is not None and int(found.group(1)) in WRITABLE

        def set_position():
            # As another program would: a whole file put in place at once.
            temporary = self.work.path / "side.tmp"
            temporary.write_bytes(b"%d\r\n" % random.choice(SIDE_POSITIONS))
            os.replace(temporary, self.work.path / "QUIPDEX.LIN")

        self.work.write("QUIPDEX.LIN", b"12344\r\n")
        names = sorted(FILES)
        requests = [["@N%d" % k, "*" + names[k % len(names)]] for k in range(WORKERS)]
        watched = Watched(self.work, "QUIPDEX.LIN", whole)
        self.report("positions", self.load(requests, watched, set_position), watched)
        for k, (_, saying_file) in enumerate(requests):
            self.assertIn(self.work.read("N%d.OUT" % k), {s + b"\r\n" for s in FILES[saying_file[1:]]})

    def test_one_recipients_reply_is_one_whole_reply_at_the_end(self):
        replies = {s + b"\r\n" for sayings in FILES.values() for s in sayings}
        names = sorted(FILES)
        requests = [["@N1", "*" + names[k % len(names)]] for k in range(WORKERS)]
        statuses = self.load(requests, None)
        log = self.work.read("ERROR.LOG")
        print("\none recipient: %d runs, statuses %s" % (sum(statuses.values()), dict(statuses)),
              flush=True)
        self.assertEqual(list(statuses), [0])
        self.assertIsNone(log, "ERROR.LOG holds:\n%r" % log)
        self.assertIn(self.work.read("N1.OUT"), replies)


if __name__ == "__main__":
    quipdex_run.main()
