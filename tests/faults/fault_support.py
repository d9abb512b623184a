"""What the fault suites share: limits and seccomp filters for the child, the way into a
private mount namespace for the tests that mount file systems, small tmpfs disks, and a test
main that exits with 77 when every test was skipped. The bytes a run leaves behind are in
tests/support/expected_output.py.
"""

import ctypes
import errno
import os
import resource
import signal
import struct
import subprocess
import sys
import tempfile
import unittest

SKIPPED = 77
NAMESPACE_MARK = "QUIPDEX_PRIVATE_MOUNTS"


def file_size_limit(size):
    """A child whose files cannot grow beyond `size` bytes. SIGXFSZ keeps the default
    disposition that a host gives it, which kills a process that writes past the limit: the
    program itself must ignore it, so that such a write takes fewer bytes than given."""
    def prepare():
        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return prepare


def handle_limit(count):
    """A child that can hold descriptors 0 to count - 1 only."""
    def prepare():
        resource.setrlimit(resource.RLIMIT_NOFILE, (count, count))
    return prepare


def sanitizer_build():
    """True when the build under test has the sanitizers in (its CMake cache says so)."""
    cache = os.path.join(os.environ.get("QUIPDEX_BUILD", ""), "CMakeCache.txt")
    try:
        with open(cache, encoding="utf-8", errors="replace") as f:
            return any(line.startswith("QUIPDEX_SANITIZE:") and line.strip().split("=", 1)[1]
                       for line in f)
    except OSError:
        return False


# ---- Root and mounts -----------------------------------------------------------------------------

def require_root_and_private_mounts():
    """Re-executes the calling test script inside a private mount namespace, so that its
    mounts are invisible to the host and vanish with it; exits 77 when that cannot be had."""
    if os.environ.get(NAMESPACE_MARK) == "1":
        return
    if os.geteuid() != 0:
        print("skipped: these faults need root (mounting a small or read-only file system)")
        sys.exit(SKIPPED)
    try:
        probe = subprocess.run(["unshare", "-m", "--propagation", "private", "mount", "-t",
                                "tmpfs", "-o", "size=4096", "tmpfs", tempfile.gettempdir()],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        reason = probe.stderr.decode().strip() if probe.returncode else None
    except FileNotFoundError as error:
        reason = str(error)
    if reason:
        print("skipped: no private mount namespace with tmpfs mounts here: %s" % reason)
        sys.exit(SKIPPED)
    env = dict(os.environ, **{NAMESPACE_MARK: "1"})
    os.execvpe("unshare", ["unshare", "-m", "--propagation", "private", sys.executable,
                           os.path.abspath(sys.argv[0]), *sys.argv[1:]], env)


def mount_tmpfs(test, size):
    """A fresh tmpfs of `size` bytes, unmounted when the test ends."""
    directory = tempfile.mkdtemp(prefix="quipdex-disk-")
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d,mode=0755" % size, "tmpfs", directory],
                   check=True)

    def unmount():
        subprocess.run(["umount", directory], check=True)
        os.rmdir(directory)

    test.addCleanup(unmount)
    return directory


def remount_read_only(directory):
    subprocess.run(["mount", "-o", "remount,ro", directory], check=True)


def fill_disk(directory):
    """Writes a filler file until the disk takes no more; returns the bytes it took."""
    taken = 0
    chunk = b"\xff" * 4096
    with open(os.path.join(directory, "FILLER"), "wb", buffering=0) as f:
        try:
            while True:
                taken += f.write(chunk)
        except OSError as error:
            if error.errno != errno.ENOSPC:
                raise
    return taken


# ---- A seccomp filter in the child -----------------------------------------------------------

# Classic BPF over struct seccomp_data: the system call number at offset 0, the architecture
# at 4, argument i at 16 + 8 * i (its low half, on x86-64).
BPF_LD_ABS, BPF_JEQ, BPF_JSET, BPF_RET = 0x20, 0x15, 0x45, 0x06
SECCOMP_ALLOW = 0x7FFF0000
AUDIT_ARCH_X86_64 = 0xC000003E


def seccomp_fail_when(syscall, argument, test, value, error):
    """A preexec function installing a filter in the child: the system call (x86-64 number)
    fails with errno `error` when the low half of its argument (counted from 0) passes the
    test against `value`: BPF_JEQ, equal; BPF_JSET, has any of its bits."""
    program = [
        (BPF_LD_ABS, 0, 0, 4),  # the architecture: other ones are let through
        (BPF_JEQ, 1, 0, AUDIT_ARCH_X86_64),
        (BPF_RET, 0, 0, SECCOMP_ALLOW),
        (BPF_LD_ABS, 0, 0, 0),  # the system call
        (BPF_JEQ, 1, 0, syscall),
        (BPF_RET, 0, 0, SECCOMP_ALLOW),
        (BPF_LD_ABS, 0, 0, 16 + 8 * argument),
        (test, 0, 1, value),
        (BPF_RET, 0, 0, 0x00050000 | error),  # SECCOMP_RET_ERRNO
        (BPF_RET, 0, 0, SECCOMP_ALLOW),
    ]
    code = b"".join(struct.pack("=HBBI", *op) for op in program)
    buffer = ctypes.create_string_buffer(code, len(code))

    class Program(ctypes.Structure):
        _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.c_void_p)]

    fprog = Program(len(program), ctypes.addressof(buffer))
    libc = ctypes.CDLL(None, use_errno=True)

    def prepare(keep=buffer):  # the filter's bytes must live until the child installs them
        if libc.prctl(38, 1, 0, 0, 0) != 0:  # PR_SET_NO_NEW_PRIVS
            os._exit(120)
        if libc.prctl(22, 2, ctypes.byref(fprog), 0, 0) != 0:  # PR_SET_SECCOMP, filter mode
            os._exit(121)
    return prepare


# ---- Running -------------------------------------------------------------------------------------

def main():
    """unittest's main, but a file whose every test was skipped exits with 77."""
    program = unittest.main(verbosity=2, exit=False)
    result = program.result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun and len(result.skipped) == result.testsRun:
        sys.exit(SKIPPED)
    sys.exit(0)
