#!/usr/bin/env python3
"""Whole-process benchmark of quipdex beside peer tools doing the same job on the same file.

Run it through bench/run.sh, which builds the program and the two helpers (timing, peak memory). Every figure
comes from runs whose output was checked: each timed quipdex run is preceded by a prepare step
that compares the previous run's reply with the expected line and resets QUIPDEX.LIN, so a run
that delivered the wrong line stops the benchmark.
"""

import argparse
import ctypes
import difflib
import itertools
import json
import os
import pathlib
import platform
import random
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
DATA = HERE / "data"

# Bump when the generated files change, so that old ones are made again.
DATA_FORMAT = 1

# Bytes 32 to 126: a random byte modulo 95, so a line never holds CR, LF, NUL or 1Ah.
PRINTABLE = bytes(32 + b % 95 for b in range(256))
LINE_LENGTHS = range(40, 61)

REPLY = "B1.OUT"
POSITION = "QUIPDEX.LIN"
ERROR_LOG = "ERROR.LOG"

# The start case's reference: the least that the job with quipdex's guarantees takes, from
# bench/start_floor.c.
FLOOR = "start floor"
# The row of a second build timed beside the first (--against).
AGAINST = "quipdex (against)"

START_SAYINGS = [
    b"Look before you leap.",
    b"A stitch in time saves nine.",
    b"Still waters run deep.",
    b"The early bird catches the worm.",
    b"Many hands make light work.",
]


class BenchError(Exception):
    pass


def log(text):
    print(text, file=sys.stderr, flush=True)


# ----------------------------------------------------------------------------------------------
# Data files


def random_chunks(rng, *, lines=None, min_bytes=None, chunk=250_000):
    """Yields lists of random printable lines until `lines` lines or `min_bytes` bytes."""
    made = 0
    size = 0
    while True:
        n = chunk if lines is None else min(chunk, lines - made)
        if n <= 0 or (min_bytes is not None and size >= min_bytes):
            return
        lengths = rng.choices(LINE_LENGTHS, k=n)
        raw = rng.randbytes(sum(lengths)).translate(PRINTABLE)
        ends = list(itertools.accumulate(lengths))
        part = [raw[s:e] for s, e in zip(itertools.chain((0,), ends), ends)]
        if min_bytes is not None:
            # Stop at the first line that brings the file to min_bytes.
            for i, length in enumerate(lengths):
                size += length + 2
                if size >= min_bytes:
                    part = part[:i + 1]
                    break
        made += len(part)
        yield part


def write_random_file(path, seed, *, lines=None, min_bytes=None, keep=()):
    rng = random.Random(seed)
    kept = {}
    count = 0
    last = b""
    with open(path, "wb") as out:
        for part in random_chunks(rng, lines=lines, min_bytes=min_bytes):
            for n in keep:
                if count < n <= count + len(part):
                    kept[n] = part[n - count - 1]
            count += len(part)
            last = part[-1]
            out.write(b"\r\n".join(part) + b"\r\n")
    return count, kept, last


