"""The web page (examples/saying.cgi) under a real lighttpd, started with a configuration of its
own on free ports of 127.0.0.1 and stopped after the tests; no system service is touched.
curl gets the next saying as text/plain on each request; ab, 15 clients at once for 500
requests, gets 500 consecutive sayings, each once, and the directory then holds nothing but
the saying file and QUIPDEX.LIN; a request that fails (its saying file is missing) gets
status 503 and no saying, and leaves its entry in ERROR.LOG.

Each port serves a directory of its own. Skipped, with the reason, where lighttpd is not
installed or cannot start; the cases that need curl or ab skip without them.
"""

import re
import shutil
import subprocess
import unittest

import host_servers
import quipdex_run
from expected_output import log_entry, position_number

CLIENTS = 15
REQUESTS = 500
SAYING_FILE, SAYINGS = host_servers.numbered_sayings(1000)
DIRECTORIES = ("fetched", "loaded", "failing")


def lighttpd_string(text):
    text = str(text)
    if '"' in text or "\\" in text:
        raise unittest.SkipTest("a lighttpd configuration string cannot hold %r here" % text)
    return '"%s"' % text


def curl(url):
    """(status, headers as a dict of lower-case names, body) of one GET."""
    if not shutil.which("curl"):
        raise unittest.SkipTest("curl is not installed")
    done = subprocess.run(["curl", "-s", "-i", "--max-time", "30", url], capture_output=True,
                          timeout=60, check=True)
    head, _, body = done.stdout.partition(b"\r\n\r\n")
    status_line, *fields = head.decode("latin-1").split("\r\n")
    headers = {name.lower(): value.strip()
               for name, value in (field.split(":", 1) for field in fields)}
    return int(status_line.split()[1]), headers, body


def ab_bodies(output):
    """The bodies of the responses that ab -v 4 shows, in the order they came."""
    bodies = []
    for block in output.split(b"LOG: header received:\n")[1:]:
        response = block.split(b"\nLOG: Response code", 1)[0]
        bodies.append(response.partition(b"\r\n\r\n")[2])
    return bodies


class SayingPageUnderLighttpdTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        lighttpd = shutil.which("lighttpd") or shutil.which("lighttpd", path="/usr/sbin")
        if not lighttpd:
            raise unittest.SkipTest("lighttpd is not installed (Debian: lighttpd)")
        scratch = host_servers.scratch_directory(cls)
        program = quipdex_run.program_file(scratch)
        cls.directories, cls.ports = {}, {}
        sockets = []
        for name in DIRECTORIES:
            directory = cls.directories[name] = scratch / name
            directory.mkdir()
            if name != "failing":
                (directory / "Q.TXT").write_bytes(SAYING_FILE)
            port = cls.ports[name] = host_servers.free_port()
            sayings = "NONE.TXT" if name == "failing" else "Q.TXT"
            sockets.append(
                '$SERVER["socket"] == "127.0.0.1:%d" {\n'
                '  setenv.add-environment = ("QUIPDEX" => %s, "QUIPDEX_DIR" => %s,'
                ' "QUIPDEX_SAYINGS" => "%s")\n}\n'
                % (port, lighttpd_string(program), lighttpd_string(directory), sayings))
        cls.error_log = scratch / "error.log"
        # Where lighttpd puts what its CGI programs write on standard error.
        cls.cgi_log = scratch / "cgi.log"
        # The first port is the server's own; the others are sockets of their own.
        configuration = scratch / "lighttpd.conf"
        configuration.write_text(
            'server.document-root = %s\n' % lighttpd_string(host_servers.EXAMPLES) +
            'server.bind = "127.0.0.1"\n'
            'server.port = %d\n' % cls.ports[DIRECTORIES[0]] +
            'server.errorlog = %s\n' % lighttpd_string(cls.error_log) +
            'server.breakagelog = %s\n' % lighttpd_string(cls.cgi_log) +
            'server.modules = ("mod_cgi", "mod_setenv")\n'
            'cgi.assign = (".cgi" => "")\n' +
            "".join(sockets))
        cls.lighttpd = host_servers.Server(
            "lighttpd", [lighttpd, "-D", "-f", str(configuration)], cls.ports.values(),
            scratch)
        cls.addClassCleanup(cls.lighttpd.stop)

    def url(self, name):
        return "http://127.0.0.1:%d/saying.cgi" % self.ports[name]

    def left(self, name):
        return sorted(p.name for p in self.directories[name].iterdir())

    def test_each_request_gets_the_next_saying_as_plain_text(self):
        for saying in SAYINGS[:3]:
            status, headers, body = curl(self.url("fetched"))
            self.assertEqual((status, body), (200, saying + b"\r\n"))
            self.assertEqual(headers.get("content-type"), "text/plain")
            self.assertEqual(headers.get("cache-control"), "no-store")
        self.assertEqual(self.left("fetched"), ["Q.TXT", "QUIPDEX.LIN"])

    def test_clients_at_once_get_consecutive_sayings_each_once(self):
        if not shutil.which("ab"):
            self.skipTest("ab is not installed (Debian: apache2-utils)")
        done = subprocess.run(["ab", "-v", "4", "-n", str(REQUESTS), "-c", str(CLIENTS),
                               "-s", "30", self.url("loaded")], capture_output=True,
                              timeout=240)
        summary = done.stdout.decode("latin-1")
        took = re.search(r"^Time taken for tests: +([\d.]+) seconds", summary, re.MULTILINE)
        print("%d requests, %d clients at once: %s s" % (REQUESTS, CLIENTS,
                                                        took and took[1]))
        self.assertEqual(done.returncode, 0, done.stderr.decode("latin-1"))
        self.assertRegex(summary, r"(?m)^Complete requests: +%d$" % REQUESTS)
        # Every saying has one length, so a failure by length is a broken reply.
        self.assertRegex(summary, r"(?m)^Failed requests: +0$")
        self.assertNotIn("Non-2xx responses", summary)
        host_servers.assert_consecutive(
            self, host_servers.saying_numbers(ab_bodies(done.stdout)), REQUESTS)
        self.assertEqual(self.left("loaded"), ["Q.TXT", "QUIPDEX.LIN"])
        self.assertEqual(position_number((self.directories["loaded"] / "QUIPDEX.LIN")
                                         .read_bytes()), REQUESTS + 1)

    def test_failing_request_gets_503_and_no_saying(self):
        status, headers, body = curl(self.url("failing"))
        self.assertEqual(status, 503)
        self.assertEqual(headers.get("content-type"), "text/plain")
        self.assertNotIn(b"Saying", body)
        self.assertEqual(self.left("failing"), ["ERROR.LOG"])
        self.assertEqual((self.directories["failing"] / "ERROR.LOG").read_bytes(),
                         log_entry(53, "NONE.TXT"))
        # The script's word on it, with the program's report, where the server keeps what its
        # CGI programs say.
        self.assertIn("Quipdex Execution Error # 53  File NOT found",
                      self.cgi_log.read_text(errors="replace"))


if __name__ == "__main__":
    quipdex_run.main()
