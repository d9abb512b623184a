"""QUIPDEX.LIN stays the same file across runs: rewritten in place, it keeps its inode, its
hard links, its mode, its owner and group, its extended attributes and its access list, and a
run by its user goes on whatever group it has. The access list needs setfacl (Debian: acl)
and a file system that keeps one; the owner and group need root; each part is skipped with
its reason where it cannot be had.
"""

import errno
import os
import shutil
import subprocess

import fault_support
import quipdex_run

NOBODY = 65534
SAYINGS = b"A\r\nB\r\nC\r\n"


class PositionFileIdentity(quipdex_run.QuipdexTestCase):

    def setUp(self):
        super().setUp()
        quipdex_run.linux_only(self, "owners, modes and access lists are Linux's")
        self.work.write("Q.TXT", SAYINGS)
        self.position = self.work.write("QUIPDEX.LIN", b"2\r\n")

    def facts(self):
        """What makes QUIPDEX.LIN the file it is."""
        st = os.stat(self.position)
        found = {"inode": st.st_ino, "links": st.st_nlink, "mode": oct(st.st_mode),
                 "owner": (st.st_uid, st.st_gid)}
        for name in os.listxattr(self.position):
            found[name] = os.getxattr(self.position, name)
        return found

    def deliver(self, **kwargs):
        result = self.work.run(["@N1", "*Q.TXT"], **kwargs)
        self.assertEqual((result.status, result.stdout), (0, b""))

    def test_a_rewrite_keeps_links_mode_and_attributes(self):
        os.link(self.position, self.work.path / "SECOND")
        os.chmod(self.position, 0o604)
        try:
            os.setxattr(self.position, "user.note", b"kept")
        except OSError as error:
            if error.errno not in (errno.ENOTSUP, errno.EOPNOTSUPP):
                raise
        before = self.facts()
        self.deliver()
        self.assertEqual(self.facts(), before)
        self.assertEqual(self.work.read("QUIPDEX.LIN"), b"3\r\n")
        self.assertEqual(self.work.read("SECOND"), b"3\r\n", "the other hard link")
        self.assertEqual(self.work.read("N1.OUT"), b"B\r\n")

    def test_a_rewrite_keeps_the_access_list(self):
        if shutil.which("setfacl") is None:
            self.skipTest("setfacl is not installed (Debian: acl)")
        given = subprocess.run(["setfacl", "-m", "u:%d:rw" % NOBODY, str(self.position)],
                               capture_output=True)
        if given.returncode != 0:
            self.skipTest("no access lists here: %s" % given.stderr.decode().strip())
        before = self.facts()
        self.assertIn("system.posix_acl_access", before)
        self.deliver()
        self.assertEqual(self.facts(), before)
        self.assertEqual(self.work.read("QUIPDEX.LIN"), b"3\r\n")

    def test_a_file_of_the_running_user_with_another_group(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to give a file to another user")
        os.chmod(self.work.path, 0o777)
        os.chown(self.position, NOBODY, 0)  # the user's, with root's group
        os.chmod(self.position, 0o640)
        before = self.facts()

        def as_nobody():
            os.setgid(NOBODY)
            os.setuid(NOBODY)

        self.deliver(preexec_fn=as_nobody, binary=self.binary_for_anyone())
        self.assertEqual(self.facts(), before)
        self.assertEqual(self.work.read("QUIPDEX.LIN"), b"3\r\n")
        self.assertEqual(self.work.read("N1.OUT"), b"B\r\n")


if __name__ == "__main__":
    fault_support.main()