def write_short_file(path, lines):
    block = b"A\r\n" * 1_000_000
    with open(path, "wb") as out:
        for _ in range(lines // 1_000_000):
            out.write(block)
        out.write(b"A\r\n" * (lines % 1_000_000))
    return lines, {}, b"A"


def write_start_file(path):
    path.write_bytes(b"".join(s + b"\r\n" for s in START_SAYINGS))
    return len(START_SAYINGS), {2: START_SAYINGS[1]}, START_SAYINGS[-1]


def ensure_file(path, make, describe):
    """Makes the file unless a complete one from an earlier run is there; returns its facts."""
    meta_path = path.with_name(path.name + ".meta.json")
    try:
        meta = json.loads(meta_path.read_text())
        if meta["format"] == DATA_FORMAT and path.stat().st_size == meta["size"]:
            meta["kept"] = {int(k): v.encode("latin-1") for k, v in meta["kept"].items()}
            meta["last"] = meta["last"].encode("latin-1")
            return meta
    except (OSError, ValueError, KeyError):
        pass
    path.parent.mkdir(parents=True, exist_ok=True)
    log(f"making {path.relative_to(HERE)} ({describe}) ...")
    began = time.monotonic()
    partial = path.with_name(path.name + ".partial")
    count, kept, last = make(partial)
    os.replace(partial, path)
    meta = {"format": DATA_FORMAT, "size": path.stat().st_size, "lines": count,
            "kept": {str(k): v.decode("latin-1") for k, v in kept.items()},
            "last": last.decode("latin-1")}
    meta_path.write_text(json.dumps(meta))
    log(f"  {meta['size']:,} bytes, {count:,} lines in {time.monotonic() - began:.0f} s")
    meta["kept"] = kept
    meta["last"] = last
    return meta


def make_data(with_memory):
    files = {}
    files["big"] = ensure_file(
        DATA / "big" / "BIG.TXT",
        lambda p: write_random_file(p, 1, lines=1_000_000, keep=(500_000, 1_000_000)),
        "1,000,000 random lines")
    files["short"] = ensure_file(DATA / "short" / "SHORT.TXT",
                                 lambda p: write_short_file(p, 10_000_001),
                                 "10,000,001 lines of A")
    files["start"] = ensure_file(DATA / "start" / "START.TXT", write_start_file,
                                 "5 sayings")
    if not with_memory:
        return files
    files["mem1m"] = ensure_file(DATA / "memory" / "MEM1M.TXT",
                                 lambda p: write_random_file(p, 2, min_bytes=1_000_000),
                                 "1 MB of random lines")
    files["mem1g"] = ensure_file(DATA / "memory" / "MEM1G.TXT",
                                 lambda p: write_random_file(p, 3, min_bytes=1_000_000_000),
                                 "1 GB of random lines, made once and kept")
    big = DATA / "memory" / "MEM1G.TXT"
    allocated = big.stat().st_blocks * 512
    if allocated < big.stat().st_size:
        raise BenchError(f"{big} is sparse ({allocated:,} bytes allocated); delete it")
    return files


# ----------------------------------------------------------------------------------------------
# Checked runs


class Delivery:
    """One quipdex job: deliver the line at `position` of `saying` in directory `cwd`."""

    def __init__(self, binary, cwd, saying, tag, position, expected_line, next_position):
        self.cwd = cwd
        self.tag = tag
        self.argv = [binary, f"@B1 *{saying}"]
        self.want = f"want-{tag}.out"
        self.pos = f"pos-{tag}.lin"
        self.next = f"next-{tag}.lin"
        self.expected_reply = expected_line + b"\r\n"
        self.expected_next = next_position.encode() + b"\r\n"
        (cwd / self.want).write_bytes(self.expected_reply)
        (cwd / self.pos).write_bytes(position.encode() + b"\r\n")
        (cwd / self.next).write_bytes(self.expected_next)

    def reset(self):
        shutil.copyfile(self.cwd / self.pos, self.cwd / POSITION)

    def prepare(self):
        """The per-run prepare command: check the previous run's reply and next position,
        then reset the position. A run that did not happen fails the second check, since the
        position under test always differs from the next one."""
        return (f"cmp -s {REPLY} {self.want} && cmp -s {POSITION} {self.next} && "
                f"cp {self.pos} {POSITION}")

    def peer_prepare(self):
        """The same processes doing the same work, changing nothing a peer reads."""
        return (f"cmp -s {self.want} {self.want} && cmp -s {self.next} {self.next} && "
                f"cp {self.pos} scratch.lin")

    def check(self, what):
        reply = (self.cwd / REPLY).read_bytes() if (self.cwd / REPLY).exists() else None
        if reply != self.expected_reply:
            raise BenchError(f"{what}: {REPLY} holds {short(reply)}, expected "
                             f"{short(self.expected_reply)}")
        stored = (self.cwd / POSITION).read_bytes()
        if stored != self.expected_next:
            raise BenchError(f"{what}: {POSITION} holds {stored!r}, expected "
                             f"{self.expected_next!r}")
        if (self.cwd / ERROR_LOG).exists():
            raise BenchError(f"{what}: an {ERROR_LOG} appeared in {self.cwd}")

    def checked_run(self, previous_reply=False):
        """One run, checked. Without previous_reply there is no old reply to delete; the
        start floor, which does only the timed runs' job, needs one."""
        (self.cwd / ERROR_LOG).unlink(missing_ok=True)
        if previous_reply:
            (self.cwd / REPLY).write_bytes(self.expected_reply)
        else:
            (self.cwd / REPLY).unlink(missing_ok=True)
        self.reset()
        done = subprocess.run(self.argv, cwd=self.cwd, stdin=subprocess.DEVNULL,
                              capture_output=True, start_new_session=True)
        if done.returncode != 0 or done.stdout or done.stderr:
            raise BenchError(f"{self.tag}: quipdex exited {done.returncode}, stdout "
                             f"{short(done.stdout)}, stderr {short(done.stderr)}")
        self.check(f"{self.tag} check run")


def short(data):
    if data is None:
        return "nothing (no file)"
    return repr(data if len(data) <= 80 else data[:77] + b"...")


def shell_words(argv):
    return " ".join(shlex.quote(str(a)) for a in argv)


def check_peer(cwd, argv, expected, env):
    done = subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          start_new_session=True, env=env)
    if done.returncode != 0 or done.stdout != expected:
        raise BenchError(f"{shell_words(argv)} in {cwd}: exit {done.returncode}, output "
                         f"{short(done.stdout)}, expected {short(expected)}")


def peer_env():
    env = dict(os.environ)
    env["LC_ALL"] = "C"
    return env


# ----------------------------------------------------------------------------------------------
# Timing


# Every program of a group is timed as a file read back from disk: written, synced, its pages
# dropped from the page cache, then run once. See README.md for why.

_libc = ctypes.CDLL(None, use_errno=True)
_libc.mmap.restype = ctypes.c_void_p
_libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int,
                       ctypes.c_int, ctypes.c_long]
_libc.munmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
_libc.mincore.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_char_p]
PAGE = os.sysconf("SC_PAGE_SIZE")


def resident_pages(path):
    """How many of the file's pages the page cache holds (mincore over a mapping of it)."""
    size = path.stat().st_size
    pages = (size + PAGE - 1) // PAGE
    if pages == 0:
        return 0, 0
    with open(path, "rb") as f:
        address = _libc.mmap(None, size, 1, 1, f.fileno(), 0)  # PROT_READ, MAP_SHARED
        if address in (None, ctypes.c_void_p(-1).value):
            raise BenchError(f"mmap of {path}: {os.strerror(ctypes.get_errno())}")
        try:
            vector = ctypes.create_string_buffer(pages)
            if _libc.mincore(address, size, vector) != 0:
                raise BenchError(f"mincore of {path}: {os.strerror(ctypes.get_errno())}")
            return sum(b & 1 for b in vector.raw), pages
        finally:
            _libc.munmap(address, size)


def read_back_copy(source, copy):
    """Writes `source` anew at `copy`, syncs it and drops its pages; its next run reads it
    back from disk. Returns the pages still held after the drop (0 unless the drop failed)."""
    copy.parent.mkdir(parents=True, exist_ok=True)
    partial = copy.with_name(copy.name + ".partial")
    shutil.copyfile(source, partial)
    partial.chmod(0o755)
    os.replace(partial, copy)
    with open(copy, "rb+") as f:
        os.fsync(f.fileno())
        os.posix_fadvise(f.fileno(), 0, 0, os.POSIX_FADV_DONTNEED)
    held, pages = resident_pages(copy)
    return {"file": str(copy.relative_to(HERE)), "pages": pages, "held after drop": held}


