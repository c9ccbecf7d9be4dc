#!/usr/bin/env bash
# Builds the benchmarks into build-bench/ and runs them: every decoder path
# beside memcpy of its output, the file-to-file conversion beside the raw
# I/O floor, as ratios from one run; then the peak memory of kestrane-convert
# on each benchmark texture against its budget. Not part of scripts/test.sh.
#   scripts/bench.sh [extra Google Benchmark flags]
# Exit status 1 when a target is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKESTRANE_WERROR=ON -DKESTRANE_BENCH=ON \
  -DKESTRANE_TESTS=OFF -DKESTRANE_VIEWER=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" --target kestrane-bench kestrane-bench-textures kestrane-convert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
echo "== speed ($(nproc) cores)"
# Repetitions interleaved at random, medians compared: the ratios then
# hold on a busy machine.
build-bench/bench/kestrane-bench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.2 --benchmark_out="$work/run.json" --benchmark_out_format=json \
  --benchmark_report_aggregates_only=true "$@" >/dev/null
/usr/bin/python3 bench/ratios.py "$work/run.json" || status=1
echo "== peak memory"
bash bench/peak_memory.sh build-bench "$work" || status=1
exit $status
