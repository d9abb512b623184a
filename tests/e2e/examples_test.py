"""The example scripts: rotation.sh shows the rotation of the shipped saying file and checks
its argument; host.sh prints only the reply on its standard output and keeps the program's
failure reports apart, on its standard error; qotd sends the reply alone and nothing when the
request fails; saying.cgi answers with the saying as text/plain, or with status 503 and no
saying. Each of them runs the program that QUIPDEX names, else the clone's build, else the
one beside the tarball's examples folder, else quipdex on PATH. The servers that run qotd
and saying.cgi are the hosts suite's."""

import os
import pathlib
import re
import shutil
import subprocess
import tempfile

import quipdex_run
from expected_output import TRAP_TEXTS, log_entry

SOURCE = pathlib.Path(os.environ.get("QUIPDEX_SOURCE")
                      or pathlib.Path(__file__).parents[2]).resolve()
EXAMPLES = SOURCE / "examples"
SAYINGS = (EXAMPLES / "SAYINGS.TXT").read_bytes().decode("latin-1").split("\r\n")[:-1]


def run_script(name, args, cwd, env=None, text=True):
    """Runs an example script on the program under test; (status, stdout, stderr), as text
    or as bytes."""
    with tempfile.TemporaryDirectory(prefix="quipdex-program-") as directory:
        done = subprocess.run([str(EXAMPLES / name), *args], cwd=cwd, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=30, start_new_session=True,
                              env={**os.environ, "QUIPDEX": quipdex_run.program_file(directory),
                                   **(env or {})})
    if not text:
        return done.returncode, done.stdout, done.stderr
    return done.returncode, done.stdout.decode("latin-1"), done.stderr.decode("latin-1")


def trapped_report(number):
    """The trap's report as host.sh passes it on: one line, without CR and bell."""
    return f"Quipdex Execution Error # {number}  {TRAP_TEXTS[number].decode()}\n"


class RotationScriptTest(quipdex_run.QuipdexTestCase):

    def test_prints_each_run_of_the_rotation(self):
        for args, runs in (([], 8), (["3"], 3), (["08"], 8)):
            with self.subTest(args=args):
                status, out, err = run_script("rotation.sh", args, self.work.path)
                expected = "".join(
                    f"run {i}: {SAYINGS[(i - 1) % len(SAYINGS)]}   "
                    f"(QUIPDEX.LIN now holds {i % len(SAYINGS) + 1})\n"
                    for i in range(1, runs + 1))
                self.assertEqual((status, out, err), (0, expected, ""))
                # The runs happen in a scratch directory of their own.
                self.assertEqual(self.work.names(), [])

    def test_refuses_anything_but_one_whole_number_from_one(self):
        for args in (["abc"], [""], ["0"], ["-1"], ["3x"], ["1", "2"]):
            with self.subTest(args=args):
                status, out, err = run_script("rotation.sh", args, self.work.path)
                self.assertEqual((status, out), (2, ""))
                self.assertRegex(err, r"^usage: \S*rotation\.sh \[RUNS\]")
                self.assertEqual(self.work.names(), [])


