"""Runs the real quipdex binary in a temporary directory, the way a host system does.

The binary comes from the QUIPDEX environment variable (CTest sets it). Runs start in a
session of their own, so that they have no controlling terminal and never touch the screen
of whoever runs the tests; standard output is a pipe, so the program's report texts arrive
there.

The Windows build (quipdex.exe) runs under the runner that QUIPDEX_RUNNER names (wine, in
the prefix that WINEPREFIX names), started by the Windows helper program of
QUIPDEX_WINDOWS_HELPER with an exact command line: the arguments joined with single blanks,
as the Linux build joins them, so that both builds see the same command text. The current
drive is then the one that maps the Linux root (Z: under wine), and a name with bytes above
127 is stored on the Linux side as those bytes mean in the OEM code page, in UTF-8.

A Linux build for another processor (ARM) runs under the same runner, qemu-user for that
processor, with the arguments as they are.
"""

import functools
import os
import pathlib
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

BINARY = os.environ.get("QUIPDEX") or str(
    pathlib.Path(__file__).resolve().parents[2] / "build" / "quipdex")
WINDOWS = BINARY.lower().endswith(".exe")
# CTest passes a list as words separated by ";".
RUNNER = [word for word in os.environ.get("QUIPDEX_RUNNER", "").split(";") if word]
WINDOWS_HELPER = os.environ.get("QUIPDEX_WINDOWS_HELPER")
# A Linux build for another processor, run under qemu-user.
EMULATED = bool(RUNNER) and not WINDOWS
# The drive letter of the working directory, as the program sees it.
CURRENT_DRIVE = "Z" if WINDOWS else "C"


# Why a case cannot hold for the Windows build under wine.
DOS_READ_ONLY = ("wine takes read-only from the file's mode alone; of user.DOSATTRIB it reads "
                 "only the hidden and system bits")
FLOCK = "wine does not see flock locks that Linux processes hold, only their record locks"
RUNNING_PROGRAM = ("wine reports a running Linux program opened for writing as a sharing "
                   "violation (70), not as access denied")
SYMBOLIC_LINKS = ("symbolic links are Linux's: the Windows program's new file is renamed into "
                  "place over a dangling link rather than made through it")
APPENDS = ("wine does not keep appends through a FILE_APPEND_DATA handle whole between "
           "processes: with such a handle and no quipdex, 8 processes appending at once lost 5% "
           "of their bytes")
BACKSLASH_DIRECTORY = ("a backslash cannot be part of a Windows name: wine cannot start a "
                       "program in such a directory")


# Why a case cannot hold for a Linux build for another processor under qemu-user.
QEMU_DESCRIPTORS = ("qemu-user opens descriptors of its own (its libraries, the program) before "
                    "the program starts, so a limit of three descriptors stops qemu itself")
QEMU_START = ("qemu-user takes about 30 ms to start each run, over twenty times the program's "
              "own start: the runs of a burst no longer meet in the race the test is for")


def linux_only(test, reason):
    """Skips the test, or the subtest it is in, for the Windows build, saying why."""
    if WINDOWS:
        test.skipTest("not under wine: " + reason)


def native_only(test, reason):
    """Skips the test, or the subtest it is in, for a build run under qemu-user, saying why."""
    if EMULATED:
        test.skipTest("not under qemu: " + reason)


def program_file(directory):
    """A file that starts the program with its arguments, for whatever starts programs by their
    file name alone (a shell script, exec): the binary itself, or, under a runner, a shell
    script written into `directory` that starts it under the runner."""
    if not RUNNER:
        return BINARY
    script = pathlib.Path(directory) / "quipdex-under-runner"
    words = " ".join(shlex.quote(word) for word in [*RUNNER, BINARY])
    script.write_text(f'#!/bin/sh\nexec {words} "$@"\n')
    script.chmod(0o755)
    return str(script)


def windows_path(path):
    """The name of a Linux path on the drive that maps the Linux root."""
    return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")


