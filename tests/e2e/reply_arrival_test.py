"""What a host that watches the directory (inotify) sees of the reply: it arrives under its
name complete, as one new entry (IN_CREATE or IN_MOVED_TO), and is never written under that
name (no IN_MODIFY). The Linux program is not even closed after writing under that name (no
IN_CLOSE_WRITE): the close belongs to the file before it had a name. The Windows program
under wine closes its new file after renaming it into place, so there a close after writing
follows the arrival."""

import ctypes
import os
import struct

import quipdex_run
from expected_output import NOT_UNDERSTOOD

IN_MODIFY = 0x2
IN_CLOSE_WRITE = 0x8
IN_MOVED_TO = 0x80
IN_CREATE = 0x100
IN_ALL_EVENTS = 0xFFF
EVENT_HEAD = struct.Struct("iIII")  # watch, mask, cookie, length of the name


class Watch:
    """An inotify watch on one directory; events() gives (name, mask) of all events so far."""

    def __init__(self, directory):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if self.libc.inotify_add_watch(self.fd, os.fsencode(directory), IN_ALL_EVENTS) < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch")

    def events(self):
        found = []
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return found
            at = 0
            while at < len(data):
                _, mask, _, length = EVENT_HEAD.unpack_from(data, at)
                at += EVENT_HEAD.size
                found.append((data[at:at + length].rstrip(b"\0").decode("latin-1"), mask))
                at += length

    def close(self):
        os.close(self.fd)


class ReplyArrivalTest(quipdex_run.QuipdexTestCase):

    def test_the_reply_arrives_whole_as_one_new_entry(self):
        # (case, files before the run, arguments, the reply's contents afterwards).
        cases = [
            ("first reply", {}, ["@N1", "*Q.TXT"], b"A\r\n"),
            ("an old reply replaced", {"N1.OUT": b"old\r\n"}, ["@N1", "*Q.TXT"], b"A\r\n"),
            ("the not-understood reply", {}, ["@N1 *"], NOT_UNDERSTOOD),
        ]
        for case, files, args, reply in cases:
            with self.subTest(case):
                work = self.workdir({"Q.TXT": b"A\r\nB\r\n", **files})
                watch = Watch(work.path)
                self.addCleanup(watch.close)
                self.assertEqual(work.run(args).status, 0)
                self.assertEqual(work.read("N1.OUT"), reply)
                masks = [mask for name, mask in watch.events() if name == "N1.OUT"]
                arrivals = [m for m in masks if m & (IN_CREATE | IN_MOVED_TO)]
                self.assertEqual(len(arrivals), 1, [hex(m) for m in masks])
                written = IN_MODIFY if quipdex_run.WINDOWS else IN_MODIFY | IN_CLOSE_WRITE
                self.assertFalse([m for m in masks if m & written], [hex(m) for m in masks])


if __name__ == "__main__":
    quipdex_run.main()