class Programs:
    """The copies every timed run uses, in bench/data/tools/: the binaries under test, the
    start floor, the peers and the shared libraries the peers load (found by ldd; the peers
    run with LD_LIBRARY_PATH pointing at the copies). The dynamic loader cannot be swapped
    for a copy without changing how a peer starts, so it stays the system's."""

    def __init__(self, binary, against, floor, peers):
        self.bin = DATA / "tools" / "bin"
        self.lib = DATA / "tools" / "lib"
        self.sources = {"quipdex": pathlib.Path(binary), FLOOR: pathlib.Path(floor)}
        if against:
            self.sources[AGAINST] = pathlib.Path(against)
        self.copies = {"quipdex": self.bin / "quipdex", FLOOR: self.bin / "start_floor",
                       AGAINST: self.bin / "quipdex-against"}
        self.libraries = {}
        for peer in peers:
            found = shutil.which(peer)
            if not found:
                raise BenchError(f"{peer} is not installed")
            real = pathlib.Path(found).resolve()
            self.sources[peer] = real
            self.copies[peer] = self.bin / real.name
            self.libraries.update(self.shared_libraries(real))

    @staticmethod
    def shared_libraries(program):
        """{name the loader looks for: the file it finds} of the program's libraries."""
        done = subprocess.run(["ldd", str(program)], capture_output=True, text=True)
        found = {}
        for line in done.stdout.splitlines():
            m = re.match(r"\s*(\S+) => (/\S+)", line)
            if m:
                found[m.group(1)] = pathlib.Path(m.group(2)).resolve()
        return found

    def path(self, name):
        return str(self.copies[name])

    def env(self):
        env = peer_env()
        env["LD_LIBRARY_PATH"] = str(self.lib)
        return env

    def read_back(self, names):
        """Puts the named programs (and, for any peer, the libraries) into the read-back
        state; the caller runs each once afterwards. Returns what was done, for the report."""
        state = [read_back_copy(self.sources[n], self.copies[n]) for n in names]
        if any(n not in ("quipdex", FLOOR, AGAINST) for n in names):
            state += [read_back_copy(lib, self.lib / name)
                      for name, lib in sorted(self.libraries.items())]
        return state


def interleaved(timer, group, cwd, entries, warmup, runs, env):
    """entries: (name, argv, prepare shell text). The commands take turns, round after round
    (bench/interleave.cpp). Returns one result dict per entry, in order."""
    cmd = [timer, str(warmup), str(runs)]
    for name, argv, prepare in entries:
        cmd += [name, prepare, str(len(argv)), *argv]
    log(f"timing {group}: {runs} rounds of {len(entries)} commands after {warmup} warm-up "
        f"rounds ...")
    # A session of its own: the timed children have no controlling terminal.
    done = subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          start_new_session=True, env=env)
    (DATA / f"times-{group}.txt").write_bytes(done.stdout + done.stderr)
    if done.returncode != 0:
        raise BenchError(f"timing failed for {group} (a wrong reply stops the prepare step): "
                         + done.stderr.decode(errors="replace").strip())
    times = {}
    for line in done.stdout.decode().splitlines():
        name, _, values = line.partition("\t")
        times[name] = [float(v) for v in values.split()]
    rows = []
    for name, _, _ in entries:
        t = times[name]
        rows.append({"name": name, "median": statistics.median(t), "mean": statistics.mean(t),
                     "stddev": statistics.stdev(t) if len(t) > 1 else 0.0, "min": min(t),
                     "max": max(t), "runs": len(t)})
    return rows


# ----------------------------------------------------------------------------------------------
# The start floor's system calls against quipdex's


def traced_calls(job, argv, env):
    """The system calls of one start-case run under strace -f, from the state a timed run
    meets (the previous reply there, the position reset), normalised to what is stable from
    one program and one run to the next."""
    (job.cwd / REPLY).write_bytes(job.expected_reply)
    job.reset()
    trace = DATA / "tools" / "trace.txt"
    done = subprocess.run(["strace", "-f", "-qq", "-o", str(trace), *argv], cwd=job.cwd,
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, start_new_session=True, env=env)
    if done.returncode != 0:
        raise BenchError(f"strace of {shell_words(argv)}: exit {done.returncode}: "
                         + done.stderr.decode(errors="replace").strip())
    job.check(f"strace run of {argv[0]}")
    calls = []
    for line in trace.read_text(errors="replace").splitlines()[1:]:  # after its execve
        line = re.sub(r"^\d+ +", "", line)
        line = re.sub(r"0x[0-9a-f]+", "0x?", line)
        line = re.sub(r"\s+= ", " = ", line)
        # What differs by process, by program size or by chance: pids, the program's own
        # path, random bytes, the size of the program's read-only-after-start part, the
        # temporary names (from the random source).
        line = re.sub(r"^(set_tid_address|getpid|gettid)\((.*)\) = \d+", r"\1(\2) = PID", line)
        line = re.sub(r'^readlink\("/proc/self/exe", ".*', 'readlink("/proc/self/exe", ...)',
                      line)
        line = re.sub(r'^getrandom\(".*?",', "getrandom(...,", line)
        line = re.sub(r"^mprotect\(0x\?, \d+,", "mprotect(0x?, SIZE,", line)
        line = re.sub(r"\.QDX[0-9A-F]{16}\.TMP", ".QDX????????????????.TMP", line)
        calls.append(line)
    return calls


