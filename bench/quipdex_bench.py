#!/usr/bin/env python3
"""Whole-process benchmark of quipdex beside peer tools doing the same job on the same file.

Run it through bench/run.sh, which builds the program and the two helpers (timing, peak memory). Every figure
comes from runs whose output was checked: each timed quipdex run is preceded by a prepare step
that compares the previous run's reply with the expected line and resets QUIPDEX.LIN, so a run
that delivered the wrong line stops the benchmark.
"""

import argparse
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

# The start case's row of the binary as the linker wrote it, beside its copy.
AS_BUILT = "quipdex as built"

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

    def checked_run(self):
        (self.cwd / ERROR_LOG).unlink(missing_ok=True)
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


def check_peer(cwd, argv, expected):
    done = subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          start_new_session=True, env=peer_env())
    if done.returncode != 0 or done.stdout != expected:
        raise BenchError(f"{shell_words(argv)} in {cwd}: exit {done.returncode}, output "
                         f"{short(done.stdout)}, expected {short(expected)}")


def peer_env():
    env = dict(os.environ)
    env["LC_ALL"] = "C"
    return env


# ----------------------------------------------------------------------------------------------
# Timing


def copied_for_timing(built):
    """The binary under test, written anew in pieces of 1 MiB: the page cache then holds it
    as it holds the C library that /bin/true and the other peers load (see README.md). The
    binary as the linker wrote it is timed beside it in the start case."""
    copy = DATA / "tools" / "quipdex"
    copy.parent.mkdir(parents=True, exist_ok=True)
    copy.unlink(missing_ok=True)
    with open(built, "rb") as source, open(copy, "wb") as target:
        while chunk := source.read(1 << 20):
            target.write(chunk)
    copy.chmod(0o755)
    return copy


def interleaved(timer, group, cwd, entries, warmup, runs):
    """entries: (name, argv, prepare shell text). The commands take turns, round after round
    (bench/interleave.cpp). Returns one result dict per entry, in order."""
    cmd = [timer, str(warmup), str(runs)]
    for name, argv, prepare in entries:
        cmd += [name, prepare, str(len(argv)), *argv]
    log(f"timing {group}: {runs} rounds of {len(entries)} commands after {warmup} warm-up "
        f"rounds ...")
    # A session of its own: the timed children have no controlling terminal.
    done = subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          start_new_session=True, env=peer_env())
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
    parser.add_argument("--peak-rss", required=True, help="the peak_rss helper")
    parser.add_argument("--interleave", required=True, help="the interleave timing helper")
    parser.add_argument("--quick", action="store_true", help="few runs, for a smoke check")
    parser.add_argument("--skip-memory", action="store_true", help="no 1 GB file, no memory")
    parser.add_argument("--skip-instructions", action="store_true", help="no callgrind")
    args = parser.parse_args()

    built = str(pathlib.Path(args.binary).resolve())
    binary = str(copied_for_timing(built))
    helper = str(pathlib.Path(args.peak_rss).resolve())
    timer = str(pathlib.Path(args.interleave).resolve())
    for tool in ("valgrind", "sed", "awk", "wc"):
        if not shutil.which(tool):
            raise BenchError(f"{tool} is not installed")

    before = machine_facts()
    files = make_data(not args.skip_memory)
    big, shrt, start = files["big"], files["short"], files["start"]
    big_dir, short_dir, start_dir, mem_dir = (DATA / d for d in ("big", "short", "start", "memory"))

    long_runs, long_warmup = (5, 1) if args.quick else (30, 3)
    start_runs, start_warmup = (50, 5) if args.quick else (500, 30)

    groups = []

    def file_group(group, title, cwd, name, meta, line, next_position):
        job = Delivery(binary, cwd, name, group, str(line), meta["last"] if line == meta["lines"]
                       else meta["kept"][line], next_position)
        job.checked_run()
        expected = job.expected_reply
        peers = [
            ("wc -l", ["wc", "-l", name], f"{meta['lines']} {name}\n".encode()),
            (f"sed -n '{line}{{p;q}}'", ["sed", "-n", f"{line}{{p;q}}", name], expected),
            (f"awk 'NR=={line}{{print;exit}}'", ["awk", f"NR=={line}{{print;exit}}", name],
             expected),
        ]
        for _, argv, want in peers:
            check_peer(cwd, argv, want)
        entries = [("quipdex", job.argv, job.prepare())]
        entries += [(label, argv, job.peer_prepare()) for label, argv, _ in peers]
        rows = interleaved(timer, group, cwd, entries, long_warmup, long_runs)
        job.check(f"{group} after timing")
        groups.append({"group": group, "title": title, "reference": "wc -l", "rows": rows,
                       "bytes": meta["size"]})

    file_group("big-1000000", "big, line 1,000,000 (the last)", big_dir, "BIG.TXT", big,
               1_000_000, "1")
    file_group("big-500000", "big, line 500,000", big_dir, "BIG.TXT", big, 500_000, "500001")
    file_group("short-last", "short, line 10,000,001 (the last)", short_dir, "SHORT.TXT", shrt,
               10_000_001, "1")

    job = Delivery(binary, start_dir, "START.TXT", "start", "2", start["kept"][2], "3")
    job.checked_run()
    check_peer(start_dir, ["/bin/true"], b"")
    check_peer(start_dir, ["sed", "-n", "2{p;q}", "START.TXT"], job.expected_reply)
    as_built = [built, *job.argv[1:]]
    rows = interleaved(timer, "start", start_dir, [
        ("quipdex", job.argv, job.prepare()),
        (AS_BUILT, as_built, job.prepare()),
        ("/bin/true", ["/bin/true"], job.peer_prepare()),
        ("sed -n '2{p;q}'", ["sed", "-n", "2{p;q}", "START.TXT"], job.peer_prepare()),
    ], start_warmup, start_runs)
    job.check("start after timing")
    groups.append({"group": "start", "title": "start, 5-line saying file, line 2",
                   "reference": "/bin/true", "rows": rows, "bytes": None,
                   "note": f"{AS_BUILT}: the same binary as the linker wrote it, which the page "
                           "cache holds in small pieces; the target is the copy's"})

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
    report(built, before, after, groups, instructions, memory)
    (DATA / "results.json").write_text(json.dumps(
        {"machine": before, "groups": groups, "instructions": instructions, "memory": memory},
        indent=1))
    return 0


