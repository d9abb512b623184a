"""The line reader's AVX2 loop runs only where the processor has AVX2, BMI1 and POPCNT. The
x86-64 program, run under qemu-user as processor models that lack some of them, delivers from
long saying files exactly what it delivers natively: the same reply, the same position, the same
report, and no death by an illegal instruction. The files span many read buffers, most of them
plain text, where the AVX2 loop would run on a processor that has it. Skipped where the program
is not this machine's own x86-64 build or qemu-x86_64 is missing."""

import platform
import random
import resource
import shutil
import subprocess

import quipdex_run
from expected_output import trapped_stdout

QEMU = shutil.which("qemu-x86_64")

# (qemu's processor model, what it lacks of the AVX2 loop's needs).
MODELS = (
    ("Nehalem", "no AVX, AVX2 or BMI1"),
    ("SandyBridge", "AVX, but no AVX2 or BMI1"),
    ("Conroe", "no AVX, AVX2, BMI1 or POPCNT"),
)

# The positions that each file is delivered from: its first lines, deep into it, about its
# end, and beyond it (the whole file is read).
POSITIONS = (1, 37, 1500, 2999, 3000, 99999)

# What qemu says of a model's features that it does not emulate, which no run of the
# program writes.
QEMU_WARNING = b"qemu-x86_64: warning: TCG doesn't support requested feature"


def text_line(rng, longest):
    return bytes(rng.choice(b"abcdefghij klmnopqrstuvwxyz.,!?") for _ in
                 range(rng.randrange(longest + 1)))


def crlf_lines(lines):
    return b"".join(line + b"\r\n" for line in lines)


def saying_files():
    """(name, bytes, its lines when it is made of CR LF lines and nothing else, else None)."""
    rng = random.Random(20)
    plain = [text_line(rng, 150) for _ in range(3000)]
    # Lines longer than a read buffer, some longer than several, between short ones.
    long_lines = [text_line(rng, 6000 if i % 3 == 0 else 40) for i in range(3000)]
    # Plain stretches between the bytes that stop a block: NUL, a lone LF, LF LF, a lone CR,
    # LF CR; and an end mark before lines that are never read.
    awkward = b""
    for _ in range(3000):
        awkward += text_line(rng, 300) + rng.choice(
            [b"\r\n"] * 8 + [b"\0", b"\n", b"\n\n", b"\r", b"\n\r", b"\r\r\n"])
    awkward += b"\x1a" + crlf_lines(plain[:50])
    # A line beyond the longest that is read (error 5), after many plain ones.
    too_long = plain[:2000] + [b"x" * 40000] + plain[:1000]
    return (
        ("plain sayings", crlf_lines(plain), plain),
        ("long sayings", crlf_lines(long_lines), long_lines),
        ("awkward bytes", awkward, None),
        ("a line too long", crlf_lines(too_long), too_long),
    )


def delivered(lines, position):
    """Standard output, the reply and the position file after a delivery from `position` of a
    file of these CR LF lines: the last non-empty line up to that line, and the position after
    it, or 1 after the last line; error 5, and the position as it was, where a line read is
    longer than 32,766 bytes."""
    read = min(len(lines), max(1, position))
    if any(len(line) > 32766 for line in lines[:read]):
        return trapped_stdout(5), None, b"%d\r\n" % position
    saying = next((line for line in reversed(lines[:read]) if line), b"")
    after = 1 if read == len(lines) else position + 1
    return b"", saying + b"\r\n", b"%d\r\n" % after


def is_x86_64_elf(path):
    with open(path, "rb") as f:
        header = f.read(20)
    return header[:5] == b"\x7fELF\x02" and header[18:20] == b"\x3e\x00"


def has_sanitizers(path):
    """Whether the program carries a sanitizer's run-time library."""
    with open(path, "rb") as f:
        data = f.read()
    return any(name in data for name in (b"__asan_init", b"__ubsan_handle_", b"__tsan_init"))


def no_core_file():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


class ProcessorModelsTest(quipdex_run.QuipdexTestCase):

    def setUp(self):
        super().setUp()
        if quipdex_run.WINDOWS or quipdex_run.RUNNER:
            self.skipTest("the program runs under a runner of its own, not natively")
        if platform.machine() not in ("x86_64", "AMD64") or not is_x86_64_elf(quipdex_run.BINARY):
            self.skipTest("not an x86-64 program on an x86-64 machine: it has no AVX2 loop")
        if QEMU is None:
            self.skipTest("qemu-x86_64 is not installed (Debian: qemu-user)")
        if has_sanitizers(quipdex_run.BINARY):
            self.skipTest("a program with sanitizers: under qemu their shadow memory takes many "
                          "gigabytes, and a run of a long file minutes")
        known = subprocess.run([QEMU, "-cpu", "help"], capture_output=True, timeout=30).stdout
        self.models = [(m, lacks) for m, lacks in MODELS if f" {m} ".encode() in known]
        if not self.models:
            self.skipTest("qemu-x86_64 knows none of the processor models " +
                          ", ".join(m for m, _ in MODELS))

    def outcome(self, data, position, runner):
        """What one delivery from `position` of the saying file `data` leaves: the status,
        standard output, standard error (but qemu's own warnings) and every file."""
        work = self.workdir({"Q.TXT": data, "QUIPDEX.LIN": b"%d\r\n" % position})
        done = subprocess.run([*runner, quipdex_run.BINARY, "@N1", "*Q.TXT"], cwd=work.path,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
                              start_new_session=True, preexec_fn=no_core_file)
        errors = b"".join(line for line in done.stderr.splitlines(keepends=True)
                          if not line.startswith(QEMU_WARNING))
        files = {name: work.read(name) for name in work.names()}
        files["Q.TXT"] = "unchanged" if files.get("Q.TXT") == data else "changed"
        return done.returncode, done.stdout, errors, files

    def test_models_that_lack_what_the_avx2_loop_needs_deliver_as_natively(self):
        for name, data, lines in saying_files():
            for position in POSITIONS:
                native = self.outcome(data, position, [])
                status, stdout, errors, files = native
                self.assertEqual((status, errors), (0, b""), f"{name}, {position}, natively")
                if lines is not None:
                    self.assertEqual((stdout, files.get("N1.OUT"), files["QUIPDEX.LIN"]),
                                     delivered(lines, position), f"{name}, {position}, natively")
                else:
                    self.assertEqual(stdout, b"", f"{name}, {position}, natively")
                    self.assertIn("N1.OUT", files, f"{name}, {position}, natively")
                for model, lacks in self.models:
                    with self.subTest(name, position=position, model=model):
                        self.assertEqual(self.outcome(data, position, [QEMU, "-cpu", model]),
                                         native, f"under {model}, which has {lacks}")


if __name__ == "__main__":
    quipdex_run.main()
