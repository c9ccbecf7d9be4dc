#!/usr/bin/env bash
# One batch conversion (kestrane-convert -o DIR) by the native program and by
# the 32-bit Windows one under Wine, side by side, best of three each: COUNT
# 1024 by 1024 textures of every layout (bench/make_batch.cpp), and the same
# number of DataFormat 0 textures, which decode nothing, so that their batch
# costs the file calls and the heap alone (Wine's and ours). Also Wine's
# start of the program (--help), which the batch pays once. Both outputs are
# compared, so a fast wrong conversion cannot pass.
#   bench/wine_batch.sh BATCH_TOOL NATIVE_CONVERT WIN32_CONVERT_EXE WORK_DIR [COUNT]
# Exit status 1 when the Windows batch takes more than 1.3 times as long.
set -euo pipefail
tool=$(realpath "$1") native=$(realpath "$2") exe=$(realpath "$3") work=$4 count=${5:-400}
limit=1.3
mkdir -p "$work"
work=$(realpath "$work")
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
# A server that stays up between the runs, as it does on a desktop; it
# refuses to start where one runs already (from an earlier, killed run).
mkdir -p "$WINEPREFIX"
wineserver -k 2>/dev/null || true
wineserver -p >/dev/null 2>&1 </dev/null  # no pipe of ours held open
trap 'wineserver -k 2>/dev/null || true' EXIT
[ -d "$WINEPREFIX/drive_c" ] || wineboot -i >/dev/null 2>&1

now() { date +%s%N; }

# Wall-clock nanoseconds of one run of "$@" in $1, into a fresh $work/out.
run_once() {
  local dir=$1 start end
  shift
  rm -rf "$work/out"
  mkdir "$work/out"
  sync  # the last run's bitmaps go to disk before this run starts
  start=$(now)
  (cd "$dir" && "$@" >"$work/run.log" 2>&1) || { cat "$work/run.log" >&2; exit 1; }
  end=$(now)
  echo $((end - start))
}

seconds() { awk -v ns="$1" 'BEGIN { printf "%.2f", ns / 1e9 }'; }

status=0
for kind in batch none; do
  dir="$work/$kind"
  if [ ! -d "$dir" ]; then
    mkdir "$dir"
    if [ "$kind" = none ]; then "$tool" "$dir" "$count" none; else "$tool" "$dir" "$count"; fi
  fi
  names=$(cd "$dir" && ls)
  wine "$exe" --help >/dev/null 2>&1  # Wine's DLLs into the page cache
  # Three rounds, the two programs in turn, so that a slow spell of the
  # machine meets both; the best of each is compared.
  n="" w=""
  for round in 1 2 3; do
    # shellcheck disable=SC2086
    t=$(run_once "$dir" "$native" -o "$work/out" $names)
    if [ -z "$n" ] || [ "$t" -lt "$n" ]; then n=$t; fi
    [ "$round" = 1 ] && (cd "$work/out" && cat ./* | md5sum) >"$work/native.md5"
    # shellcheck disable=SC2086
    t=$(run_once "$dir" wine "$exe" -o "$work/out" $names)
    if [ -z "$w" ] || [ "$t" -lt "$w" ]; then w=$t; fi
    [ "$round" = 1 ] && (cd "$work/out" && cat ./* | md5sum) >"$work/wine.md5"
  done
  cmp -s "$work/native.md5" "$work/wine.md5" || { echo "$kind: the outputs differ" >&2; exit 1; }
  ratio=$(awk -v w="$w" -v n="$n" 'BEGIN { printf "%.2f", w / n }')
  if [ "$kind" = batch ]; then
    what="$count textures, every layout  "
    verdict=$(awk -v r="$ratio" -v l="$limit" 'BEGIN { print (r <= l) ? "ok" : "MISSES" }')
    [ "$verdict" = ok ] || status=1
    verdict="(target <= ${limit}x) $verdict"
  else
    what="$count textures, DataFormat 0 "
    verdict="(what the file calls and the heap cost)"
  fi
  echo "$what native $(seconds "$n") s  wine $(seconds "$w") s  = ${ratio}x $verdict"
done
start=""
for _ in 1 2 3; do
  t=$(run_once "$work" wine "$exe" --help)
  if [ -z "$start" ] || [ "$t" -lt "$start" ]; then start=$t; fi
done
rm -rf "$work/out"
echo "wine start of kestrane-convert.exe --help: $(seconds "$start") s (in the Windows figures once)"
exit $status
