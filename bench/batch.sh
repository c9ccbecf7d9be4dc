#!/usr/bin/env bash
# Whole collections, every figure from one interleaved run (the rounds take
# the commands in turn, and each ratio is the median of its rounds' own
# ratios, so a machine whose speed drifts still compares like with like):
# - a batch of COUNT 128 by 128 textures of every layout, converted by one
#   kestrane-convert with -j 1 and -j 8 into a fresh folder, inputs and
#   outputs on a tmpfs and on the disk (WORK_DIR's file system), and with
#   -j N (N: the processors) and xargs -P N (one process a file) on the
#   tmpfs; every output is compared with the -j 1 one, so a fast wrong batch
#   cannot pass. Beside them, the same number of equal pieces of a trivial
#   loop on 1 and 8 threads: the speed-up this machine gives at best;
# - a scan of a SIZE file of random bytes (--scan --extract, outputs on the
#   tmpfs), without a texture and with 256 in it, against the raw read of
#   the same file (cat FILE >/dev/null), both from the page cache.
#   bench/batch.sh CONVERT CPU_FLOOR WORK_DIR [COUNT] [SIZE_MIB] [ROUNDS]
# The tmpfs is /dev/shm, or KESTRANE_BENCH_TMPFS. Exit status 1 when a
# conversion fails, an output differs, or a goal is missed (-j 8 at least
# 5 times -j 1 on both, the disk within 2 times the tmpfs, a scan within
# 1.3 times cat).
set -euo pipefail
convert=$(realpath "$1") floor=$(realpath "$2") work=$3 count=${4:-2000} size_mib=${5:-2048} rounds=${6:-9}
cores=$(nproc)
mkdir -p "$work"
work=$(realpath "$work")
shm=${KESTRANE_BENCH_TMPFS:-/dev/shm}
[ "$(stat -f -c %T "$shm")" = tmpfs ] || { echo "$shm is not a tmpfs" >&2; exit 1; }
fast=$(mktemp -d "$shm/kestrane-bench.XXXXXX")
trap 'rm -rf "$fast"' EXIT
status=0