def compare_calls(job, quipdex, floor, env, key):
    """Both programs' system calls in the start case, for information: the counts, the
    difference per call name, and the whole difference written to
    bench/data/calls-diff-KEY.txt (the floor's lines as -, quipdex's as +). The floor is
    written from what the job must do, not from quipdex's calls, so they differ by what
    quipdex does beyond that."""
    ours = traced_calls(job, quipdex, env)
    theirs = traced_calls(job, floor, env)
    diff = list(difflib.unified_diff(theirs, ours, "start floor", "quipdex", lineterm="", n=1))
    (DATA / f"calls-diff-{key}.txt").write_text("\n".join(diff) + "\n")

    def tally(calls):
        counted = {}
        for call in calls:
            name = call.split("(", 1)[0]
            counted[name] = counted.get(name, 0) + 1
        return counted

    mine, floors = tally(ours), tally(theirs)
    more = {name: mine.get(name, 0) - floors.get(name, 0) for name in set(mine) | set(floors)}
    return {"quipdex": len(ours), "floor": len(theirs),
            "per call": {n: d for n, d in sorted(more.items()) if d != 0}}


# ----------------------------------------------------------------------------------------------
# File systems, and runs as a host makes them


def load_now():
    return os.getloadavg()[0]


def file_system(path):
    """The type of the file system that holds `path`, as mount names it."""
    done = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", str(path)],
                          capture_output=True, text=True)
    if done.returncode == 0 and done.stdout.strip():
        return done.stdout.split()[0]
    done = subprocess.run(["stat", "-f", "-c", "%T", str(path)], capture_output=True, text=True)
    return done.stdout.strip() or "?"


class Tmpfs:
    """A directory on a tmpfs for the start case: the one given (--tmpfs); else, as root, a
    tmpfs mounted at bench/data/tmpfs for the run and unmounted after it; else the system's
    shared-memory directory where that is a tmpfs."""

    def __init__(self, given):
        self.mounted = None
        self.made = None
        if given:
            base = pathlib.Path(given).resolve()
            self.described = f"tmpfs, {base} (given)"
        elif os.geteuid() == 0:
            base = DATA / "tmpfs"
            base.mkdir(parents=True, exist_ok=True)
            if file_system(base) != "tmpfs" or not os.path.ismount(base):
                subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64m,mode=0755",
                                "quipdex-bench", str(base)], check=True)
            self.mounted = base
            self.described = "tmpfs, mounted at bench/data/tmpfs for the run"
        else:
            base = pathlib.Path("/dev/shm")
            self.described = f"tmpfs, {base}"
        if file_system(base) != "tmpfs":
            raise BenchError(f"{base} is no tmpfs (give one with --tmpfs)")
        self.directory = base if self.mounted else base / f"quipdex-bench-{os.getpid()}"
        if not self.mounted:
            self.directory.mkdir()
            self.made = self.directory

    def close(self):
        if self.made:
            shutil.rmtree(self.made, ignore_errors=True)
        if self.mounted:
            subprocess.run(["umount", str(self.mounted)], check=False)


def run_hosts(hosts, cwd, argv):
    """One run of bench/hosts in a session without a terminal: its printed figures."""
    done = subprocess.run([hosts, *argv], cwd=cwd, stdin=subprocess.DEVNULL,
                          capture_output=True, start_new_session=True)
    words = done.stdout.split()
    if done.returncode not in (0, 1) or not words:
        raise BenchError(f"hosts {shell_words(argv)}: exit {done.returncode}: "
                         + done.stderr.decode(errors="replace").strip())
    return [float(words[0])] + [int(w) for w in words[1:]]


def paired(times, name, reference):
    """The ratio of each round's time to the reference's in the same round, and of the
    medians."""
    each = [t / r for t, r in zip(times[name], times[reference])]
    return statistics.median(times[name]) / statistics.median(times[reference]), each


def by_turns(names, rounds, seed, timed_run):
    """The programs take turns: one run of each per round, in an order shuffled each round,
    after one round that is not timed. `timed_run(name)` prepares, runs and checks one, and
    gives its seconds. The times of each program, round by round, and when the timing began."""
    times = {name: [] for name in names}
    order = list(names)
    rng = random.Random(seed)
    load_before = load_now()
    for round_number in range(rounds + 1):
        rng.shuffle(order)
        for name in order:
            seconds = timed_run(name)
            if round_number:
                times[name].append(seconds)
    return times, load_before


def turn_figures(times, load_before):
    """What a group by turns reports beside its times: quipdex's ratio to the floor (of the
    medians and round by round), the same for the build timed against it, and the load."""
    figures = {"times": times, "load": [load_before, load_now()]}
    figures["ratio"], figures["ratios"] = paired(times, "quipdex", FLOOR)
    if AGAINST in times:
        figures["against ratio"], figures["against ratios"] = paired(times, AGAINST, FLOOR)
    return figures


def check_directory(what, cwd, stored, expected):
    """The end of a group's run: the position as expected and no ERROR.LOG."""
    if stored != expected or (cwd / ERROR_LOG).exists():
        raise BenchError(f"{what}: {POSITION} holds {stored!r} (expected {expected!r}), "
                         f"{ERROR_LOG}: {(cwd / ERROR_LOG).exists()}")


def host_loop(hosts, programs, names, cwd, rounds, runs):
    """One process (bench/hosts) starts `runs` deliveries one after another, as a host does,
    and reads each reply; the programs take turns, one loop each per round in an order
    shuffled each round, after one round that is not timed. Every reply is checked, and the
    position at the end."""
    cwd.mkdir(parents=True, exist_ok=True)
    write_start_file(cwd / "START.TXT")
    end_position = f"{runs % len(START_SAYINGS) + 1}\r\n".encode()

    def timed_run(name):
        (cwd / ERROR_LOG).unlink(missing_ok=True)
        (cwd / POSITION).write_bytes(b"1\r\n")
        (cwd / REPLY).write_bytes(b"the reply of a run before\r\n")
        seconds, failed, wrong = run_hosts(hosts, cwd, [
            "loop", str(runs), REPLY, "START.TXT", programs.path(name), "@B1 *START.TXT"])
        what = f"host loop of {name}: {failed} runs failed, {wrong} replies wrong"
        if failed or wrong:
            raise BenchError(what)
        check_directory(what, cwd, (cwd / POSITION).read_bytes(), end_position)
        return seconds

    log(f"timing the host's loop: {rounds} rounds of {runs} deliveries per program ...")
    times, load_before = by_turns(names, rounds, 20270104, timed_run)
    return {"runs": runs, "rounds": rounds, **turn_figures(times, load_before)}


