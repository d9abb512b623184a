"""Runs killed with SIGKILL at random points, as a host that gives up on a request may do.

200 deliveries are started one after another, each killed after a random delay of up to
the usual time from a run's start to its end, so that the kill lands anywhere from before the
first step to after the end. After every one QUIPDEX.LIN is read: it must never be empty or
unreadable, and the reply must be absent, empty or one whole saying; at the end nothing
else may be left in the directory.
"""

import collections
import os
import random
import signal
import statistics
import subprocess
import time

import expected_output
import fault_support
import quipdex_run

DELIVERIES = 200
SAYINGS = [b"Saying %03d of the rotation" % n for n in range(1, 101)]
SAYING_FILE = b"".join(s + b"\r\n" for s in SAYINGS)
REPLIES = {s + b"\r\n" for s in SAYINGS}


class KilledRuns(quipdex_run.QuipdexTestCase):

    def start(self):
        # In a sanitizer build the leak check at the exit runs in a helper process, which a
        # kill at that moment makes complain on standard error; leaks are found elsewhere.
        env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
        return subprocess.Popen(quipdex_run.command(["@N1", "*Q.TXT"]), cwd=self.work.path,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, start_new_session=True, env=env)

    def usual_length(self):
        lengths = []
        for _ in range(20):
            child = self.start()  # returns once the program is executing
            began = time.monotonic()
            child.communicate(timeout=10)
            lengths.append(time.monotonic() - began)
            self.assertEqual(child.returncode, 0)
        return statistics.median(lengths)

    def test_position_file_survives_every_kill(self):
        self.work.write("Q.TXT", SAYING_FILE)
        self.work.write("QUIPDEX.LIN", b"1\r\n")
        length = self.usual_length()
        seed = int(os.environ.get("QUIPDEX_KILL_SEED", time.time_ns()))
        print("\nkills: seed %d (QUIPDEX_KILL_SEED=%d repeats these delays)" % (seed, seed),
              flush=True)
        rng = random.Random(seed)
        outcomes = collections.Counter()
        for n in range(DELIVERIES):
            before = self.work.read("QUIPDEX.LIN")
            delay = rng.uniform(0, length)
            child = self.start()
            time.sleep(delay)
            child.send_signal(signal.SIGKILL)  # a child that has ended already is not yet reaped
            stdout, stderr = child.communicate(timeout=10)
            self.assertEqual(stderr, b"")
            self.assertIn(child.returncode, (0, -signal.SIGKILL))

            position = self.work.read("QUIPDEX.LIN")
            number = expected_output.position_number(position)
            self.assertIsNotNone(number, "after kill %d (%.0f us) QUIPDEX.LIN is %r" %
                                 (n + 1, delay * 1e6, position))
            self.assertTrue(1 <= number <= len(SAYINGS) + 1, number)
            reply = self.work.read("N1.OUT")
            self.assertTrue(reply in (None, b"") or reply in REPLIES, reply)
            if child.returncode == 0:
                self.assertEqual(stdout, b"")
                self.assertIn(reply, REPLIES)
                outcomes["completed"] += 1
            elif position == before:
                outcomes["killed before the position write"] += 1
            elif reply in REPLIES:
                outcomes["killed after the reply"] += 1
            else:
                outcomes["killed between the position and the reply"] += 1
        # A temporary that a killed run left is removed by the next run that replaces a file
        # there: after one more run nothing but the run's own files is left.
        self.assertEqual(self.work.run(["@N1", "*Q.TXT"]).status, 0)
        self.assertEqual(self.work.names(), ["N1.OUT", "Q.TXT", "QUIPDEX.LIN"])
        figures = ", ".join("%s %d" % kv for kv in sorted(outcomes.items()))
        print("\nkills: %d runs, usual length %.0f us; %s" % (DELIVERIES, length * 1e6, figures),
              flush=True)
        self.assertFalse(self.work.exists("ERROR.LOG"))


if __name__ == "__main__":
    fault_support.main()
