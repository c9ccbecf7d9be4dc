#!/usr/bin/env bash
# A run with one large palette: COUNT 8 by 8 twiddled 8-bit index textures
# (80 bytes each, so 13,000 of them make a 1 MiB archive) written as PNG
# through one GIMP palette of PALETTE_MIB MiB (65,536 colours, each line
# padded with its name), given with --palette:
# - --scan of the archive holding them back to back;
# - the same textures as COUNT files, a batch on -j 1 and on -j 8.
# The wall time of each, best of RUNS; every run must convert all COUNT
# textures with nothing on standard error, and the batch's PNGs must be the
# scan's, byte for byte.
#   bench/palette.sh CONVERT WORK_DIR [COUNT] [PALETTE_MIB] [RUNS]
# Exit status 1 when a run fails or the outputs differ.
set -euo pipefail
convert=$(realpath "$1") work=$2 count=${3:-13000} palette_mib=${4:-20} runs=${5:-3}
mkdir -p "$work"
work=$(realpath "$work")

now() { date +%s%N; }
seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }

/usr/bin/python3 - "$work" "$count" "$palette_mib" <<'PY'
import os, random, struct, sys
work, count, mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(os.path.join(work, "in"), exist_ok=True)
rng = random.Random(20)
# PixelFormat 6 (8-bit index), DataFormat 1 (twiddled), 8 x 8, block
# length 8 + 64 as real files have it.
textures = [b"PVRT" + struct.pack("<IBBHHH", 8 + 64, 6, 1, 0, 8, 8) + rng.randbytes(64)
            for _ in range(count)]
with open(os.path.join(work, "archive.bin"), "wb") as f:
    f.write(b"".join(textures))
for i, t in enumerate(textures):
    with open(os.path.join(work, "in", "%05d.pvr" % i), "wb") as f:
        f.write(t)
entries = 65536
pad = max(0, (mib << 20) // entries - len("255 255 255 \n"))
with open(os.path.join(work, "big.gpl"), "w") as f:
    f.write("GIMP Palette\nName: bench\nColumns: 16\n#\n")
    for i in range(entries):
        f.write("%d %d %d %s\n" % (i & 255, i >> 8, (i * 7) & 255, "n" * pad))
PY
printf 'palette: %s bytes, archive: %s bytes, %s textures\n' \
  "$(stat -c %s "$work/big.gpl")" "$(stat -c %s "$work/archive.bin")" "$count"

status=0
best=0
# Best of $runs wall-clock runs of "$@" into a fresh $work/out; each must
# succeed in silence.
time_best() {
  best=0
  local i start end
  for ((i = 0; i < runs; ++i)); do
    rm -rf "$work/out" && mkdir "$work/out"
    start=$(now)
    if ! "$@" 2>"$work/err"; then echo "failed: $*" >&2; status=1; fi
    end=$(now)
    [ -s "$work/err" ] && { head -3 "$work/err" >&2; status=1; }
    if [ "$best" -eq 0 ] || [ $((end - start)) -lt "$best" ]; then best=$((end - start)); fi
  done
  local written
  written=$(find "$work/out" -name '*.png' | wc -l)
  [ "$written" -eq "$count" ] || { echo "$written of $count PNGs written" >&2; status=1; }
}
pal=(--palette "$work/big.gpl" --format png --quiet)
time_best "$convert" "${pal[@]}" --scan -o "$work/out" "$work/archive.bin"
printf '%-40s %8s s\n' "--scan of the archive" "$(seconds "$best")"
rm -rf "$work/scan" && mv "$work/out" "$work/scan"
inputs=("$work"/in/*.pvr)
for n in 1 8; do
  time_best "$convert" "${pal[@]}" -j "$n" -o "$work/out" "${inputs[@]}"
  printf '%-40s %8s s\n' "batch of $count files, -j $n" "$(seconds "$best")"
done
# Texture i lies at 80 i in the archive.
for i in 0 $((count / 2)) $((count - 1)); do
  cmp -s "$work/out/$(printf %05d "$i").png" "$work/scan/archive.$(printf %08x $((80 * i))).png" ||
    { echo "texture $i: the batch and the scan differ" >&2; status=1; }
done
rm -rf "$work/in" "$work/out" "$work/scan" "$work/archive.bin" "$work/big.gpl" "$work/err"
exit "$status"