def workers_group(hosts, programs, names, cwd, count, requests, rounds):
    """`count` workers (bench/hosts) serve `requests` requests at once, each to a recipient of
    its own whose stale reply is there (so that every request is the start case), from a
    saying file of `requests` sayings with QUIPDEX.LIN at 1: every saying must be delivered
    exactly once and the position must end at 1. The programs take turns, after one round
    that is not timed."""
    sayings = [b"Saying %05d of the rotation." % k for k in range(1, requests + 1)]
    text = b"".join(line + b"\r\n" for line in sayings)
    index = {line + b"\r\n": k for k, line in enumerate(sayings)}

    def timed_run(name):
        shutil.rmtree(cwd, ignore_errors=True)
        cwd.mkdir(parents=True)
        (cwd / "SAYINGS.TXT").write_bytes(text)
        (cwd / POSITION).write_bytes(b"1\r\n")
        for k in range(1, requests + 1):
            (cwd / f"R{k}.OUT").write_bytes(b"stale\r\n")
        seconds, failed = run_hosts(hosts, cwd, ["workers", str(count), str(requests),
                                                 "SAYINGS.TXT", programs.path(name)])
        delivered = [0] * requests
        others = 0
        for k in range(1, requests + 1):
            reply = cwd / f"R{k}.OUT"
            got = index.get(reply.read_bytes() if reply.exists() else None)
            if got is None:
                others += 1
            else:
                delivered[got] += 1
        repeated = sum(n - 1 for n in delivered if n > 1)
        skipped = delivered.count(0)
        what = (f"{count} workers, {name}: {repeated} sayings repeated, {skipped} skipped, "
                f"{failed} runs failed, {others} replies no saying")
        if repeated or skipped or failed or others:
            raise BenchError(what)
        check_directory(what, cwd, (cwd / POSITION).read_bytes(), b"1\r\n")
        return seconds

    log(f"timing {count} workers: {rounds} rounds of {requests} requests per program ...")
    times, load_before = by_turns(names, rounds, count, timed_run)
    return {"workers": count, "requests": requests, "rounds": rounds,
            "per second": {n: [requests / t for t in ts] for n, ts in times.items()},
            **turn_figures(times, load_before)}


# ----------------------------------------------------------------------------------------------
# Instructions and memory


def callgrind_instructions(cwd, argv):
    done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                           *argv], cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          start_new_session=True, env=peer_env())
    found = re.search(rb"Collected\s*:\s*(\d+)", done.stderr)
    if done.returncode != 0 or not found:
        raise BenchError(f"callgrind of {shell_words(argv)}: exit {done.returncode}\n"
                         + done.stderr.decode(errors="replace")[-500:])
    return int(found.group(1))


def peak_rss(helper, cwd, argv):
    done = subprocess.run([helper, *argv], cwd=cwd, stdin=subprocess.DEVNULL,
                          capture_output=True, check=True)
    kib, status = done.stdout.split()
    if int(status) != 0:
        raise BenchError(f"{shell_words(argv)} exited {status.decode()} under peak_rss")
    return int(kib)


# ----------------------------------------------------------------------------------------------
# Report


def fmt_time(seconds):
    ms = seconds * 1000
    if ms >= 100:
        return f"{ms:.0f} ms"
    if ms >= 10:
        return f"{ms:.1f} ms"
    return f"{ms:.2f} ms"


def machine_facts():
    facts = {"nproc": len(os.sched_getaffinity(0)), "cpu_count": os.cpu_count(),
             "kernel": platform.release()}
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                facts["cpu"] = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    facts["load"] = os.getloadavg()
    return facts


def tool_version(argv):
    try:
        done = subprocess.run(argv, capture_output=True, text=True, env=peer_env())
        return (done.stdout or done.stderr).strip().splitlines()[0]
    except (OSError, IndexError):
        return "?"