class HostScriptTest(quipdex_run.QuipdexTestCase):

    def setUp(self):
        super().setUp()
        self.work.write("Q.TXT", b"A\r\nB\r\n")

    def test_prints_the_reply_and_takes_its_file(self):
        # (arguments, saying printed).
        # In a directory of the recipient name the last part alone is in capitals.
        self.work.path.joinpath("sub").mkdir()
        cases = [
            (["N1", "Q.TXT"], "A\n"),
            (["n1", "q.txt"], "B\n"),
            (["", "Q.TXT"], "A\n"),
            (["sub/n1", "Q.TXT"], "B\n"),
            (["sub\\n1", "Q.TXT"], "A\n"),
            (["c:sub/n1", "Q.TXT"], "B\n"),
        ]
        for args, saying in cases:
            with self.subTest(args=args):
                self.assertEqual(run_script("host.sh", args, self.work.path), (0, saying, ""))
                self.assertEqual(self.work.names(), ["Q.TXT", "QUIPDEX.LIN", "sub"])
                self.assertEqual(list((self.work.path / "sub").iterdir()), [])

    def test_failure_report_goes_to_standard_error_and_no_reply_is_printed(self):
        untrapped = re.escape("Bad file name in line No line number in module QUIPDEX  at "
                              "address ") + r"[0-9A-F]{4}:[0-9A-F]{4}\n"
        # (arguments, what standard error must hold, the files left: never a reply).
        cases = [
            (["N1", "NONE.TXT"], re.escape(trapped_report(53)), ["ERROR.LOG", "Q.TXT"]),
            # Trapped at the reply write, after the position moved on: the wildcard is an
            # ordinary character to the deletion of the old reply, but no reply file can be
            # made under that name.
            (["A?C", "Q.TXT"], re.escape(trapped_report(64)),
             ["ERROR.LOG", "Q.TXT", "QUIPDEX.LIN"]),
            (["A*C", "Q.TXT"], re.escape(trapped_report(64)),
             ["ERROR.LOG", "Q.TXT", "QUIPDEX.LIN"]),
            # Nine characters: refused before the trap, with status 255.
            (["ABCDEFGHI", "Q.TXT"], untrapped, ["Q.TXT"]),
        ]
        for args, report, left in cases:
            with self.subTest(args=args):
                work = self.workdir()
                work.write("Q.TXT", b"A\r\nB\r\n")
                status, out, err = run_script("host.sh", args, work.path)
                self.assertEqual((status, out), (1, ""))
                self.assertRegex(err, "^" + report + "$")
                self.assertEqual(work.names(), left)

    def test_wrong_number_of_arguments_gives_its_usage(self):
        for args in ([], ["N1"], ["N1", "Q.TXT", "more"]):
            with self.subTest(args=args):
                status, out, err = run_script("host.sh", args, self.work.path)
                self.assertEqual((status, out), (2, ""))
                self.assertRegex(err, r"^usage: \S*host\.sh RECIPIENT SAYING-FILE\n$")
                self.assertEqual(self.work.names(), ["Q.TXT"])


class QotdScriptTest(quipdex_run.QuipdexTestCase):

    def test_sends_the_reply_alone_and_nothing_when_the_request_fails(self):
        # (arguments, bytes sent, status, names left).
        cases = [
            (["{dir}", "Q.TXT"], b"A\r\n", 0, ["Q.TXT", "QUIPDEX.LIN"]),
            (["{dir}", "q.txt"], b"A\r\n", 0, ["Q.TXT", "QUIPDEX.LIN"]),
            (["{dir}", "NONE.TXT"], b"", 1, ["ERROR.LOG", "Q.TXT"]),
            (["{dir}/none", "Q.TXT"], b"", 1, ["Q.TXT"]),
            (["{dir}"], b"", 1, ["Q.TXT"]),
        ]
        for args, sent, status, left in cases:
            with self.subTest(args=args):
                work = self.workdir({"Q.TXT": b"A\r\nB\r\n"})
                args = [a.format(dir=work.path) for a in args]
                # Its complaints go to the system log, and to standard error only on a
                # terminal: under inetd standard error is the connection.
                self.assertEqual(run_script("qotd", args, self.work.path, text=False),
                                 (status, sent, b""))
                self.assertEqual(work.names(), left)
        self.assertEqual(self.work.names(), [])

    def test_failure_is_logged_with_the_program_report(self):
        work = self.workdir({"Q.TXT": b"A\r\n"})
        run_script("qotd", [str(work.path), "NONE.TXT"], self.work.path)
        self.assertEqual(work.read("ERROR.LOG"), log_entry(53, "NONE.TXT"))


class SayingPageScriptTest(quipdex_run.QuipdexTestCase):

    def test_answers_with_the_saying_or_with_503_and_no_saying(self):
        ok = b"Content-Type: text/plain\nCache-Control: no-store\n\n"
        unavailable = (b"Status: 503 Service Unavailable\nContent-Type: text/plain\n"
                       b"Cache-Control: no-store\n\nNo saying can be delivered now.\n")
        # (the environment, the response, what standard error must hold, names left).
        cases = [
            ({"QUIPDEX_SAYINGS": "Q.TXT"}, ok + b"A\r\n", b"", ["Q.TXT", "QUIPDEX.LIN"]),
            ({"QUIPDEX_SAYINGS": "NONE.TXT"}, unavailable,
             b"saying.cgi: in {dir}: Quipdex Execution Error # 53  File NOT found\n",
             ["ERROR.LOG", "Q.TXT"]),
            ({"QUIPDEX_SAYINGS": "Q.TXT", "QUIPDEX_DIR": "{dir}/none"}, unavailable,
             b"saying.cgi: no directory {dir}/none\n", ["Q.TXT"]),
            ({"QUIPDEX_SAYINGS": ""}, unavailable, b"saying.cgi: QUIPDEX_DIR and ", ["Q.TXT"]),
        ]
        for env, response, said, left in cases:
            with self.subTest(env=env):
                work = self.workdir({"Q.TXT": b"A\r\nB\r\n"})
                env = {"QUIPDEX_DIR": str(work.path), **env}
                env = {k: v.format(dir=work.path) for k, v in env.items()}
                status, out, err = run_script("saying.cgi", [], self.work.path, env, text=False)
                self.assertEqual((status, out), (0, response))
                self.assertTrue(err.startswith(said.replace(b"{dir}", bytes(work.path))), err)
                self.assertEqual(work.names(), left)


