#!/usr/bin/python3
"""Reads one kestrane-bench-encode JSON run and prints, for each made picture
and layout, the time and PSNR of every effort, and the time of each path of
the nearest-code search.

Goals: normal within 0.5 dB of max everywhere, and normal under 2 s for the
1024 x 1024 vector-quantised textures (vq, small-vq). Exit status 1 when one
is missed."""
import json
import sys

DB_MARGIN = 0.5
VQ_SECONDS = 2.0
EFFORTS = ("fast", "normal", "max")


def load(path):
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    table, search = {}, {}
    for r in runs:
        if r.get("run_type") != "iteration" or r.get("error_occurred"):
            continue
        if r["run_name"].startswith("search/"):
            _, dims, path = r["run_name"].split("/")[:3]
            search.setdefault(int(dims), {})[path] = r["ns_per_vector_code"]
            continue
        # encode/PICTURE/LAYOUT/EFFORT/iterations:1/real_time
        _, picture, layout, effort = r["run_name"].split("/")[:4]
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[r["time_unit"]]
        table.setdefault((layout, picture), {})[effort] = (r["real_time"] * scale, r["psnr_db"])
    return table, search


def main():
    table, search = load(sys.argv[1])
    for dims, paths in sorted(search.items(), reverse=True):
        cells = "  ".join(f"{p} {paths[p]:.3f}" for p in ("plain", "sse2", "avx2") if p in paths)
        print(f"search, {dims:2} values, 256 codes: ns per vector and code: {cells}")
    all_ok = True
    print(f"{'layout':9} {'picture':9} " + " ".join(f"{e:>16}" for e in EFFORTS) + "   verdict")
    for (layout, picture), runs in sorted(table.items()):
        if any(e not in runs for e in EFFORTS):
            print(f"{layout:9} {picture:9} incomplete run")
            all_ok = False
            continue
        cells = " ".join(f"{runs[e][0]:6.2f} s {runs[e][1]:5.2f} dB" for e in EFFORTS)
        gap = runs["max"][1] - runs["normal"][1]
        misses = []
        if gap > DB_MARGIN:
            misses.append(f"normal {gap:.2f} dB under max")
        if layout in ("vq", "small-vq") and runs["normal"][0] >= VQ_SECONDS:
            misses.append(f"normal {runs['normal'][0]:.2f} s")
        print(f"{layout:9} {picture:9} {cells}   " + ("MISSES: " + ", ".join(misses) if misses else "ok"))
        all_ok &= not misses
    return 0 if all_ok else 1


if __name__ == "__main__":
    sys.exit(main())
