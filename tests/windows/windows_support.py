"""What the Windows-only suites share: the Windows helper program (tests/windows/
windows_helper.cpp) that holds files with a deny mode or a byte-range lock, sets attributes
with the Windows API and starts quipdex.exe with an exact command line; all of it runs under
the same runner and in the same wine prefix as the program.
"""

import subprocess

import quipdex_run
from quipdex_run import RUNNER, WINDOWS_HELPER, Result, helper


def hold(test, work, name, mode):
    """Another process holds the file `name` of the work directory until the test ends, or
    until the function returned is called: mode "deny-all", "deny-write", "deny-delete" or
    "share-all" (the share mode it opens with), "lock" or "lock-shared" (a byte-range lock
    over the whole file)."""
    holder = subprocess.Popen([*RUNNER, WINDOWS_HELPER, "hold", mode, name], cwd=work.path,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, start_new_session=True)

    def release():
        if holder.stdin.closed:
            return
        holder.stdin.close()
        holder.wait(timeout=10)
        holder.stdout.close()
        holder.stderr.close()

    line = holder.stdout.readline()
    if line.rstrip() != b"held":
        _, error = holder.communicate(timeout=10)
        test.fail(f"the helper did not hold {name}: {line!r} {error!r}")
    test.addCleanup(release)
    return release


def set_attributes(work, name, letters):
    """Gives the file exactly the attributes named by letters ("R", "H", "S", "A"; "" none)."""
    helper("attrib", letters or "-", name, cwd=work.path)


def attributes(work, name):
    """The letters of the file's attributes as Windows reports them (R, H, S, A, D)."""
    return helper("attributes", name, cwd=work.path).decode().strip()


def run_command_line(work, line, timeout=10):
    """Runs quipdex.exe in the work directory with exactly this command line (OEM bytes, the
    program's own name included)."""
    done = subprocess.run(
        [*RUNNER, WINDOWS_HELPER, "run", quipdex_run.windows_path(quipdex_run.BINARY), line.hex()],
        cwd=work.path, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        timeout=timeout, start_new_session=True)
    if done.stderr:
        raise AssertionError(f"quipdex.exe wrote to standard error: {done.stderr!r}")
    return Result(done.returncode, done.stdout)