class ProgramLookupTest(quipdex_run.QuipdexTestCase):
    """Each script in a tree of its own, with programs in the places it may look, each of
    which notes that it ran before it runs the program under test."""

    # (arguments, what standard output starts with; without a program: the status, the
    # start of standard output, what standard error holds).
    SCRIPTS = {
        "host.sh": (["N1", "Q.TXT"], "A\n", (1, "", "no quipdex")),
        "rotation.sh": (["1"], "run 1: ", (1, "", "no quipdex")),
        # Under inetd its standard error is the connection: the complaint goes to the log.
        "qotd": (["{work}", "Q.TXT"], "A\r\n", (1, "", "")),
        "saying.cgi": ([], "Content-Type: text/plain\n",
                       (0, "Status: 503 ", "no quipdex")),
    }
    # (the places that hold a program, the one that must run; None: none is found).
    CASES = [
        (("variable", "build", "beside", "path"), "variable"),
        (("build", "beside", "path"), "build"),
        (("beside", "path"), "beside"),
        (("path",), "path"),
        ((), None),
    ]

    def setUp(self):
        super().setUp()
        # The tools the scripts use, and no quipdex that an installed package may have put
        # on the system's PATH.
        self.tools = self.workdir()
        for tool in ("dirname", "mktemp", "tr", "sed", "cat", "rm", "cp", "logger"):
            found = shutil.which(tool)
            if found:
                (self.tools.path / tool).symlink_to(found)

    def place(self, tree, where, directory):
        """A program at `directory` that notes `where` in the tree's RAN file."""
        directory.mkdir(parents=True, exist_ok=True)
        program = directory / "quipdex"
        real = quipdex_run.program_file(tree)
        program.write_text(f'#!/bin/sh\necho {where} >> "{tree}/RAN"\nexec "{real}" "$@"\n')
        program.chmod(0o755)
        return program

    def test_each_script_runs_the_first_program_it_finds(self):
        for script, (args, output, without) in self.SCRIPTS.items():
            for places, expected in self.CASES:
                with self.subTest(script=script, places=places):
                    tree = self.workdir().path
                    (tree / "examples").mkdir()
                    for name in (script, "program.sh", "SAYINGS.TXT"):
                        shutil.copy2(EXAMPLES / name, tree / "examples" / name)
                    work = self.workdir({"Q.TXT": b"A\r\n"})
                    env = {"PATH": str(self.tools.path), "QUIPDEX_DIR": str(work.path),
                           "QUIPDEX_SAYINGS": "Q.TXT"}
                    directories = {"build": tree / "build", "beside": tree,
                                   "path": tree / "bin", "variable": tree / "elsewhere"}
                    programs = {where: self.place(tree, where, directories[where])
                                for where in places}
                    if "path" in places:
                        env["PATH"] += ":" + str(directories["path"])
                    env["QUIPDEX"] = str(programs.get("variable", ""))
                    done = subprocess.run(
                        [str(tree / "examples" / script),
                         *(a.format(work=work.path) for a in args)],
                        cwd=work.path, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                        timeout=30, start_new_session=True)
                    ran = (tree / "RAN").read_text().split() if (tree / "RAN").exists() else []
                    self.assertEqual(ran, [expected] if expected else [])
                    out, err = done.stdout.decode("latin-1"), done.stderr.decode("latin-1")
                    if expected:
                        self.assertEqual((done.returncode, out[:len(output)], err),
                                         (0, output, ""))
                    else:
                        status, start, said = without
                        self.assertEqual((done.returncode, out[:len(start)]), (status, start))
                        self.assertIn(said, err)
                        self.assertEqual(bool(said), bool(err), err)


if __name__ == "__main__":
    quipdex_run.main()
