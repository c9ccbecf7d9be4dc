#!/usr/bin/python3
"""Reads one kestrane-bench JSON run and prints each figure beside its floor.

Every decoder is set against memcpy of its own output size, the file-to-file
conversion against the raw I/O floor, both from the same run, so the ratios
hold on a noisy machine. With repetitions the medians are used.
Exit status 1 when a ratio misses its target."""
import json
import sys

DECODER_LIMIT = 2.2
CONVERSION_LIMIT = 2.0


def load(path):
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    medians = {r["run_name"]: r for r in runs if r.get("aggregate_name") == "median"}
    if medians:
        return medians
    return {r["run_name"]: r for r in runs if r.get("run_type") == "iteration"}


def nanoseconds(run):
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[run["time_unit"]]
    return run["real_time"] * scale


def line(name, run, floor_name, floor, limit):
    ratio = nanoseconds(run) / nanoseconds(floor)
    verdict = "ok" if ratio <= limit else "MISSES"
    target = f"(target <= {limit:g}x) {verdict}" if limit != float("inf") else "(no target yet)"
    print(f"{name:26} {nanoseconds(run) / 1e6:8.3f} ms {run['ns_per_pixel']:7.3f} ns/px "
          f"{run['bytes_per_second'] / 1e9:7.2f} GB/s   / {floor_name:15} "
          f"{nanoseconds(floor) / 1e6:7.3f} ms = {ratio:5.2f}x {target}")
    return ratio <= limit


def main():
    runs = load(sys.argv[1])
    all_ok = True
    for name, run in sorted(runs.items()):
        if name.startswith("decode/"):
            floor_name = f"memcpy/{int(run['output_bytes'])}"
            all_ok &= line(name, run, floor_name, runs[floor_name], DECODER_LIMIT)
    # Paths without a target yet, shown beside the same floor.
    for name, run in sorted(runs.items()):
        if name.startswith("layout/"):
            floor_name = f"memcpy/{int(run['output_bytes'])}"
            line(name, run, floor_name, runs[floor_name], float("inf"))
    all_ok &= line("file/convert", runs["file/convert"], "file/io_floor", runs["file/io_floor"],
                   CONVERSION_LIMIT)
    return 0 if all_ok else 1


if __name__ == "__main__":
    sys.exit(main())
