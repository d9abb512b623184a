"""Runs in working directories out of the ordinary: one whose name holds a backslash (the
host's directory is taken as the host spells it, so a backslash there is part of a name), one
deeper than the 4096 bytes of a path that the kernel takes, and a drop directory that its user
may write and search but not list. The program's relative names (the reply, the position file,
the error log, a saying file) land in that directory, and ".." climbs out of it whole.

Files are placed and read through descriptors of their directories, one component at a time,
so that the test itself never hands the kernel a long path."""

import collections
import os
import shutil
import subprocess

import quipdex_run
from expected_output import log_entry, trapped_stdout

SAYINGS = b"A\r\nB\r\nC\r\n"
REQUEST = ["@N1", "*Q.TXT"]
NOBODY = 65534

# Where the program runs, below the work directory. unlisted: the run's user may not list it.
Directory = collections.namedtuple("Directory", "name path linux_only unlisted")

# More than twice 4096 bytes below the work directory, in components of 99 bytes.
DEEP = "/".join(["d" * 98 + str(n % 10) for n in range(85)])

DIRECTORIES = [
    Directory("backslash", "a\\b", quipdex_run.BACKSLASH_DIRECTORY, False),
    Directory("backslash, below", "a\\b/SUB", quipdex_run.BACKSLASH_DIRECTORY, False),
    Directory("backslash at the end", "end\\", quipdex_run.BACKSLASH_DIRECTORY, False),
    Directory("backslash alone", "\\", quipdex_run.BACKSLASH_DIRECTORY, False),
    Directory("deeper than 8192 bytes", DEEP,
              "wine keeps the working directory of a Windows process to 260 characters", False),
    Directory("written and searched, not listed", "drop",
              "the permission bits of a directory are Linux's", True),
    Directory("not listed, below a deep one", DEEP + "/drop",
              "the permission bits of a directory are Linux's", True),
]

# files: what is there before the run and after it, named from the directory of the run
# ("../" names its parent); stdout: the run's output.
Row = collections.namedtuple("Row", "name args before after stdout")

ROWS = [
    Row("delivery", REQUEST,
        {"Q.TXT": SAYINGS, "QUIPDEX.LIN": b"2\r\n", "N1.OUT": b"stale\r\n"},
        {"Q.TXT": SAYINGS, "QUIPDEX.LIN": b"3\r\n", "N1.OUT": b"B\r\n"}, b""),
    Row("first delivery makes the position file", REQUEST, {"Q.TXT": SAYINGS},
        {"Q.TXT": SAYINGS, "QUIPDEX.LIN": b"2\r\n", "N1.OUT": b"A\r\n"}, b""),
    Row("silent end deletes the stale reply", ["@N1"],
        {"Q.TXT": SAYINGS, "N1.OUT": b"stale\r\n"}, {"Q.TXT": SAYINGS}, b""),
    Row("trapped failure logs here", REQUEST, {"QUIPDEX.LIN": b"2\r\n", "N1.OUT": b"stale\r\n"},
        {"QUIPDEX.LIN": b"2\r\n", "ERROR.LOG": log_entry(53, "Q.TXT")}, trapped_stdout(53)),
    Row("trapped failure appends to the log", REQUEST, {"ERROR.LOG": log_entry(62)},
        {"ERROR.LOG": log_entry(62) + log_entry(53, "Q.TXT")}, trapped_stdout(53)),
    # ".." climbs out of the directory whole, never out of a part of its name.
    Row("saying file in the parent", ["@N1", "*..\\UP.TXT"], {"../UP.TXT": SAYINGS},
        {"../UP.TXT": SAYINGS, "QUIPDEX.LIN": b"2\r\n", "N1.OUT": b"A\r\n"}, b""),
]

# Another spelling of a name is found where the directory may be listed; where it cannot be,
# a name is matched exactly.
SPELLINGS = [
    Row("saying file in small letters", REQUEST, {"q.txt": SAYINGS},
        {"q.txt": SAYINGS, "QUIPDEX.LIN": b"2\r\n", "N1.OUT": b"A\r\n"}, b""),
    Row("stale reply in small letters", REQUEST, {"Q.TXT": SAYINGS, "n1.out": b"stale\r\n"},
        {"Q.TXT": SAYINGS, "QUIPDEX.LIN": b"2\r\n", "N1.OUT": b"A\r\n"}, b""),
    Row("directory in small letters", ["@N1", "*SUB\\Q.TXT"], {"sub/Q.TXT": SAYINGS},
        {"sub/Q.TXT": SAYINGS, "QUIPDEX.LIN": b"2\r\n", "N1.OUT": b"A\r\n"}, b""),
]
SPELLINGS_UNLISTED = [
    Row("saying file in small letters", REQUEST, {"q.txt": SAYINGS},
        {"q.txt": SAYINGS, "ERROR.LOG": log_entry(53, "Q.TXT")}, trapped_stdout(53)),
    Row("stale reply in small letters", REQUEST, {"Q.TXT": SAYINGS, "n1.out": b"stale\r\n"},
        {"Q.TXT": SAYINGS, "n1.out": b"stale\r\n", "QUIPDEX.LIN": b"2\r\n",
         "N1.OUT": b"A\r\n"}, b""),
]


