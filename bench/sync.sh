#!/usr/bin/env bash
# What flushing each output costs, from outside the process: two builds of
# kestrane-convert side by side in one interleaved farm-bench run per figure
# (ratios are medians of A/B pairs), on the disk under WORK (not tmpfs):
# - whole-process bitmap conversion of the bench's 1024 twiddled and 2048
#   VQ textures (bench/bench_textures.cpp, written by TEXTURES);
# - a batch of COUNT 128 x 128 textures at -j 1 and -j 8.
# A is NEW as run by default and NEW with --sync, B is OLD as run by default
# (OLD: a build that flushes every output, file then folder).
#   bench/sync.sh OLD_CONVERT NEW_CONVERT TEXTURES WORK [COUNT]
set -euo pipefail
old=$(realpath "$1") new=$(realpath "$2") textures=$(realpath "$3") work=$4 count=${5:-2000}
mkdir -p "$work"
work=$(realpath "$work")
"$textures" "$work"
# Textures with honest block lengths, every layout in turn.
/usr/bin/python3 "$(dirname "$0")/small_textures.py" "$work/in" "$count"
mkdir -p "$work/out"
pair() {  # LABEL RUNS A... -- B...
  local label=$1 runs=$2
  shift 2
  local a=() b
  while [ "$1" != -- ]; do a+=("$1"); shift; done
  shift
  b="$*"
  echo "== $label"
  farm-bench -n "$runs" --timeout 600 --vs "$b" -- "${a[@]}" | grep -Ei 'wall|ratio'
}
for t in twiddled16 vq; do
  in=$work/$t.pvr
  pair "$t bitmap, default / old" 15 "$new" "$in" "$work/out/a.bmp" -- "$old" "$in" "$work/out/b.bmp"
  pair "$t bitmap, --sync / old" 15 "$new" --sync "$in" "$work/out/a.bmp" -- "$old" "$in" "$work/out/b.bmp"
done
for j in 1 8; do
  pair "batch of $count, -j $j, default / old" 5 "$new" --quiet -r -j "$j" -o "$work/out" "$work/in" -- \
    "$old" --quiet -r -j "$j" -o "$work/out" "$work/in"
  pair "batch of $count, -j $j, --sync / old" 5 "$new" --sync --quiet -r -j "$j" -o "$work/out" "$work/in" -- \
    "$old" --quiet -r -j "$j" -o "$work/out" "$work/in"
done
rm -rf "$work"
