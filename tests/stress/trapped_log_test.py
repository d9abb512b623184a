"""Many runs that fail at the same moment, all appending to one ERROR.LOG.

Each of 8 workers makes 50 requests for a saying file of its own that does not exist. Every
run must end with status 0 after its report, and the log must afterwards hold exactly one
whole entry per run: no entry lost, cut short or mixed into another.
"""

import collections
import threading

import quipdex_run

WORKERS = 8
RUNS_PER_WORKER = 50
DASH_LINE = b"-" * 66 + b"\r\n"
REPORT_53 = b"Quipdex Execution Error # 53  File NOT found\r\n\x07"


def entry_for(worker):
    return (b"*** Quipdex *** Execution error # 53\r\n\r\n\r\nLast file opened MISS%d.TXT\r\n" %
            worker + DASH_LINE)


class SimultaneousTrappedFailures(quipdex_run.QuipdexTestCase):

    def test_every_failing_run_leaves_one_whole_entry(self):
        start = threading.Barrier(WORKERS)
        outcomes = collections.Counter()
        problems = []
        lock = threading.Lock()

        def worker(k):
            try:
                start.wait()
                for _ in range(RUNS_PER_WORKER):
                    result = self.work.run(["@N%d" % k, "*MISS%d.TXT" % k], timeout=30)
                    with lock:
                        outcomes[(result.status, result.stdout)] += 1
            except Exception as error:  # reported after the join, in the main thread
                problems.append("worker %d: %r" % (k, error))

        threads = [threading.Thread(target=worker, args=(k,)) for k in range(1, WORKERS + 1)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(problems, [])
        self.assertEqual(outcomes, {(0, REPORT_53): WORKERS * RUNS_PER_WORKER})
        quipdex_run.linux_only(self, quipdex_run.APPENDS)

        log = self.work.read("ERROR.LOG")
        self.assertIsNotNone(log)
        # Cut the log after every dash line; each piece must be one worker's whole entry.
        pieces = [p + DASH_LINE for p in log.split(DASH_LINE)]
        self.assertEqual(pieces.pop(), DASH_LINE, "the log does not end with a whole entry")
        by_worker = collections.Counter()
        strays = []
        for piece in pieces:
            worker = next((k for k in range(1, WORKERS + 1) if piece == entry_for(k)), None)
            if worker is None:
                strays.append(piece)
            else:
                by_worker[worker] += 1
        print("\ntrapped: %d failing runs, %d log entries, %d malformed pieces, %d log bytes" %
              (sum(outcomes.values()), sum(by_worker.values()), len(strays), len(log)),
              flush=True)
        self.assertEqual(strays[:3], [])
        self.assertEqual(by_worker, {k: RUNS_PER_WORKER for k in range(1, WORKERS + 1)})
        self.assertFalse(self.work.exists("QUIPDEX.LIN"))


if __name__ == "__main__":
    quipdex_run.main()