def verdict(ok):
    return "met" if ok else "MISSED"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True, help="the quipdex binary")
    parser.add_argument("--against", help="a second quipdex build, timed beside the first")
    parser.add_argument("--floor", required=True, help="the start floor (bench/start_floor.c)")
    parser.add_argument("--peak-rss", required=True, help="the peak_rss helper")
    parser.add_argument("--interleave", required=True, help="the interleave timing helper")
    parser.add_argument("--quick", action="store_true", help="few runs, for a smoke check")
    parser.add_argument("--skip-memory", action="store_true", help="no 1 GB file, no memory")
    parser.add_argument("--skip-instructions", action="store_true", help="no callgrind")
    parser.add_argument("--hosts", required=True, help="the hosts helper (bench/hosts.c)")
    parser.add_argument("--tmpfs", help="a tmpfs directory for the start case (default: one "
                        "mounted at bench/data/tmpfs when root, else /dev/shm)")
    args = parser.parse_args()

    built = str(pathlib.Path(args.binary).resolve())
    against = str(pathlib.Path(args.against).resolve()) if args.against else None
    helper = str(pathlib.Path(args.peak_rss).resolve())
    timer = str(pathlib.Path(args.interleave).resolve())
    for tool in ("valgrind", "strace", "ldd"):
        if not shutil.which(tool):
            raise BenchError(f"{tool} is not installed")
    programs = Programs(built, against, args.floor, ("wc", "sed", "awk", "true"))
    env = programs.env()
    binary = programs.path("quipdex")
    ours = ["quipdex"] + ([AGAINST] if against else [])

    before = machine_facts()
    files = make_data(not args.skip_memory)
    big, shrt, start = files["big"], files["short"], files["start"]
    big_dir, short_dir, start_dir, mem_dir = (DATA / d for d in ("big", "short", "start", "memory"))

    long_runs, long_warmup = (5, 1) if args.quick else (30, 3)
    start_runs, start_warmup = (50, 5) if args.quick else (500, 30)
    start_batches = 3

    groups = []
    states = {}

    def deliveries(cwd, saying, tag, position, line, next_position):
        return [(name, Delivery(programs.path(name), cwd, saying, tag, position, line,
                                next_position)) for name in ours]

    def file_group(group, title, cwd, name, meta, line, next_position):
        jobs = deliveries(cwd, name, group, str(line), meta["last"] if line == meta["lines"]
                          else meta["kept"][line], next_position)
        peers = [
            ("wc -l", "wc", ["-l", name], f"{meta['lines']} {name}\n".encode()),
            (f"sed -n '{line}{{p;q}}'", "sed", ["-n", f"{line}{{p;q}}", name],
             jobs[0][1].expected_reply),
            (f"awk 'NR=={line}{{print;exit}}'", "awk", [f"NR=={line}{{print;exit}}", name],
             jobs[0][1].expected_reply),
        ]
        states[group] = programs.read_back(ours + [p for _, p, _, _ in peers])
        for _, job in jobs:
            job.checked_run()  # also the run that reads the copy back
        for _, program, argv, want in peers:
            check_peer(cwd, [programs.path(program), *argv], want, env)
        entries = [(n, job.argv, job.prepare()) for n, job in jobs]
        entries += [(label, [programs.path(program), *argv], jobs[0][1].peer_prepare())
                    for label, program, argv, _ in peers]
        load_before = load_now()
        rows = interleaved(timer, group, cwd, entries, long_warmup, long_runs, env)
        for _, job in jobs:
            job.check(f"{group} after timing")
        groups.append({"group": group, "title": title, "reference": "wc -l", "rows": rows,
                       "bytes": meta["size"], "load": [load_before, load_now()]})

    file_group("big-1000000", "big, line 1,000,000 (the last)", big_dir, "BIG.TXT", big,
               1_000_000, "1")
    file_group("big-500000", "big, line 500,000", big_dir, "BIG.TXT", big, 500_000, "500001")
    file_group("short-last", "short, line 10,000,001 (the last)", short_dir, "SHORT.TXT", shrt,
               10_000_001, "1")

    def start_groups(key, label, cwd):
        """The start case in `cwd`, three runs of start_runs rounds; its summary."""
        jobs = deliveries(cwd, "START.TXT", "start", "2", start["kept"][2], "3")
        job = jobs[0][1]
        floor = Delivery(programs.path(FLOOR), cwd, "START.TXT", "start", "2",
                         start["kept"][2], "3")
        where = file_system(cwd)
        calls = None
        made = []
        for batch in range(1, start_batches + 1):
            group = f"start-{key}-{batch}"
            states[group] = programs.read_back(ours + [FLOOR, "true", "sed"])
            if batch == 1:
                calls = compare_calls(job, job.argv, floor.argv, env, key)
            for _, j in jobs:
                j.checked_run()
            floor.checked_run(previous_reply=True)
            check_peer(cwd, [programs.path("true")], b"", env)
            check_peer(cwd, [programs.path("sed"), "-n", "2{p;q}", "START.TXT"],
                       job.expected_reply, env)
            entries = [(n, j.argv, j.prepare()) for n, j in jobs]
            entries += [
                (FLOOR, floor.argv, floor.prepare()),
                ("/bin/true", [programs.path("true")], job.peer_prepare()),
                ("sed -n '2{p;q}'", [programs.path("sed"), "-n", "2{p;q}", "START.TXT"],
                 job.peer_prepare()),
            ]
            load_before = load_now()
            rows = interleaved(timer, group, cwd, entries, start_warmup, start_runs, env)
            job.check(f"{group} after timing")
            groups.append({"group": group,
                           "title": f"start on {where} ({label}), 5-line saying file, line 2 "
                                    f"(run {batch} of {start_batches})",
                           "reference": FLOOR, "rows": rows, "bytes": None,
                           "load": [load_before, load_now()]})
            made.append(groups[-1])
        summary = {"key": key, "label": label, "file system": where, "calls": calls,
                   "ratios": [ratio_in(g, "quipdex") for g in made],
                   "true ratios": [ratio_in(g, "quipdex", "/bin/true") for g in made],
                   "loads": [g["load"] for g in made]}
        if against:
            summary["against ratios"] = [ratio_in(g, AGAINST) for g in made]
            summary["against / quipdex"] = [ratio_in(g, AGAINST, "quipdex") for g in made]
        return summary

    start_summaries = [start_groups("data", "the data directory", start_dir)]
    tmpfs = Tmpfs(args.tmpfs)
    try:
        tmpfs_start = tmpfs.directory / "start"
        tmpfs_start.mkdir(exist_ok=True)
        write_start_file(tmpfs_start / "START.TXT")
        start_summaries.append(start_groups("tmpfs", tmpfs.described, tmpfs_start))
    finally:
        tmpfs.close()

    hosts = str(pathlib.Path(args.hosts).resolve())
    loop_rounds, loop_runs = (2, 100) if args.quick else (9, 1000)
    states["loop"] = programs.read_back(ours + [FLOOR])
    loop = host_loop(hosts, programs, ours + [FLOOR], DATA / "loop", loop_rounds, loop_runs)
    worker_counts = (1, 8, 15)
    worker_requests, worker_rounds = (300, 1) if args.quick else (1500, 5)
    workers = []
    for count in worker_counts:
        states[f"workers-{count}"] = programs.read_back(ours + [FLOOR])
        workers.append(workers_group(hosts, programs, ours + [FLOOR], DATA / "workers", count,
                                     worker_requests, worker_rounds))

    instructions = None
    if not args.skip_instructions:
        log("counting instructions with callgrind on big ...")
        job = Delivery(binary, big_dir, "BIG.TXT", "instructions", "1000000",
                       big["kept"][1_000_000], "1")
        job.reset()
        quip_ir = callgrind_instructions(big_dir, job.argv)
        job.check("callgrind run")
        wc_ir = callgrind_instructions(big_dir, ["wc", "-l", "BIG.TXT"])
        instructions = {"quipdex": quip_ir, "wc -l": wc_ir, "bytes": big["size"]}
        log("counting instructions with callgrind on one start-case run of each ...")
        for name in ours + [FLOOR]:
            job = Delivery(programs.path(name), start_dir, "START.TXT", "start", "2",
                           start["kept"][2], "3")
            (start_dir / REPLY).write_bytes(job.expected_reply)
            job.reset()
            instructions[f"start {name}"] = callgrind_instructions(start_dir, job.argv)
            job.check(f"callgrind start run of {name}")

    memory = None
    if not args.skip_memory:
        log("measuring peak resident memory ...")
        # The peak of one file can move between runs by up to 128 KiB, on either file: enough
        # runs keep the median on the common value.
        mem_runs = 3 if args.quick else 15
        memory = {}
        for key, name, meta in (("1 MB", "MEM1M.TXT", files["mem1m"]),
                                ("1 GB", "MEM1G.TXT", files["mem1g"])):
            job = Delivery(binary, mem_dir, name, key.replace(" ", ""), "1E+09", meta["last"], "1")
            job.checked_run()  # also brings the file into the page cache
            samples = []
            for i in range(mem_runs):
                job.reset()
                samples.append(peak_rss(helper, mem_dir, job.argv))
                job.check(f"memory {key} run {i + 1}")
            memory[key] = {"samples": samples, "bytes": meta["size"], "lines": meta["lines"]}
        memory["floor quipdex"] = {"samples": [peak_rss(helper, mem_dir, [binary])]}
        memory["floor /bin/true"] = {"samples": [peak_rss(helper, mem_dir, ["/bin/true"])]}

    after = machine_facts()
    report(built, against, before, after, groups, start_summaries, loop, workers, states,
           instructions, memory)
    (DATA / "results.json").write_text(json.dumps(
        {"machine": before, "binary": built, "against": against, "page cache": states,
         "groups": groups, "start": start_summaries, "host loop": loop, "workers": workers,
         "instructions": instructions, "memory": memory}, indent=1))
    return 0


