#!/usr/bin/python3
"""Whole-process bitmap conversion beside its I/O floor.

For each texture in DIR, `kestrane-convert TEXTURE out.bmp` and the floor
program (which reads the texture whole and writes a file of the bitmap's
size through a temporary and a rename, decoding nothing) run in turn, A B A
B ..., so that both see the same machine. Prints the medians of wall time
and minor page faults, and the median of the pairwise time ratios.
  bench/process.py CONVERT FLOOR DIR [RUNS] [CONVERT_BEFORE]
With CONVERT_BEFORE, an earlier build is timed in the same turns, so its
ratio comes from the same run. Exit status 1 when a ratio misses 1.15."""
import os
import statistics
import sys
import time

LIMIT = 1.15


def run(argv):
    """Wall seconds and minor faults of one whole process."""
    # posix_spawn, unlike fork, copies no pages of this process that the
    # child would fault in and count as its own.
    null = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
            (os.POSIX_SPAWN_DUP2, 1, 2)]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=null)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{argv[0]} failed on {argv[1]}")
    return wall, usage.ru_minflt


def measure(commands, runs):
    """Each command's (wall, faults) samples, the commands taken in turn."""
    samples = [[] for _ in commands]
    for command in commands:  # warm-up, page cache included
        run(command)
    for _ in range(runs):
        for i, command in enumerate(commands):
            samples[i].append(run(command))
    return samples


def main():
    convert, floor, folder = sys.argv[1:4]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 31
    before = sys.argv[5] if len(sys.argv) > 5 else None
    out = os.path.join(folder, "out.bmp")
    ok = True
    header = f"{'texture':18} {'floor ms':>9} {'faults':>7} {'convert ms':>11} {'faults':>7} {'ratio':>6}"
    print(header + ("  before ms  faults  ratio" if before else ""))
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".pvr"):
            continue
        texture = os.path.join(folder, name)
        run([convert, texture, out])
        size = os.stat(out).st_size
        commands = [[floor, texture, out, str(size)], [convert, texture, out]]
        if before:
            commands.append([before, texture, out])
        samples = measure(commands, runs)
        walls = [[w for w, _ in s] for s in samples]
        faults = [statistics.median(f for _, f in s) for s in samples]
        ratios = [statistics.median(a / b for a, b in zip(w, walls[0])) for w in walls]
        line = (f"{name[:-4]:18} {statistics.median(walls[0]) * 1e3:9.3f} {faults[0]:7.0f} "
                f"{statistics.median(walls[1]) * 1e3:11.3f} {faults[1]:7.0f} {ratios[1]:6.3f}")
        if before:
            line += f"  {statistics.median(walls[2]) * 1e3:9.3f} {faults[2]:7.0f} {ratios[2]:6.3f}"
        verdict = "ok" if ratios[1] <= LIMIT else "MISSES"
        ok &= ratios[1] <= LIMIT
        print(f"{line}  (target <= {LIMIT}x) {verdict}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
