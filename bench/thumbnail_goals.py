#!/usr/bin/python3
"""One --thumbnail 256 of each large crafted texture, whole process, against
its goals: at most 16 MiB peak resident memory, and at most 0.5 times the
time gdk-pixbuf-thumbnailer -s 256 takes on the PNG of the same picture.

    thumbnail_goals.py KESTRANE_CONVERT CASES_DIR [RUNS]

CASES_DIR holds the textures bench/make_thumbnail_cases.cpp writes. Each
texture is first converted whole to PNG (the picture gdk-pixbuf-thumbnailer
is given). Then the two commands run in turn, RUNS times each (default 15)
after one warm-up each, so that a drift of the machine's speed falls on both
alike; the ratio is taken pair by pair and its median is printed. The peak
is the largest maximum resident set size of our runs (GNU time's %M). Exit status 1 when
a goal is missed.
"""

import os
import statistics
import subprocess
import sys
import time

CASES = ("vq2048", "vq2048-mips", "smallvq2048", "smallvq2048-mips", "linear2048",
         "twiddled1024", "index8-1024")
SIZE = "256"
PEAK_KIB = 16 * 1024
RATIO = 0.5


def run(argv, report):
    """Wall seconds and peak KiB of one run, both commands alike under GNU
    time (a child forked straight from Python would count this interpreter's
    pages from before its exec); raises on a failed run."""
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + argv,
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        raise SystemExit("%s exited %d" % (" ".join(argv), done.returncode))
    with open(report) as f:
        return seconds, int(f.read().split()[-1])


def measure(convert, texture, png, out, runs):
    ours = [convert, "--thumbnail", SIZE, texture, out + "-ours.png"]
    theirs = ["gdk-pixbuf-thumbnailer", "-s", SIZE, png, out + "-pixbuf.png"]
    report = out + ".peak"
    run(ours, report), run(theirs, report)
    ratios, times, peak = [], [], 0
    for _ in range(runs):
        a, kib = run(ours, report)
        b, _ = run(theirs, report)
        ratios.append(a / b)
        times.append((a, b))
        peak = max(peak, kib)
    return statistics.median(ratios), times, peak


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__.split("\n")[3].strip(), file=sys.stderr)
        return 2
    convert, cases = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) == 4 else 15
    status = 0
    print("%-17s %9s %9s %10s %9s   (median of %d pairs; peak of ours, goal %d KiB)"
          % ("texture", "ours ms", "pixbuf ms", "ours/pixbuf", "peak KiB", runs, PEAK_KIB))
    for name in CASES:
        texture = os.path.join(cases, name + ".pvr")
        png = os.path.join(cases, name + "-whole.png")
        subprocess.run([convert, texture, png], check=True, stderr=subprocess.DEVNULL)
        ratio, times, peak = measure(convert, texture, png, os.path.join(cases, name), runs)
        missed = peak > PEAK_KIB or ratio > RATIO
        status |= missed
        print("%-17s %9.1f %9.1f %10.2f %9d   %s"
              % (name, 1e3 * statistics.median(a for a, _ in times),
                 1e3 * statistics.median(b for _, b in times), ratio, peak,
                 "MISSES" if missed else "ok"))
    return status


if __name__ == "__main__":
    sys.exit(main())
