#!/usr/bin/env python3
"""Times the Windows program's start under wine beside a trivial mingw program.

    bench/wine_start.py [QUIPDEX.EXE...] [--runs N] [--warmup N]

Without QUIPDEX.EXE it measures build-windows/quipdex.exe (the windows preset); several
builds (before and after a change) are timed in the same rounds. The trivial
program (`int main(void) { return 0; }`, static, built here with the same mingw-w64 compiler
family) and quipdex.exe delivering line 2 of a 5-line saying file (`quipdex @B1 *START.TXT`,
as in the start case of run.sh, with the stale reply of the run before in place) take turns,
in an order shuffled anew each round, after warm-up rounds. All run under one wine server
of a prefix in bench/data/wineprefix that stays up for the whole measurement, so that neither
pays for starting it. Prints the medians, their ratio and the target (<= 1.15).
"""

import argparse
import os
import pathlib
import random
import shutil
import statistics
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
DATA = HERE / "data"
PREFIX = DATA / "wineprefix"
WORK = DATA / "wine-start"
SAYINGS = b"".join(b"saying %d\r\n" % n for n in range(1, 6))
TARGET = 1.15


def wine_env():
    env = dict(os.environ, WINEPREFIX=str(PREFIX), WINEDEBUG="-all")
    return env


def quiet(argv, **kwargs):
    return subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, env=wine_env(), **kwargs)


def trivial_program():
    source = DATA / "tools" / "trivial.c"
    program = DATA / "tools" / "trivial.exe"
    source.parent.mkdir(parents=True, exist_ok=True)
    source.write_text("int main(void) { return 0; }\n")
    subprocess.run(["x86_64-w64-mingw32-gcc", "-O2", "-static", str(source), "-o", str(program)],
                   check=True)
    return program


def timed(cwd, argv):
    start = time.perf_counter()
    done = subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          env=wine_env(), start_new_session=True)
    elapsed = time.perf_counter() - start
    if done.returncode != 0 or done.stdout:
        sys.exit(f"wine_start.py: {argv[1]} ended with {done.returncode}, output "
                 f"{done.stdout[:80]!r}, errors {done.stderr[-200:]!r}")
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binaries", nargs="*",
                        default=[str(HERE.parent / "build-windows" / "quipdex.exe")])
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--warmup", type=int, default=20)
    args = parser.parse_args()
    binaries = [pathlib.Path(b).resolve() for b in args.binaries]
    for binary in binaries:
        if not binary.is_file():
            sys.exit(f"wine_start.py: no {binary} (cmake --build --preset windows first)")

    load_before = os.getloadavg()[0]
    trivial = trivial_program()
    shutil.rmtree(WORK, ignore_errors=True)
    WORK.mkdir(parents=True)
    for n in range(len(binaries)):
        (WORK / str(n)).mkdir()
        (WORK / str(n) / "START.TXT").write_bytes(SAYINGS)
    PREFIX.mkdir(parents=True, exist_ok=True)
    # One server for every run, started before and ended after them.
    quiet(["wineserver", "-k"])
    quiet(["wineserver", "-w"])
    quiet(["wineserver", "-p"], check=True)
    try:
        quiet(["wineboot", "-i"], check=True, timeout=300)
        # Each build in a directory of its own, where its own reply of the round before waits.
        commands = {"trivial": (WORK, ["wine", str(trivial)])}
        for n, binary in enumerate(binaries):
            commands[f"quipdex {n + 1}"] = (WORK / str(n), ["wine", str(binary), "@B1", "*START.TXT"])
        times = {name: [] for name in commands}
        order = list(commands)
        rng = random.Random(1)
        for round_number in range(args.warmup + args.runs):
            rng.shuffle(order)
            for name in order:
                elapsed = timed(*commands[name])
                if round_number >= args.warmup:
                    times[name].append(elapsed)
        for n in range(len(binaries)):
            reply = (WORK / str(n) / "B1.OUT").read_bytes()
            if not reply.startswith(b"saying ") or (WORK / str(n) / "ERROR.LOG").exists():
                sys.exit(f"wine_start.py: quipdex {n + 1} left B1.OUT {reply!r} or an ERROR.LOG")
    finally:
        quiet(["wineserver", "-k"])

    print(f"{args.runs} rounds after {args.warmup} warm-up rounds, one warm wine server; "
          f"load average {load_before:.2f} before, {os.getloadavg()[0]:.2f} after, on "
          f"{os.cpu_count()} processors")
    for n, binary in enumerate(binaries):
        print(f"quipdex {n + 1}: {binary}")
    reference = statistics.median(times["trivial"])
    for name, values in times.items():
        median = statistics.median(values)
        q = statistics.quantiles(values, n=4)
        line = (f"{name:10} median {median * 1000:7.2f} ms   quartiles "
                f"{q[0] * 1000:.2f}-{q[2] * 1000:.2f} ms")
        if name != "trivial":
            ratio = median / reference
            line += f"   / trivial {ratio:.3f} ({'meets' if ratio <= TARGET else 'misses'} " \
                    f"<= {TARGET})"
        print(line)


if __name__ == "__main__":
    main()
