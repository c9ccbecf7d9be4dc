#!/usr/bin/env bash
# Whole collections, side by side in one run:
# - a batch of COUNT 128 by 128 textures of every layout converted by one
#   kestrane-convert with -j 1, -j N (N: the processors) and -j 8, against
#   xargs -P N running one kestrane-convert per file; every output is
#   compared with the -j 1 one, so a fast wrong batch cannot pass;
# - a scan of a SIZE file of random bytes with textures scattered through it
#   (--scan), against the raw read of the same file (cat FILE >/dev/null),
#   both from the page cache (each read once first).
#   bench/batch.sh CONVERT WORK_DIR [COUNT] [SIZE_MIB]
# Exit status 1 when a conversion fails or an output differs.
set -euo pipefail
convert=$(realpath "$1") work=$2 count=${3:-2000} size_mib=${4:-2048}
mkdir -p "$work"
work=$(realpath "$work")
cores=$(nproc)

now() { date +%s%N; }
seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }

# Textures with honest block lengths, the layouts in turn.
/usr/bin/python3 "$(dirname "$0")/small_textures.py" "$work/in" "$count"

# Best of three wall-clock runs of "$@" into a fresh $work/out.
best=0
time_best() {
  best=0
  local i start end
  for i in 1 2 3; do
    rm -rf "$work/out" && mkdir "$work/out"
    start=$(now)
    "$@"
    end=$(now)
    if [ "$best" -eq 0 ] || [ $((end - start)) -lt "$best" ]; then best=$((end - start)); fi
  done
}
status=0
inputs=("$work"/in/*.pvr)
echo "== batch of $count textures, 128 x 128, every layout ($cores processors)"
time_best "$convert" -j 1 -o "$work/out" "${inputs[@]}"
one=$best
rm -rf "$work/out1" && mv "$work/out" "$work/out1"
printf '%-34s %8s s\n' "kestrane-convert -j 1" "$(seconds "$one")"
for n in "$cores" 8; do
  time_best "$convert" -j "$n" -o "$work/out" "${inputs[@]}"
  diff -r -q "$work/out1" "$work/out" >/dev/null || { echo "-j $n: outputs differ" >&2; status=1; }
  printf '%-34s %8s s  speed-up %sx\n' "kestrane-convert -j $n" "$(seconds "$best")" \
    "$(awk -v a="$one" -v b="$best" 'BEGIN { printf "%.2f", a / b }')"
done
xargs_run() { printf '%s\0' "${inputs[@]}" | xargs -0 -P "$cores" -n 1 "$convert" -o "$work/out"; }
time_best xargs_run
diff -r -q "$work/out1" "$work/out" >/dev/null || { echo "xargs: outputs differ" >&2; status=1; }
printf '%-34s %8s s  speed-up %sx\n' "xargs -P $cores, one process a file" "$(seconds "$best")" \
  "$(awk -v a="$one" -v b="$best" 'BEGIN { printf "%.2f", a / b }')"
rm -rf "$work/in" "$work/out" "$work/out1"

echo "== scan of $size_mib MiB of random bytes with 256 textures in it"
blob=$work/blob.bin
head -c "$((size_mib << 20))" /dev/urandom >"$blob"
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
cat "$blob" >/dev/null
start=$(now); cat "$blob" >/dev/null; end=$(now)
raw=$((end - start))
mib_s() { awk -v mib="$size_mib" -v ns="$1" 'BEGIN { printf "%.0f", mib / (ns / 1e9) }'; }
printf '%-34s %8s s  %6s MiB/s\n' "cat FILE >/dev/null" "$(seconds "$raw")" "$(mib_s "$raw")"
time_best "$convert" --scan -o "$work/out" "$blob"
"$convert" --scan --quiet -o "$work/out" "$blob" || status=1
found=$(ls "$work/out" | wc -l)
printf '%-34s %8s s  %6s MiB/s  %.2f of cat, %s textures written\n' "kestrane-convert --scan" \
  "$(seconds "$best")" "$(mib_s "$best")" "$(awk -v a="$raw" -v b="$best" 'BEGIN { print a / b }')" "$found"
rm -rf "$work/out" "$blob"
exit "$status"
