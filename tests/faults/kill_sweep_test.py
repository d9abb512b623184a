"""A run killed at every one of its system calls, in turn, as a host that gives up on a request
may kill it: a delivery, a first delivery and a trapped failure with its log entry. strace
lists the calls of a whole run, then kills a run with SIGKILL as it enters the n-th of them,
for every n. After each kill QUIPDEX.LIN holds the old number or the new one, readable; the
reply is absent or whole; ERROR.LOG as it was or with one whole entry more; and nothing else
is left in the directory. The next run then goes on from what was left as any run would, and
leaves nothing else either. Needs strace (Debian: strace); native builds only.
"""

import collections
import os
import re
import shutil
import subprocess

import expected_output
import fault_support
import quipdex_run

SAYINGS = b"A\r\nB\r\nC\r\n"
REPLIES = {b"A\r\n", b"B\r\n", b"C\r\n"}
CALL = re.compile(r"^(?:\d+ +)?([a-z0-9_]+)\(")

# (scenario, files before, arguments, the position's first line after a whole run)
SCENARIOS = [
    ("delivery", {"Q.TXT": SAYINGS, "QUIPDEX.LIN": b"2\r\n", "N1.OUT": b"old\r\n"},
     ["@N1", "*Q.TXT"], b"3"),
    ("first delivery", {"Q.TXT": SAYINGS}, ["@N1", "*Q.TXT"], b"2"),
    ("trapped failure", {"Q.TXT": SAYINGS, "QUIPDEX.LIN": b"2\r\n", "ERROR.LOG": b"old\r\n"},
     ["@N1", "*NONE.TXT"], None),
]


def first_line(data):
    return data.split(b"\r", 1)[0]


class KilledAtEveryCall(quipdex_run.QuipdexTestCase):

    def setUp(self):
        super().setUp()
        quipdex_run.linux_only(self, "strace follows Linux programs")
        quipdex_run.native_only(self, "strace would follow qemu's own calls")
        self.strace = shutil.which("strace")
        if self.strace is None:
            self.skipTest("strace is not installed (Debian: strace)")
        if fault_support.sanitizer_build():
            self.skipTest("the sanitizers' run-time makes calls of its own at every start")

    def calls(self, files, args):
        """The names of the system calls of one whole run, in order."""
        work = self.workdir(files)
        trace = work.path.parent / (work.path.name + ".trace")
        self.addCleanup(lambda: trace.unlink(missing_ok=True))
        subprocess.run([self.strace, "-f", "-qq", "-o", str(trace), *quipdex_run.command(args)],
                       cwd=work.path, stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=30, check=True)
        names = [CALL.match(line) for line in trace.read_text().splitlines()]
        return [m.group(1) for m in names if m]

    def check_left(self, work, files, after):
        """What a run killed anywhere, or the next one, may leave."""
        self.assertLessEqual(set(work.names()), {"Q.TXT", "QUIPDEX.LIN", "N1.OUT", "ERROR.LOG"})
        position = work.read("QUIPDEX.LIN")
        if position is not None:
            self.assertIn(first_line(position),
                          {first_line(files.get("QUIPDEX.LIN", b"")), after} - {b""})
        reply = work.read("N1.OUT")
        self.assertTrue(reply is None or reply in REPLIES or reply == files.get("N1.OUT"), reply)
        log = work.read("ERROR.LOG") or b""
        old = files.get("ERROR.LOG", b"")
        self.assertTrue(log == old or log == old + expected_output.log_entry(53, "NONE.TXT"),
                        log)

    def test_a_run_killed_at_any_call_leaves_what_the_next_run_goes_on_from(self):
        kills = collections.Counter()
        for scenario, files, args, after in SCENARIOS:
            calls = self.calls(files, args)
            seen = collections.Counter()
            for name in calls:
                seen[name] += 1
                with self.subTest(scenario=scenario, call=name, nth=seen[name]):
                    work = self.workdir(files)
                    killed = subprocess.run(
                        [self.strace, "-f", "-qq", "-o", os.devnull, "-e", "trace=" + name,
                         "-e", "inject=%s:signal=KILL:when=%d" % (name, seen[name]),
                         *quipdex_run.command(args)],
                        cwd=work.path, stdin=subprocess.DEVNULL, capture_output=True,
                        timeout=30)
                    self.assertEqual(killed.stderr, b"")
                    kills["killed" if killed.returncode != 0 else "ended first"] += 1
                    self.check_left(work, files, after)
                    left = work.read("QUIPDEX.LIN")
                    following = work.run(args)
                    self.assertEqual(following.status, 0)
                    self.assertLessEqual(set(work.names()),
                                         {"Q.TXT", "QUIPDEX.LIN", "N1.OUT", "ERROR.LOG"})
                    if scenario != "trapped failure":
                        # It goes on from what the killed run left: the position's next saying.
                        at = int(first_line(left)) if left else 1
                        self.assertEqual(work.read("N1.OUT"), SAYINGS.split(b"\r\n")[at - 1] +
                                         b"\r\n")
            kills["calls of a %s" % scenario] = len(calls)
        print("\nkill sweep: %s" % ", ".join("%s %d" % kv for kv in sorted(kills.items())),
              flush=True)


if __name__ == "__main__":
    fault_support.main()