def helper(*args, cwd=None, stdin=subprocess.DEVNULL, timeout=10):
    """Runs the Windows helper program; gives its standard output, or fails the test."""
    done = subprocess.run([*RUNNER, WINDOWS_HELPER, *args], cwd=cwd, stdin=stdin,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
                          start_new_session=True)
    if done.returncode != 0:
        raise AssertionError(f"windows_helper {' '.join(args)} failed: {done.stderr!r}")
    return done.stdout


@functools.cache
def oem_codec():
    """The Python codec of the Windows OEM code page that the program's names use."""
    return "cp" + helper("codepage").decode().strip()


def host_name(name):
    """The bytes under which a file that the program names `name` (bytes) lies on disk."""
    if not WINDOWS or name.isascii():
        return name
    return name.decode(oem_codec()).encode("utf-8")


def command(args, binary=BINARY):
    """What starts the program with the given arguments (a list of str or bytes)."""
    if not WINDOWS:
        return [*RUNNER, binary, *args]
    # No blank between the quoted name and the tail: the tail is then exactly the joined
    # arguments, with no separating blank to count among its 126 bytes.
    tail = b" ".join(a if isinstance(a, bytes) else os.fsencode(a) for a in args)
    line = b'"' + windows_path(binary).encode() + b'"' + tail
    return [*RUNNER, WINDOWS_HELPER, "run", windows_path(binary), line.hex()]


class Result:
    def __init__(self, status, stdout):
        self.status = status
        self.stdout = stdout

    def __repr__(self):
        return f"Result(status={self.status}, stdout={self.stdout!r})"


def run(args, cwd, stdin=subprocess.DEVNULL, timeout=10, preexec_fn=None, binary=BINARY):
    """Runs quipdex with the given arguments (a list, or one string for one argument)."""
    if isinstance(args, (str, bytes)):
        args = [args]
    done = subprocess.run(command(args, binary), cwd=cwd, stdin=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout, start_new_session=True,
                          preexec_fn=preexec_fn)
    if done.stderr:
        raise AssertionError(f"quipdex wrote to standard error: {done.stderr!r}")
    return Result(done.returncode, done.stdout)


class Workdir:
    """A temporary current directory with helpers to place and read files."""

    def __init__(self):
        self._dir = tempfile.TemporaryDirectory(prefix="quipdex-")
        self.path = pathlib.Path(self._dir.name)

    def write(self, name, data):
        target = self.path / name
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(data if isinstance(data, bytes) else data.encode("latin-1"))
        return target

    def read(self, name):
        target = self.path / name
        return target.read_bytes() if target.exists() else None

    def exists(self, name):
        return (self.path / name).exists()

    def names(self):
        return sorted(p.name for p in self.path.iterdir())

    def run(self, args, **kwargs):
        return run(args, cwd=self.path, **kwargs)

    def cleanup(self):
        # A symbolic link's mode is not its own: a chmod through it would change its target.
        for p in self.path.rglob("*"):
            if p.is_symlink():
                continue
            try:
                p.chmod(0o755 if p.is_dir() else 0o644)
            except OSError:
                pass
        self._dir.cleanup()


class QuipdexTestCase(unittest.TestCase):
    """Each test gets a fresh working directory, self.work."""

    def setUp(self):
        self.work = self.workdir()

    def workdir(self, files=None):
        """Another fresh working directory, removed after the test, holding `files` (a dict
        of name to bytes)."""
        work = Workdir()
        self.addCleanup(work.cleanup)
        for name, data in (files or {}).items():
            work.write(name, data)
        return work

    def binary_for_anyone(self):
        """A copy of the program where any user may run it: the build's own may lie below a
        directory that only its owner may enter (root's home, say)."""
        place = self.workdir()
        place.path.chmod(0o755)
        copy = place.path / os.path.basename(BINARY)
        shutil.copy2(BINARY, copy)
        copy.chmod(0o755)
        return str(copy)


def main():
    """unittest's main, but a file whose every test was skipped exits with 77, which CTest
    counts as skipped."""
    program = unittest.main(verbosity=2, exit=False)
    result = program.result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun and len(result.skipped) == result.testsRun:
        sys.exit(77)
    sys.exit(0)
