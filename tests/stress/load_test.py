"""Many runs at once against one directory, as a busy host starts them.

Eight workers each make 500 requests "@Nk *Q.TXT" (k the worker's number) against one shared
directory and one 100-line saying file. No lock is held between the read and the write of
the position, so two runs that overlap may deliver the same saying; what must never happen
is a failure, a broken reply, a broken position file or a run that ends with a status other
than 0.
"""

import collections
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


if __name__ == "__main__":
    quipdex_run.main()
