#!/usr/bin/env python3
"""Short commands and the largest render, tonegen against SoX's synth.

Each case runs the two commands in turn (tonegen, SoX, tonegen, SoX, ...)
pinned to one core, after a warm-up of each, and takes each process's own
wall and CPU time (user + system, from wait4). The figures are the median,
lowest and highest of the pair-by-pair ratios tonegen / SoX, so a drift of
the machine's speed hits both sides of a pair alike.

  bench/startup/short-commands.py [--tonegen PATH] [--pairs N] [--cpu N]
                                  [--dir DIR]

The files go to DIR (default /dev/shm where there is one, so the disk
does not decide the race).
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def cases(work):
    """(name, tonegen's arguments, SoX's command line) for each case."""
    t = lambda name: os.path.join(work, name)
    # The default render: 96 kHz mono 16-bit, as SoX is told to write.
    short = ["render", "--frequency", "1000", "--duration", "100", "-o", t("t.wav")]
    largest = ["--frequency", "440", "--duration", "32767", "--rate", "96000", "--stereo"]
    sox_largest = ["sox", "-n", "-r", "96000", "-b", "16", "-c", "2", t("s.wav"),
                   "synth", "32.767", "sine", "440"]
    return [
        ("render 100 ms", short,
         ["sox", "-n", "-r", "96000", "-b", "16", t("s.wav"), "synth", "0.1", "sine", "1000"]),
        ("--version", ["--version"], ["sox", "--version"]),
        ("largest, clean", ["render"] + largest + ["-o", t("t.wav")], sox_largest),
        ("largest, classic", ["render", "--synthesis", "classic"] + largest + ["-o", t("t.wav")],
         sox_largest),
    ]


def run(command):
    """Wall and CPU seconds of one run of command."""
    start = time.perf_counter_ns()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = (time.perf_counter_ns() - start) / 1e9
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"short-commands: failed ({child.returncode}): {' '.join(command)}")
    return wall, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tonegen", default=os.path.join(HERE, "..", "..", "build", "cli",
                                                          "tonegen"))
    parser.add_argument("--pairs", type=int, default=30)
    parser.add_argument("--cpu", type=int, default=3)
    shm = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
    parser.add_argument("--dir", default=shm)
    args = parser.parse_args()
    if not os.access(args.tonegen, os.X_OK):
        sys.exit(f"short-commands: no tonegen at {args.tonegen} (build target tonegen_cli)")
    os.environ["TONEGEN_SOUND"] = "null"
    # The children inherit the core, without a pinning program's own start.
    os.sched_setaffinity(0, {args.cpu})

    with tempfile.TemporaryDirectory(dir=args.dir, prefix="short-commands.") as work:
        print(f"{'case':18} {'tonegen ms':>10} {'sox ms':>8}   {'wall ratio (min..max)':>22}"
              f"   {'cpu ratio (min..max)':>22}")
        for name, tonegen, sox in cases(work):
            tonegen = [args.tonegen] + tonegen
            run(tonegen)
            run(sox)
            walls, cpus, t_walls, s_walls = [], [], [], []
            for _ in range(args.pairs):
                tw, tc = run(tonegen)
                sw, sc = run(sox)
                t_walls.append(tw)
                s_walls.append(sw)
                walls.append(tw / sw)
                # CPU times are counted in ticks: a pair without any on
                # SoX's side tells nothing.
                if sc > 0:
                    cpus.append(tc / sc)
            span = lambda r: (f"{statistics.median(r):6.3f} ({min(r):.3f}..{max(r):.3f})"
                              if r else "n/a")
            print(f"{name:18} {statistics.median(t_walls) * 1e3:10.2f} "
                  f"{statistics.median(s_walls) * 1e3:8.2f}   {span(walls):>22}   {span(cpus):>22}")


if __name__ == "__main__":
    main()
