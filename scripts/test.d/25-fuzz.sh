#!/usr/bin/env bash
# A bounded run of every fuzz target (60 s each, from the generated seeds);
# any finding fails. See docs/fuzzing.md for longer runs.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash fuzz/build.sh
. build-fuzz/kestrane-project.env
[ -n "$KESTRANE_FUZZ_TARGETS" ] || { echo "fuzz: build-fuzz registers no fuzz target" >&2; exit 1; }
for target in $KESTRANE_FUZZ_TARGETS; do
  log=build-fuzz/$target.log
  if ! bash fuzz/run.sh "$target" "${KESTRANE_FUZZ_SECONDS:-60}" >"$log" 2>&1; then
    tail -n 80 "$log"
    echo "$target: finding, the input is in build-fuzz/artifacts/" >&2
    exit 1
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" | sed "s/^/$target: /"
done