def open_directory(root, relative, make=False):
    """A descriptor (O_PATH) of the directory `relative` below the path `root`, opened one
    component at a time; with make, missing components are made."""
    fd = os.open(root, os.O_PATH | os.O_DIRECTORY)
    for part in filter(None, relative.split("/")):
        if make and part != "..":
            try:
                os.mkdir(part, dir_fd=fd)
            except FileExistsError:
                pass
        try:
            below = os.open(part, os.O_PATH | os.O_DIRECTORY, dir_fd=fd)
        finally:
            os.close(fd)
        fd = below
    return fd


def write_file(root, name, data):
    """Writes a file that any user may rewrite, below `root`."""
    directory, base = os.path.split(name)
    dir_fd = open_directory(root, directory, make=True)
    try:
        fd = os.open(base, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o666, dir_fd=dir_fd)
        with os.fdopen(fd, "wb") as f:
            os.fchmod(f.fileno(), 0o666)
            f.write(data)
    finally:
        os.close(dir_fd)


def tree(root):
    """Every file under root and its bytes, named by its path from root."""
    files = {}
    for directory, _, names, dir_fd in os.fwalk(root):
        for name in names:
            fd = os.open(name, os.O_RDONLY, dir_fd=dir_fd)
            with os.fdopen(fd, "rb") as f:
                files[os.path.relpath(os.path.join(directory, name), root)] = f.read()
    return files


def set_mode(root, relative, mode):
    """Gives the directory `relative` below `root` the mode, through its parent."""
    parent, base = os.path.split(relative.rstrip("/"))
    dir_fd = open_directory(root, parent)
    try:
        os.chmod(base, mode, dir_fd=dir_fd)
    finally:
        os.close(dir_fd)


def empty(root):
    """Removes what is below root, through descriptors, as deep as it goes."""
    for entry in os.scandir(root):
        if entry.is_dir(follow_symlinks=False):
            shutil.rmtree(entry.path)
        else:
            os.unlink(entry.path)


def can_list(root, relative):
    """Whether this process may list the directory."""
    dir_fd = open_directory(root, relative)
    try:
        os.close(os.open(".", os.O_RDONLY | os.O_DIRECTORY, dir_fd=dir_fd))
        return True
    except PermissionError:
        return False
    finally:
        os.close(dir_fd)


class WorkingDirectoryTest(quipdex_run.QuipdexTestCase):

    def run_user(self):
        """How a run drops to a user who may not list a directory of mode 0333: root runs it
        as nobody (uid 65534), any other user as itself, the directory's owner. None when this
        process cannot make the case."""
        if os.geteuid() != 0:
            return lambda: None

        def as_nobody():
            os.setgroups([])
            os.setgid(NOBODY)
            os.setuid(NOBODY)
        try:
            subprocess.run(["true"], preexec_fn=as_nobody, check=True, timeout=10)
        except (subprocess.SubprocessError, OSError):
            return None
        return as_nobody

    def check_rows(self, directories, rows):
        drop = self.run_user()
        binary = self.binary_for_anyone()
        for directory in directories:
            for row in rows:
                with self.subTest(directory=directory.name, case=row.name):
                    if directory.linux_only:
                        quipdex_run.linux_only(self, directory.linux_only)
                    if directory.unlisted and drop is None:
                        self.skipTest("root here cannot run a program as uid %d" % NOBODY)
                    work = self.workdir()
                    work.path.chmod(0o755)  # nobody passes through it
                    self.addCleanup(empty, work.path)
                    named = lambda files: {os.path.normpath(os.path.join(directory.path, name)):
                                           data for name, data in files.items()}
                    for name, data in named(row.before).items():
                        write_file(work.path, name, data)
                    here = open_directory(work.path, directory.path, make=True)
                    self.addCleanup(os.close, here)
                    if directory.unlisted:
                        set_mode(work.path, directory.path, 0o333)  # nobody is an other
                        self.addCleanup(set_mode, work.path, directory.path, 0o755)
                        if os.geteuid() != 0 and can_list(work.path, directory.path):
                            self.skipTest("this user lists a directory of mode 0333")

                    def start(user=drop if directory.unlisted else None, here=here):
                        os.fchdir(here)
                        if user is not None:
                            user()
                    result = quipdex_run.run(row.args, cwd=None, preexec_fn=start,
                                             binary=binary)
                    set_mode(work.path, directory.path, 0o755)
                    self.assertEqual((result.status, result.stdout), (0, row.stdout))
                    self.assertEqual(tree(work.path), named(row.after))

    def test_relative_names_land_in_the_working_directory(self):
        self.check_rows(DIRECTORIES, ROWS)

    def test_other_spellings_are_found_where_the_directory_can_be_listed(self):
        self.check_rows([d for d in DIRECTORIES if not d.unlisted], SPELLINGS)
        self.check_rows([d for d in DIRECTORIES if d.unlisted], SPELLINGS_UNLISTED)


if __name__ == "__main__":
    quipdex_run.main()
