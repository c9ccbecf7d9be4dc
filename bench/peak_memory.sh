#!/usr/bin/env bash
# Peak memory of kestrane-convert on each benchmark texture, over the peak
# of the same program converting a 2 by 2 texture (the process's baseline),
# against the budget: file size + 2 x biSizeImage + 1 MiB.
#   bench/peak_memory.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1 work=$2
"$build/bench/kestrane-bench-textures" "$work"
# The baseline: a 2 by 2 twiddled texture, 16 bytes of header, 8 of texels.
printf 'PVRT\0\0\0\0\1\1\0\0\2\0\2\0\1\2\3\4\5\6\7\10' >"$work/tiny.pvr"
peak_kib() {  # maximum resident set of one conversion, in KiB
  (cd "$work" && /usr/bin/time -f %M "$OLDPWD/$build/kestrane-convert" "$1" out.bmp 2>&1 >/dev/null | tail -1)
}
base=$(peak_kib tiny.pvr)
status=0
for texture in "$work"/*.pvr; do
  name=$(basename "$texture" .pvr)
  [ "$name" = tiny ] && continue
  peak=$(peak_kib "$texture")
  file=$(stat -c %s "$texture")
  image=$(( $(stat -c %s "$work/out.bmp") - 54 ))
  budget=$(( (file + 2 * image + 1048576) / 1024 ))
  used=$(( peak - base ))
  verdict=ok
  [ "$used" -le "$budget" ] || { verdict=MISSES; status=1; }
  printf '%-12s %7d KiB over baseline (%d KiB)  budget %7d KiB = file %d + 2 x %d + 1 MiB  %s\n' \
    "$name" "$used" "$base" "$budget" "$file" "$image" "$verdict"
done
exit $status