def ratio_in(group, name, reference=None):
    get = {r["name"]: r["median"] for r in group["rows"]}
    return get[name] / get[reference or group["reference"]]


def load_text(load):
    return f"load {load[0]:.2f}-{load[1]:.2f}" if load[0] <= load[1] else \
        f"load {load[1]:.2f}-{load[0]:.2f}"


def report(binary, against, before, after, groups, starts, loop, workers, states,
           instructions, memory):
    out = []
    w = out.append
    w("")
    w("Quipdex benchmark")
    w(f"  binary      {binary}")
    if against:
        w(f"  against     {against}, timed beside it as '{AGAINST}'")
    w(f"  machine     nproc {before['nproc']} (of {before['cpu_count']} cores), "
      f"{before.get('cpu', '?')}, Linux {before['kernel']}")
    w(f"  load avg    {before['load'][0]:.2f} before, {after['load'][0]:.2f} after "
      f"(1-minute; each figure shows the load at its start and end)")
    w(f"  tools       {tool_version(['sed', '--version'])}; awk = {tool_version(['awk', '-W', 'version'])}; "
      f"{tool_version(['wc', '--version'])}; LC_ALL=C for the peers")
    w("  runs        whole processes (no shell) under bench/interleave, taking turns in an")
    w("              order shuffled each round, each after its own prepare step; quipdex's")
    w("              checks the previous run's B1.OUT and QUIPDEX.LIN, then resets")
    w("              QUIPDEX.LIN to the position under test.")
    w("              All children run in a new session: no controlling terminal, so no cursor")
    w("              query; stdin and stdout are /dev/null.")
    held = sum(f["held after drop"] for g in states.values() for f in g)
    files = sorted({f["file"] for g in states.values() for f in g})
    w("  page cache  every program timed, and the libraries the peers load, as a copy in")
    w("              bench/data/tools/ read back from disk: written, synced, its pages dropped")
    w("              (POSIX_FADV_DONTNEED), then run once; before each group. Pages still")
    w(f"              held after the drops: {held} (0 means the drops took). The dynamic")
    w("              loader of the peers is the system's own. Files:")
    line = "               "
    for f in files:
        name = f.removeprefix("data/tools/")
        if len(line) + len(name) > 94:
            w(line)
            line = "               "
        line += " " + name
    w(line)
    w("")
    hdr = f"  {'command':34} {'median':>10} {'mean ± σ':>20} {'min':>10} {'runs':>5} {'ratio':>7}"
    for g in groups:
        w(f"{g['title']}" + (f"  ({g['bytes']:,} bytes)" if g["bytes"] else "")
          + f"  [{load_text(g['load'])}]")
        w(hdr)
        ref = next(r for r in g["rows"] if r["name"] == g["reference"])["median"]
        for r in g["rows"]:
            noisy = "  noisy" if r["mean"] and r["stddev"] / r["mean"] > 0.10 else ""
            spread = f"{fmt_time(r['mean'])} ± {fmt_time(r['stddev'])}"
            w(f"  {r['name']:34} {fmt_time(r['median']):>10} {spread:>20} "
              f"{fmt_time(r['min']):>10} {r['runs']:>5} {r['median'] / ref:>7.2f}{noisy}")
        w(f"  (ratio = median / median of {g['reference']}; all times in "
          f"bench/data/times-{g['group']}.txt)")
        w("")
    for start in starts:
        calls = start["calls"]
        w(f"system calls of the start case on {start['file system']} after execve (strace, "
          f"for information): quipdex {calls['quipdex']}, start floor {calls['floor']}")
        w("  quipdex's more (+) or fewer (-): "
          + ", ".join(f"{name} {n:+d}" for name, n in calls["per call"].items()))
        w(f"  (both lists: bench/data/calls-diff-{start['key']}.txt)")
    w("")

    def ratio(group):
        return ratio_in(next(g for g in groups if g["group"] == group), "quipdex")

    if instructions:
        b = instructions["bytes"]
        w(f"instructions (callgrind, user space), big line 1,000,000, {b:,} bytes scanned")
        for name in ("quipdex", "wc -l"):
            n = instructions[name]
            w(f"  {name:34} {n:>15,} instructions  {n / b:6.3f} per byte")
        w("instructions (callgrind, user space), one start-case run")
        for key, n in instructions.items():
            if key.startswith("start "):
                w(f"  {key.removeprefix('start '):34} {n:>15,} instructions")
        w("")
    if memory:
        w("peak resident memory (ru_maxrss via wait4 in bench/peak_rss, last line delivered)")
        for key in ("1 MB", "1 GB"):
            m = memory[key]
            w(f"  {key + ' saying file':20} {m['bytes']:>15,} bytes {m['lines']:>12,} lines  "
              f"{statistics.median(m['samples']):>7,.0f} KiB median  "
              f"(runs: {', '.join(str(s) for s in m['samples'])})")
        w(f"  {'quipdex, no work':20} {memory['floor quipdex']['samples'][0]:>7,} KiB "
          f"(empty command line: start-up floor)")
        w(f"  {'/bin/true':20} {memory['floor /bin/true']['samples'][0]:>7,} KiB")
        w("")

    def spread(values):
        return (", ".join(f"{v:.3f}" for v in values)
                + f"  (spread {min(values):.3f}-{max(values):.3f})")

    for start in starts:
        loads = "; ".join(load_text(x) for x in start["loads"])
        w(f"start on {start['file system']} ({start['label']}) [{loads}]")
        w("  quipdex against the start floor, one figure per run: " + spread(start["ratios"]))
        w("  quipdex against /bin/true (context, no target):    " + spread(start["true ratios"]))
        if against:
            w(f"  {AGAINST} against the start floor:       " + spread(start["against ratios"]))
            w(f"  {AGAINST} / quipdex:                     "
              + spread(start["against / quipdex"]))
    if against:
        for g in groups:
            if not g["group"].startswith("start-"):
                w(f"{g['group']}, {AGAINST} / quipdex: {ratio_in(g, AGAINST, 'quipdex'):.3f}")
    w("")
    w(f"a host's loop: one process starts {loop['runs']:,} deliveries one after another and "
      f"reads each reply, {loop['rounds']} rounds by turns [{load_text(loop['load'])}]")
    for name, times in loop["times"].items():
        w(f"  {name:20} median {statistics.median(times):7.3f} s  "
          f"({statistics.median(times) / loop['runs'] * 1e6:6.0f} us a delivery; "
          f"{min(times):.3f}-{max(times):.3f} s)")
    w(f"  quipdex / start floor: {loop['ratio']:.3f} of the medians; each round "
      + spread(loop["ratios"]))
    if against:
        w(f"  {AGAINST} / start floor: {loop['against ratio']:.3f}; each round "
          + spread(loop["against ratios"]))
    w("")
    w("requests at once: workers serving distinct recipients (each with its stale reply), "
      "a saying file of as many sayings as requests, QUIPDEX.LIN from 1")
    for group in workers:
        w(f"  {group['workers']:2} workers, {group['requests']:,} requests, "
          f"{group['rounds']} rounds by turns [{load_text(group['load'])}]")
        for name, rates in group["per second"].items():
            w(f"    {name:20} {statistics.median(rates):8,.0f} requests/s median  (rounds: "
              + ", ".join(f"{r:,.0f}" for r in rates) + ")")
        w(f"    quipdex / start floor, time: {group['ratio']:.3f} of the medians; each round "
          + spread(group["ratios"]))
        w("    every saying delivered once in every round of every program, the untimed one "
          "too: none repeated, none skipped, no run failed (else the benchmark stops)")
    w("")
    w("targets (ratios of medians from this run)")
    rows = []
    r = ratio("big-1000000")
    rows.append(("big line 1,000,000: quipdex / wc -l", f"{r:.2f}", "<= 1.5", r <= 1.5))
    r = ratio("short-last")
    rows.append(("short last line: quipdex / wc -l", f"{r:.2f}", "<= 1.5", r <= 1.5))
    for start in starts:
        r = statistics.median(start["ratios"])
        rows.append((f"start on {start['file system']}: quipdex / floor, median", f"{r:.3f}",
                     "<= 1.05", r <= 1.05))
    if memory:
        small = statistics.median(memory["1 MB"]["samples"])
        large = statistics.median(memory["1 GB"]["samples"])
        growth = (large - small) / small
        rows.append(("memory: 1 GB vs 1 MB", f"{growth:+.1%}", "within 10%", abs(growth) <= 0.10))
        rows.append(("memory: peak of both", f"{max(small, large) / 1024:.2f} MiB", "< 4 MiB",
                     max(small, large) < 4096))
    if instructions:
        per = instructions["quipdex"] / instructions["bytes"]
        rows.append(("instructions per byte on big", f"{per:.3f}", "<= 1.5", per <= 1.5))
    for label, value, target, ok in rows:
        w(f"  {label:44} {value:>10}   target {target:11} {verdict(ok)}")
    w("")
    print("\n".join(out), flush=True)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BenchError as e:
        print(f"benchmark failed: {e}", file=sys.stderr)
        sys.exit(1)