# Nanoseconds that "$@" takes, from bash's own clock (starting date would
# add a process to every figure); a failure stops the whole run.
run_ns() {
  local start end
  start=$EPOCHREALTIME
  "$@" >/dev/null || { echo "failed: $*" >&2; exit 1; }
  end=$EPOCHREALTIME
  echo $(((${end/./} - ${start/./}) * 1000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The median over the rounds of A's time over B's (files of one line a round).
ratio() { paste "$1" "$2" | awk '{ print $1 / $2 }' | median; }
ms() { awk -v ns="$(median <"$1")" 'BEGIN { printf "%.1f", ns / 1e6 }'; }
# Says a goal's verdict; a ratio past it sets the status.
goal() {
  local what=$1 value=$2 op=$3 bound=$4
  if awk -v v="$value" -v b="$bound" -v op="$op" 'BEGIN { exit !(op == "<=" ? v <= b : v >= b) }'; then
    printf '  %-44s %6.2f  (goal %s %s) met\n' "$what" "$value" "$op" "$bound"
  else
    printf '  %-44s %6.2f  (goal %s %s) MISSED\n' "$what" "$value" "$op" "$bound"
    status=1
  fi
}

# ---- the batch -----------------------------------------------------------------------------
small=$(dirname "$0")/small_textures.py
for place in "$fast" "$work"; do /usr/bin/python3 "$small" "$place/in" "$count"; done
batch() {  # PLACE THREADS: one kestrane-convert into PLACE/out, made afresh
  rm -rf "$1/out" && mkdir "$1/out"
  run_ns "$convert" -j "$2" --quiet -o "$1/out" "$1"/in/*.pvr
}
xargs_batch() {
  rm -rf "$fast/out" && mkdir "$fast/out"
  run_ns sh -c 'printf "%s\0" "$1"/in/*.pvr | xargs -0 -P "$2" -n 1 "$3" -o "$1/out"' sh "$fast" "$cores" "$convert"
}
same_as_one() {  # PLACE WHAT: the outputs just made against -j 1's
  diff -r -q "$fast/out1" "$1/out" >/dev/null || { echo "$2: outputs differ from -j 1" >&2; status=1; }
}
t=$work/times
mkdir -p "$t"
rm -f "$t"/*
echo "== batch of $count textures, 128 x 128, every layout ($cores processors, $rounds rounds)"
batch "$fast" 1 >/dev/null && rm -rf "$fast/out1" && mv "$fast/out" "$fast/out1"
for round in $(seq "$rounds"); do
  batch "$fast" 1 >>"$t/shm1"
  batch "$fast" 8 >>"$t/shm8"
  [ "$round" -gt 1 ] || same_as_one "$fast" "-j 8 on the tmpfs"
  batch "$work" 1 >>"$t/disk1"
  batch "$work" 8 >>"$t/disk8"
  [ "$round" -gt 1 ] || same_as_one "$work" "-j 8 on the disk"
  batch "$fast" "$cores" >>"$t/shmN"
  xargs_batch >>"$t/xargs"
  [ "$round" -gt 1 ] || same_as_one "$fast" "xargs"
  run_ns "$floor" 1 "$count" >>"$t/floor1"
  run_ns "$floor" 8 "$count" >>"$t/floor8"
done
printf '  %-44s %8s ms\n' "-j 1, tmpfs" "$(ms "$t/shm1")" "-j 8, tmpfs" "$(ms "$t/shm8")" \
  "-j $cores, tmpfs" "$(ms "$t/shmN")" "xargs -P $cores, one process a file, tmpfs" "$(ms "$t/xargs")" \
  "-j 1, disk" "$(ms "$t/disk1")" "-j 8, disk" "$(ms "$t/disk8")" \
  "trivial loop, 1 thread" "$(ms "$t/floor1")" "trivial loop, 8 threads" "$(ms "$t/floor8")"
printf '  %-44s %6.2f  (the most -j 8 can reach here)\n' "trivial loop: 1 thread / 8 threads" \
  "$(ratio "$t/floor1" "$t/floor8")"
goal "tmpfs: -j 1 / -j 8" "$(ratio "$t/shm1" "$t/shm8")" ">=" 5
goal "disk: -j 1 / -j 8" "$(ratio "$t/disk1" "$t/disk8")" ">=" 5
goal "-j 8: disk / tmpfs" "$(ratio "$t/disk8" "$t/shm8")" "<=" 2
printf '  %-44s %6.2f\n' "-j 1: disk / tmpfs" "$(ratio "$t/disk1" "$t/shm1")" \
  "tmpfs: -j 1 / -j $cores" "$(ratio "$t/shm1" "$t/shmN")" "tmpfs: -j 1 / xargs -P $cores" "$(ratio "$t/shm1" "$t/xargs")"
rm -rf "$fast/in" "$fast/out" "$fast/out1" "$work/in" "$work/out"

# ---- the scan ------------------------------------------------------------------------------
blob=$work/blob.bin
echo "== scan of $size_mib MiB of random bytes, outputs on the tmpfs ($rounds rounds)"
head -c "$((size_mib << 20))" /dev/urandom >"$blob"
scan() {
  rm -rf "$fast/out" && mkdir "$fast/out"
  run_ns "$convert" --scan --extract --quiet -o "$fast/out" "$blob"
}
scan_rounds() {  # NAME: cat and the scan in turn
  cat "$blob" >/dev/null
  for round in $(seq "$rounds"); do
    run_ns cat "$blob" >>"$t/cat-$1"
    scan >>"$t/scan-$1"
  done
  printf '  %-44s %8s ms\n' "cat FILE >/dev/null, $1" "$(ms "$t/cat-$1")" "--scan --extract, $1" "$(ms "$t/scan-$1")"
}
scan_rounds "no texture"
found=$(find "$fast/out" -type f | wc -l)
[ "$found" -eq 0 ] || { echo "the scan found $found files in random bytes" >&2; status=1; }
/usr/bin/python3 - "$blob" <<'PY'
import random, struct, sys
path = sys.argv[1]
rng = random.Random(61)
with open(path, "r+b") as f:
    f.seek(0, 2)
    size = f.tell()
    for i in range(256):
        data = rng.randbytes(2 * 64 * 64)
        f.seek(rng.randrange(0, size - 20000))
        f.write(b"PVRT" + struct.pack("<IBBHHH", 8 + len(data), 1, 1, 0, 64, 64) + data)
PY
scan_rounds "256 textures"
found=$(find "$fast/out" -name '*.bmp' | wc -l)
printf '  %-44s %6s\n' "textures written" "$found"
[ "$found" -gt 200 ] || { echo "the scan wrote only $found textures" >&2; status=1; }
goal "scan / cat, no texture" "$(ratio "$t/scan-no texture" "$t/cat-no texture")" "<=" 1.3
goal "scan / cat, 256 textures" "$(ratio "$t/scan-256 textures" "$t/cat-256 textures")" "<=" 1.3
rm -rf "$blob" "$t"
exit "$status"
