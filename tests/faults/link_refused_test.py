"""A kernel that will not link a descriptor into a directory directly (kernels before 6.10
refuse it to processes without CAP_DAC_READ_SEARCH): a seccomp filter in the child answers
ENOENT to linkat with AT_EMPTY_PATH, and the files a run makes must still get their names
and contents, through /proc, and where /proc is empty (a chroot without it, shown by an
empty tmpfs over /proc in a private mount namespace, as root) through a hidden temporary
name. Needs x86-64 Linux with seccomp; exits 77 without.
"""

import errno
import fcntl
import os
import platform
import subprocess
import sys

import expected_output
import fault_support
import quipdex_run

SAYINGS = b"First\r\nSecond\r\nThird\r\n"
NOT_UNDERSTOOD = b"*** What?\r\nYP ? for help\r\n"
CASES = [
    # (what, position file or None, arguments, reply, position afterwards)
    ("first delivery: position file and reply both new", None, ["@N1", "*Q.TXT"],
     b"First\r\n", b"2\r\n"),
    ("later delivery: the reply new", b"3\r\n", ["@N1", "*Q.TXT"], b"Third\r\n", b"1\r\n"),
    ("not-understood reply", b"2\r\n", ["@N1", "*"], NOT_UNDERSTOOD, b"2\r\n"),
]

AT_EMPTY_PATH = 0x1000
LINKAT_X86_64 = 265


def refuse_empty_path_links():
    """A preexec function installing the filter: linkat(..., AT_EMPTY_PATH) fails ENOENT."""
    return fault_support.seccomp_fail_when(LINKAT_X86_64, 4, fault_support.BPF_JSET,
                                           AT_EMPTY_PATH, errno.ENOENT)


# The program started with /proc empty, in a mount namespace of its own.
WITHOUT_PROC = ["unshare", "-m", "--propagation", "private", "sh", "-c",
                'mount -t tmpfs none /proc && exec "$0" "$@"']


def without_proc_reason():
    """Why /proc cannot be emptied for a child here, or None."""
    if fault_support.sanitizer_build():
        return "the sanitizers' run-time reads the program's name from /proc and says so"
    probe = subprocess.run(WITHOUT_PROC + ["true"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE)
    if probe.returncode == 0:
        return None
    return probe.stderr.decode().strip() or "status %d" % probe.returncode


class LinkRefused(quipdex_run.QuipdexTestCase):

    def run_cases(self, run):
        for what, position, args, reply, after in CASES:
            with self.subTest(what):
                for name in self.work.names():
                    (self.work.path / name).unlink()
                self.work.write("Q.TXT", SAYINGS)
                if position is not None:
                    self.work.write("QUIPDEX.LIN", position)
                result = run(args)
                self.assertEqual((result.status, result.stdout), (0, b""))
                self.assertEqual(self.work.read("N1.OUT"), reply)
                self.assertEqual(self.work.read("QUIPDEX.LIN"), after)
                # Nothing else, hidden temporaries included.
                self.assertEqual(self.work.names(), ["N1.OUT", "Q.TXT", "QUIPDEX.LIN"])

    def test_new_files_get_their_names_through_proc(self):
        self.run_cases(lambda args: self.work.run(args, preexec_fn=refuse_empty_path_links()))

    def test_new_files_get_their_names_without_proc(self):
        reason = without_proc_reason()
        if reason is not None:
            self.skipTest("/proc cannot be emptied for a child: %s" % reason)
        self.run_cases(self.run_without_proc)

    def run_without_proc(self, args):
        done = subprocess.run(WITHOUT_PROC + quipdex_run.command(args), cwd=self.work.path,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=10,
                              preexec_fn=refuse_empty_path_links())
        self.assertEqual(done.stderr, b"")
        return quipdex_run.Result(done.returncode, done.stdout)

    def test_only_a_temporary_of_the_program_that_no_run_holds_goes(self):
        # A killed run's temporary is unmarked; a living run marks its own with a lock of the
        # turn's byte. Names of another form, or whose check does not hold, are nobody's
        # temporaries, and a file of another user is not the run's.
        reason = without_proc_reason()
        if reason is not None:
            self.skipTest("/proc cannot be emptied for a child: %s" % reason)
        left = expected_output.temporary_name(0xDEAD)
        held = expected_output.temporary_name(0xBEEF)
        unchecked = left[:-8] + ("0000" if left[-8:-4] != "0000" else "0001") + ".TMP"
        others = [held, unchecked, ".QDXMYNOTES1.TMP", ".QDX00000000DEAD.TMP"]
        self.work.write("Q.TXT", SAYINGS)
        for name in [left] + others:
            self.work.write(name, b"bytes")
        if os.geteuid() == 0:
            theirs = expected_output.temporary_name(0xF00D)
            os.chown(self.work.write(theirs, b"theirs"), 65534, 65534)
            others.append(theirs)
        with open(self.work.path / held, "r+b") as holder:
            fcntl.lockf(holder, fcntl.LOCK_EX, 1, expected_output.TURN_BYTE)
            result = self.run_without_proc(["@N1", "*Q.TXT"])
            self.assertEqual((result.status, result.stdout), (0, b""))
            self.assertEqual(self.work.names(),
                             sorted(others + ["N1.OUT", "Q.TXT", "QUIPDEX.LIN"]))
        self.assertEqual(self.work.read("N1.OUT"), b"First\r\n")

    def test_the_filter_refuses_what_it_should(self):
        # Without this the test above could pass with a filter that never bites: the same
        # direct link, made in a child with and without the filter.
        code = ("import ctypes, os, sys\n"
                "libc = ctypes.CDLL(None, use_errno=True)\n"
                "fd = os.open(sys.argv[1], os.O_TMPFILE | os.O_RDWR)\n"
                "made = libc.linkat(fd, b'', -100, sys.argv[2].encode(), %d)\n"
                "sys.exit(0 if made == 0 else 10 + ctypes.get_errno())\n") % AT_EMPTY_PATH
        outcomes = []
        for name, prepare in (("free", None), ("filtered", refuse_empty_path_links())):
            target = os.path.join(self.work.path, name)
            done = subprocess.run([sys.executable, "-c", code, str(self.work.path), target],
                                  preexec_fn=prepare, timeout=30)
            outcomes.append((done.returncode, os.path.exists(target)))
        if outcomes[0] != (0, True):
            self.skipTest("this kernel refuses the direct link anyway: %r" % (outcomes[0],))
        self.assertEqual(outcomes[1], (10 + errno.ENOENT, False))

if __name__ == "__main__":
    if platform.system() != "Linux" or platform.machine() != "x86_64":
        print("skipped: the filter is written for x86-64 Linux")
        sys.exit(fault_support.SKIPPED)
    fault_support.main()
