#!/usr/bin/env bash
# Runs one fuzz target from build-fuzz/ for SECONDS (default 60), starting
# from the generated seeds and growing build-fuzz/corpus/TARGET. Any crash,
# sanitizer report, leak, timeout or out-of-memory fails the run; the input
# that caused it is left in build-fuzz/artifacts/.
#   fuzz/run.sh TARGET [SECONDS] [extra libFuzzer flags...]
set -euo pipefail
cd "$(dirname "$0")/.."
target=$1
seconds=${2:-60}
shift $(( $# >= 2 ? 2 : 1 ))
seeds=build-fuzz/seeds
rm -rf "$seeds" && mkdir -p "$seeds" build-fuzz/corpus/"$target" build-fuzz/artifacts
build-fuzz/fuzz/kestrane-make-seeds "$seeds" >/dev/null
build-fuzz/fuzz/"$target" -max_total_time="$seconds" -dict=fuzz/pvr.dict -max_len=16384 \
  -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 \
  -artifact_prefix=build-fuzz/artifacts/ "$@" build-fuzz/corpus/"$target" "$seeds"
