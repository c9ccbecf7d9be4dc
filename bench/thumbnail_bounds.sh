#!/usr/bin/env bash
# One --thumbnail 256 call of each crafted file (bench/make_thumbnail_cases.cpp)
# against the bounds a file manager's thumbnailer may rely on: at most 64 MiB
# peak resident memory and 1 s, with the file in the page cache. Each case
# runs once to warm the cache, then three times; the worst of the three is
# shown. Exit status 1 when a bound is missed or a case ends otherwise than
# it must (the JASC palette past its 4 MiB bound is refused: exit 1).
#   bench/thumbnail_bounds.sh KESTRANE_CONVERT CASES_TOOL WORK_DIR
set -euo pipefail
convert=$1 cases=$2 work=$3
mkdir -p "$work"
"$cases" "$work"
bound_kib=$((64 * 1024)) bound_ms=1000
status=0
# name, the exit status the thumbnail must end with
for entry in sparse:0 sparse-text:1 linear8192:0 vq2048:0 vq2048-mips:0 wide:0; do
  name=${entry%:*} want=${entry#*:}
  "$convert" --thumbnail 256 "$work/$name.pvr" "$work/$name.png" 2>/dev/null || true
  peak=0 ms=0 code=0
  for _ in 1 2 3; do
    rm -f "$work/$name.png"
    code=0 start=$(date +%s%N)
    /usr/bin/time -f %M "$convert" --thumbnail 256 "$work/$name.pvr" "$work/$name.png" \
      2>"$work/err" >/dev/null || code=$?
    run_ms=$(( ($(date +%s%N) - start) / 1000000 ))
    # time reports on standard error after the program's own lines.
    kib=$(tail -1 "$work/err")
    [ "$kib" -gt "$peak" ] && peak=$kib
    [ "$run_ms" -gt "$ms" ] && ms=$run_ms
  done
  verdict=ok
  if [ "$code" -ne "$want" ]; then verdict="MISSES (exit $code, not $want)"; status=1
  elif [ "$peak" -gt "$bound_kib" ] || [ "$ms" -gt "$bound_ms" ]; then verdict=MISSES; status=1; fi
  printf '%-12s %8d KiB peak (bound %d)  %5d ms (bound %d)  exit %d  %s\n' \
    "$name" "$peak" "$bound_kib" "$ms" "$bound_ms" "$code" "$verdict"
done
exit $status
