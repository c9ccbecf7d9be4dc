#!/usr/bin/env bash
# Texture to PNG: kestrane-convert's own PNG output against the path a user
# has without it, the bitmap and then ImageMagick's convert to PNG, side by
# side in one farm-bench run each (paired A B A B ..., whole processes), and
# the files' sizes. The bitmap path's PNG holds other pixels (the colour
# key, raw indices, colours in the top bits only), so the size rule holds
# ours against ImageMagick's PNG of the very same pixels (our PNG read and
# written again by convert). ImageMagick is /usr/bin/convert itself: on some
# machines /usr/local/bin/convert is a wrapper around it.
#   bench/png_vs_imagemagick.sh KESTRANE_CONVERT TEXTURE_DIR WORK_DIR
# Exit status 1 when ours is not faster or its file more than 10% larger.
set -euo pipefail
ours=$(realpath "$1") textures=$2 work=$3
magick=/usr/bin/convert
[ -x "$magick" ] || { echo "png bench: $magick (imagemagick) is missing" >&2; exit 1; }
status=0
median() {  # the median wall seconds of A or B in a farm-bench report
  awk -v who="$1" '$1 == who && $2 == "wall" { print $5 }' "$2"
}
printf '%-22s %8s %8s %6s %9s %9s %9s %6s\n' texture "ours ms" "IM ms" ratio "ours B" "IM B" "IM same" size
for texture in "$textures"/*.pvr; do
  name=$(basename "$texture" .pvr)
  # The palette beside an index texture, if any, goes with it.
  cp "$texture" "$work/$name.pvr"
  for pvp in "${texture%.pvr}".pvp; do [ -f "$pvp" ] && cp "$pvp" "$work/$name.pvp"; done
  report=$work/$name.report
  (cd "$work" && farm-bench -n 9 --vs "sh -c '$ours $name.pvr $name.bmp && $magick $name.bmp $name.im.png'" \
     -- "$ours" "$name.pvr" "$name.png") >"$report" 2>&1 ||
    { cat "$report" >&2; exit 1; }
  a=$(median A "$report") b=$(median B "$report")
  "$magick" "$work/$name.png" "$work/$name.same.png"
  sa=$(stat -c %s "$work/$name.png") sb=$(stat -c %s "$work/$name.same.png")
  sp=$(stat -c %s "$work/$name.im.png")
  verdict=ok
  awk -v a="$a" -v b="$b" -v sa="$sa" -v sb="$sb" 'BEGIN { exit !(a < b && sa <= 1.1 * sb) }' ||
    { verdict=MISSES; status=1; }
  printf '%-22s %8.1f %8.1f %6.2f %9d %9d %9d %6.2f  %s\n' "$name" "$(awk -v v="$a" 'BEGIN{print v*1000}')" \
    "$(awk -v v="$b" 'BEGIN{print v*1000}')" "$(awk -v a="$a" -v b="$b" 'BEGIN{print a/b}')" "$sa" "$sp" "$sb" \
    "$(awk -v a="$sa" -v b="$sb" 'BEGIN{print a/b}')" "$verdict"
done
exit $status
