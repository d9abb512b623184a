"""Requests at once deliver consecutive sayings, as the same requests one after another would.

For 1, 8 and 15 workers: the workers make N requests in all, each request with a recipient of
its own, against one directory whose saying file holds N sayings and whose rotation starts at
the first. Together they must deliver each of the N sayings once, none twice and none skipped,
and leave the position at the start again; no request may fail. Each load prints how many
requests a second it made, with the sayings repeated and skipped.
"""

import collections
import itertools
import threading
import time

import quipdex_run

WORKERS = (1, 8, 15)
# Fewer where a run starts slowly: under wine or qemu a run takes 20 to 80 ms.
REQUESTS = 300 if quipdex_run.RUNNER else 1500


class Rotation(quipdex_run.QuipdexTestCase):

    def load(self, workers):
        work = self.workdir()
        sayings = [b"Saying %05d" % n for n in range(1, REQUESTS + 1)]
        work.write("Q.TXT", b"".join(s + b"\r\n" for s in sayings))
        numbers = itertools.count()
        lock = threading.Lock()
        replies = []
        problems = []

        def worker():
            try:
                while True:
                    with lock:
                        n = next(numbers)
                    if n >= REQUESTS:
                        return
                    name = "R%d" % n
                    result = work.run(["@" + name, "*Q.TXT"], timeout=60)
                    reply = work.read(name + ".OUT")
                    (work.path / (name + ".OUT")).unlink(missing_ok=True)
                    with lock:
                        replies.append((result.status, result.stdout, reply))
            except Exception as error:  # reported after the join, in the main thread
                problems.append(repr(error))

        threads = [threading.Thread(target=worker) for _ in range(workers)]
        began = time.monotonic()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        seconds = time.monotonic() - began
        self.assertEqual(problems, [])
        delivered = collections.Counter(reply for _, _, reply in replies)
        repeated = sum(count - 1 for count in delivered.values() if count > 1)
        skipped = sum(1 for s in sayings if s + b"\r\n" not in delivered)
        print("\nrotation: %d workers, %d requests in %.2f s, %.0f requests a second, "
              "%d sayings repeated, %d skipped" %
              (workers, len(replies), seconds, len(replies) / seconds, repeated, skipped),
              flush=True)
        self.assertEqual([r for r in replies if r[:2] != (0, b"")][:3], [])
        self.assertEqual((repeated, skipped), (0, 0))
        self.assertEqual(work.read("QUIPDEX.LIN"), b"1\r\n")
        self.assertEqual(work.names(), ["Q.TXT", "QUIPDEX.LIN"])

    def test_requests_at_once_deliver_consecutive_sayings(self):
        for workers in WORKERS:
            with self.subTest(workers=workers):
                self.load(workers)


if __name__ == "__main__":
    quipdex_run.main()
