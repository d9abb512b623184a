"""Names with bytes above 127: bytes in the OEM code page, meaning the characters they meant on
the PC. The file on disk carries the character (in UTF-8 on the Linux side of wine), the
command line and the error log carry the OEM byte, and upper and lower case of such letters
are the file system's own. A working directory whose name has a character that the code page
lacks cannot be named in it: every run there ends before its trap, as on a drive that does
not exist."""

import quipdex_run
from expected_output import log_entry, trapped_stdout, untrapped_pattern
from quipdex_run import host_name

SAYINGS = b"A\r\nB\r\n"


class OemNamesTest(quipdex_run.QuipdexTestCase):

    def setUp(self):
        super().setUp()
        self.assertEqual(quipdex_run.oem_codec(), "cp437", "the tests' names are in code page 437")
        self.path = self.work.path

    def put(self, name, data):
        (self.path / host_name(name).decode()).write_bytes(data)

    def get(self, name):
        path = self.path / host_name(name).decode()
        return path.read_bytes() if path.exists() else None

    def test_saying_file_and_reply_with_oem_letters(self):
        # 81h is u with diaeresis, 9Ah its capital, E1h sharp s, 84h a with diaeresis.
        self.assertEqual(host_name(b"\x81\x9a\xe1\x84"), "\u00fc\u00dc\u00df\u00e4".encode())
        self.put(b"S\x81SS.TXT", SAYINGS)
        result = self.work.run([b"@GR\xe1E", b"*S\x81SS.TXT"])
        self.assertEqual((result.status, result.stdout), (0, b""))
        self.assertEqual(self.get(b"GR\xe1E.OUT"), b"A\r\n")
        self.assertEqual(sorted(self.work.names()),
                         sorted(["GR\u00dfE.OUT", "QUIPDEX.LIN", "S\u00fcSS.TXT"]))

    def test_case_of_oem_letters_is_the_file_systems(self):
        # A file stored with the small letter is found by the capital: the program leaves
        # bytes above 127 alone, and the file system matches them ignoring case.
        self.put(b"\x84.TXT", SAYINGS)
        self.put(b"\x81.OUT", b"stale\r\n")
        result = self.work.run([b"@\x9a", b"*\x8e.TXT"])  # 8Eh is the capital of 84h
        self.assertEqual((result.status, result.stdout), (0, b""))
        self.assertIsNone(self.get(b"\x81.OUT"))
        self.assertEqual(self.get(b"\x9a.OUT"), b"A\r\n")

    def test_the_log_names_the_file_in_oem_bytes(self):
        result = self.work.run([b"@N1", b"*\x81BER.TXT"])
        self.assertEqual((result.status, result.stdout), (0, trapped_stdout(53)))
        self.assertEqual(self.work.read("ERROR.LOG"), log_entry(53, b"\x81BER.TXT"))

    def test_a_working_directory_outside_the_code_page(self):
        # A euro sign, Japanese and Cyrillic letters: none of them is in code page 437.
        folders = ("\u20acuro", "\u65e5\u672c",
                   "\u0414\u043e\u043a\u0443\u043c\u0435\u043d\u0442\u044b")
        for folder in folders:
            for args in (["@N1", "*Q.TXT"], ["@N1", "*"], ["@N1"], []):
                with self.subTest(folder=folder, args=args):
                    work = self.workdir()
                    inside = work.path / folder
                    inside.mkdir()
                    before = {"Q.TXT": SAYINGS, "N1.OUT": b"old\r\n", "LO.OUT": b"old\r\n"}
                    for name, data in before.items():
                        (inside / name).write_bytes(data)
                    result = quipdex_run.run(args, cwd=inside)
                    self.assertEqual(result.status, 255)
                    self.assertIsNotNone(
                        untrapped_pattern("Device unavailable").fullmatch(result.stdout),
                        result.stdout)
                    self.assertEqual({p.name: p.read_bytes() for p in inside.iterdir()}, before)


if __name__ == "__main__":
    quipdex_run.main()