def report(binary, before, after, groups, instructions, memory):
    out = []
    w = out.append
    w("")
    w("Quipdex benchmark")
    w(f"  binary      {binary}, timed as a copy in bench/data/tools/ (see README.md)")
    w(f"  machine     nproc {before['nproc']} (of {before['cpu_count']} cores), "
      f"{before.get('cpu', '?')}, Linux {before['kernel']}")
    w(f"  load avg    {before['load'][0]:.2f} before, {after['load'][0]:.2f} after "
      f"(1-minute; high or changing load means noisy figures)")
    w(f"  tools       {tool_version(['sed', '--version'])}; awk = {tool_version(['awk', '-W', 'version'])}; "
      f"{tool_version(['wc', '--version'])}; LC_ALL=C for the peers")
    w("  runs        whole processes (no shell) under bench/interleave, taking turns in an")
    w("              order shuffled each round, each after its own prepare step; quipdex's")
    w("              checks the previous run's B1.OUT and QUIPDEX.LIN, then resets")
    w("              QUIPDEX.LIN to the position under test.")
    w("              All children run in a new session: no controlling terminal, so no cursor")
    w("              query; stdin and stdout are /dev/null.")
    w("")
    hdr = f"  {'command':34} {'median':>10} {'mean ± σ':>20} {'min':>10} {'runs':>5} {'ratio':>7}"
    for g in groups:
        w(f"{g['title']}" + (f"  ({g['bytes']:,} bytes)" if g["bytes"] else ""))
        w(hdr)
        ref = next(r for r in g["rows"] if r["name"] == g["reference"])["median"]
        for r in g["rows"]:
            noisy = "  noisy" if r["mean"] and r["stddev"] / r["mean"] > 0.10 else ""
            spread = f"{fmt_time(r['mean'])} ± {fmt_time(r['stddev'])}"
            w(f"  {r['name']:34} {fmt_time(r['median']):>10} {spread:>20} "
              f"{fmt_time(r['min']):>10} {r['runs']:>5} {r['median'] / ref:>7.2f}{noisy}")
        w(f"  (ratio = median / median of {g['reference']}; all times in "
          f"bench/data/times-{g['group']}.txt)")
        if "note" in g:
            w(f"  ({g['note']})")
        w("")

    def ratio(group):
        found = next(g for g in groups if g["group"] == group)
        get = {r["name"]: r["median"] for r in found["rows"]}
        return get["quipdex"] / get[found["reference"]]

    if instructions:
        b = instructions["bytes"]
        w(f"instructions (callgrind, user space), big line 1,000,000, {b:,} bytes scanned")
        for name in ("quipdex", "wc -l"):
            n = instructions[name]
            w(f"  {name:34} {n:>15,} instructions  {n / b:6.3f} per byte")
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

    w("targets (ratios of medians from this run)")
    rows = []
    r = ratio("big-1000000")
    rows.append(("big line 1,000,000: quipdex / wc -l", f"{r:.2f}", "<= 1.5", r <= 1.5))
    r = ratio("short-last")
    rows.append(("short last line: quipdex / wc -l", f"{r:.2f}", "<= 1.5", r <= 1.5))
    r = ratio("start")
    rows.append(("start: quipdex / true", f"{r:.2f}", "<= 1.0", r <= 1.0))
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
        w(f"  {label:40} {value:>10}   target {target:11} {verdict(ok)}")
    w("")
    print("\n".join(out), flush=True)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BenchError as e:
        print(f"benchmark failed: {e}", file=sys.stderr)
        sys.exit(1)
