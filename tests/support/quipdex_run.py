"""Runs the real quipdex binary in a temporary directory, the way a host system does.

The binary comes from the QUIPDEX environment variable (CTest sets it). Runs start in a
session of their own, so that they have no controlling terminal and never touch the screen
of whoever runs the tests; standard output is a pipe, so the program's report texts arrive
there.
"""

import os
import pathlib
import subprocess
import tempfile
import unittest

BINARY = os.environ.get("QUIPDEX") or str(
    pathlib.Path(__file__).resolve().parents[2] / "build" / "quipdex")


class Result:
    def __init__(self, status, stdout):
        self.status = status
        self.stdout = stdout

    def __repr__(self):
        return f"Result(status={self.status}, stdout={self.stdout!r})"


def run(args, cwd, stdin=subprocess.DEVNULL, timeout=10, preexec_fn=None):
    """Runs quipdex with the given arguments (a list, or one string for one argument)."""
    if isinstance(args, (str, bytes)):
        args = [args]
    done = subprocess.run([BINARY, *args], cwd=cwd, stdin=stdin, stdout=subprocess.PIPE,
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
        for p in self.path.rglob("*"):
            try:
                p.chmod(0o755 if p.is_dir() else 0o644)
            except OSError:
                pass
        self._dir.cleanup()


class QuipdexTestCase(unittest.TestCase):
    """Each test gets a fresh working directory, self.work."""

    def setUp(self):
        self.work = Workdir()
        self.addCleanup(self.work.cleanup)


def main():
    unittest.main(verbosity=2)
