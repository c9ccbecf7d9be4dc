#!/usr/bin/python3
"""Compares two builds of kestrane-bench in one run: runs them in turn,
ROUNDS times (the order flipping every round), each with 3 randomly
interleaved repetitions, and prints every benchmark's median and minimum
real time per build with the ratio new / base (below 1 is faster). Taking
turns keeps a drift of the machine's speed out of the ratios.
  bench/compare.py BASE_BENCH NEW_BENCH ROUNDS [Google Benchmark flags]"""
import json
import statistics
import subprocess
import sys

FLAGS = ["--benchmark_repetitions=3", "--benchmark_min_time=0.2",
         "--benchmark_enable_random_interleaving=true", "--benchmark_format=json"]
SCALE = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def run(binary, extra, times):
    out = subprocess.run([binary] + FLAGS + extra, capture_output=True, text=True,
                         check=True).stdout
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") == "iteration":
            times.setdefault(b["run_name"], []).append(b["real_time"] * SCALE[b["time_unit"]])


def main():
    if len(sys.argv) < 4:
        print(__doc__.split("\n")[-1].strip(), file=sys.stderr)
        return 2
    base, new, rounds, extra = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
    times = {base: {}, new: {}}
    for r in range(rounds):
        for binary in (base, new) if r % 2 == 0 else (new, base):
            run(binary, extra, times[binary])
    print(f"{'benchmark':26} {'median ms':>10} {'new':>8} {'new/base':>8}   {'min ms':>8} "
          f"{'new':>8} {'new/base':>8}   ({rounds} x 3 runs each)")
    for name in sorted(times[base]):
        b, n = times[base][name], times[new][name]
        mb, mn = statistics.median(b) / 1e6, statistics.median(n) / 1e6
        lb, ln = min(b) / 1e6, min(n) / 1e6
        print(f"{name:26} {mb:10.3f} {mn:8.3f} {mn / mb:8.3f}   {lb:8.3f} {ln:8.3f} {ln / lb:8.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
