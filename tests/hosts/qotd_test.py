"""The Quote of the Day service (examples/qotd) under a real inetd (Debian's openbsd-inetd),
started with a configuration of its own on free ports of 127.0.0.1 and stopped after the
tests; no system service is touched. 200 clients that connect at once get 200 consecutive
sayings, each once, and the service's directory then holds nothing but the saying file and
QUIPDEX.LIN; a request that fails (its saying file is missing) closes the connection with
nothing sent and leaves its entry in ERROR.LOG.

As root, inetd writes its process id to /run/inetd.pid, the file of the system's inetd: it
runs here in a private mount namespace with a /run of its own. Skipped, with the reason,
where inetd is not installed or cannot start.
"""

import os
import pwd
import shutil
import socket
import unittest

import host_servers
import quipdex_run
from expected_output import log_entry, position_number

CLIENTS = 200
SAYING_FILE, SAYINGS = host_servers.numbered_sayings(1000)
INETD = shutil.which("inetd") or "/usr/sbin/inetd"


def fetch(port):
    """What the service sends on one connection, up to its close."""
    with socket.create_connection(("127.0.0.1", port), timeout=30) as connection:
        received = b""
        while chunk := connection.recv(4096):
            received += chunk
    return received


class QotdUnderInetdTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if not os.access(INETD, os.X_OK):
            raise unittest.SkipTest("inetd is not installed (Debian: openbsd-inetd)")
        try:
            user = pwd.getpwuid(os.geteuid()).pw_name
        except KeyError:
            raise unittest.SkipTest("inetd runs its services as a user by name, and uid %d has "
                                    "none" % os.geteuid())
        scratch = host_servers.scratch_directory(cls)
        cls.serving = scratch / "serving"
        cls.failing = scratch / "failing"
        for directory in (cls.serving, cls.failing):
            directory.mkdir()
        (cls.serving / "Q.TXT").write_bytes(SAYING_FILE)
        program = quipdex_run.program_file(scratch)
        cls.port, cls.failing_port = host_servers.free_port(), host_servers.free_port()
        # One service per port: the request of the one has its saying file, the other's not.
        lines = ["127.0.0.1:%d stream tcp nowait.1000 %s %s env QUIPDEX=%s %s %s %s\n"
                 % (port, user, shutil.which("env"), program, host_servers.EXAMPLES / "qotd",
                    directory, sayings)
                 for port, directory, sayings in ((cls.port, cls.serving, "Q.TXT"),
                                                  (cls.failing_port, cls.failing, "NONE.TXT"))]
        if any(len(line.split()) != 11 for line in lines):
            raise unittest.SkipTest("inetd.conf cannot hold a path with a blank in it: %s"
                                    % lines)
        configuration = scratch / "inetd.conf"
        configuration.write_text("".join(lines))
        command = [INETD, "-i", "-q", "256", str(configuration)]
        if os.geteuid() == 0:
            command = ["unshare", "-m", "--propagation", "private", "sh", "-c",
                       'mount -t tmpfs -o size=1m,mode=0755 tmpfs /run && exec "$@"', "sh",
                       *command]
        cls.inetd = host_servers.Server("inetd", command, [cls.port, cls.failing_port],
                                        scratch)
        cls.addClassCleanup(cls.inetd.stop)

    def test_clients_at_once_get_consecutive_sayings_each_once(self):
        replies, took = host_servers.at_once(CLIENTS, lambda i: fetch(self.port))
        print("%d clients at once: %d replies in %.2f s" % (CLIENTS, len(replies), took))
        host_servers.assert_consecutive(self, host_servers.saying_numbers(replies), CLIENTS)
        self.assertEqual(sorted(p.name for p in self.serving.iterdir()),
                         ["Q.TXT", "QUIPDEX.LIN"])
        self.assertEqual(position_number((self.serving / "QUIPDEX.LIN").read_bytes()),
                         CLIENTS + 1)

    def test_failing_request_sends_nothing_and_is_logged(self):
        self.assertEqual(fetch(self.failing_port), b"")
        self.assertEqual(sorted(p.name for p in self.failing.iterdir()), ["ERROR.LOG"])
        self.assertEqual((self.failing / "ERROR.LOG").read_bytes(), log_entry(53, "NONE.TXT"))


if __name__ == "__main__":
    quipdex_run.main()
