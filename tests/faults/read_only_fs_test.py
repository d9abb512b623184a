"""A read-only file system: the host answers EROFS, which the program reports as a
write-protected disk, error 70, wherever it first writes. Needs root and a private mount
namespace; exits 77 without.
"""

import os

import expected_output
import fault_support
import quipdex_run

fault_support.require_root_and_private_mounts()

SAYINGS = b"First\r\nSecond\r\nThird\r\n"
UNTRAPPED_70 = (b"\r\nPermission denied in line No line number in module QUIPDEX  at address "
                b"1000:0003\r\n")

# (what, files on the disk, arguments, exit status, standard output)
CASES = [
    ("position write over an existing file",
     {"Q.TXT": SAYINGS, "QUIPDEX.LIN": b"2\r\n"}, ["@N1", "*Q.TXT"],
     0, expected_output.trapped_stdout(70)),
    ("position file to be created",
     {"Q.TXT": SAYINGS}, ["@N1", "*Q.TXT"],
     0, expected_output.trapped_stdout(70)),
    ("not-understood reply",
     {"QUIPDEX.LIN": b"2\r\n"}, ["@N1", "*"],
     0, expected_output.trapped_stdout(70)),
    # Reading alone works: the saying file is missing, and only the log cannot be written.
    ("missing saying file",
     {"QUIPDEX.LIN": b"2\r\n"}, ["@N1", "*Q.TXT"],
     0, expected_output.trapped_stdout(53)),
    # The stale reply cannot be deleted, before the trap is in force.
    ("stale reply deletion",
     {"Q.TXT": SAYINGS, "N1.OUT": b"Old\r\n"}, ["@N1", "*Q.TXT"],
     255, UNTRAPPED_70),
    ("silent end with nothing to delete",
     {"Q.TXT": SAYINGS}, ["@N1"],
     0, b""),
]


class ReadOnlyFileSystem(quipdex_run.QuipdexTestCase):

    def test_each_first_write_reports_a_write_protected_disk(self):
        for what, files, args, status, stdout in CASES:
            with self.subTest(what):
                disk = fault_support.mount_tmpfs(self, 64 * 1024)
                for name, data in files.items():
                    with open(os.path.join(disk, name), "wb") as f:
                        f.write(data)
                fault_support.remount_read_only(disk)
                result = quipdex_run.run(args, cwd=disk)
                self.assertEqual((result.status, result.stdout), (status, stdout))


if __name__ == "__main__":
    fault_support.main()
