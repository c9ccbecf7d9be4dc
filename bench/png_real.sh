#!/usr/bin/env bash
# PNG output on real pictures: 1024 x 1024 crops of gnome-backgrounds'
# renders (bench/png_pictures.py) made into textures of several layouts
# and pixel encodings by kestrane-encode, then converted to PNG. For each:
# the speed of this kestrane-convert at the default level against an earlier
# build's, paired in one farm-bench run (A B A B ..., whole processes, the
# median of the pair-by-pair ratios); the same for the PNG writing alone,
# each median less that of the texture written as a bitmap (the decoding
# and the file, measured in a run of its own); and the sizes: the default level's
# file against the earlier build's, and --png-level 12's against vips's
# smallest PNG of the very same pixels (compression 9, filters none or all).
#   bench/png_real.sh KESTRANE_CONVERT KESTRANE_ENCODE BEFORE_CONVERT WORK_DIR
# BEFORE_CONVERT is an earlier kestrane-convert, for instance one built from
# main before a change; "-" leaves out the comparisons with it.
# Exit status 1 when the default level's PNG writing is not 3 times as fast
# as the earlier build's, its file is larger, or level 12's is larger than
# vips's; the verdict names which.
set -euo pipefail
ours=$(realpath "$1") encode=$(realpath "$2") before=$3 work=$4
[ "$before" = - ] || before=$(realpath "$before")
command -v vips >/dev/null || { echo "png bench: vips (libvips-tools) is missing" >&2; exit 1; }
mkdir -p "$work/pictures" "$work/textures"
/usr/bin/python3 "$(dirname "$0")/png_pictures.py" "$work/pictures"
# The layouts and pixel encodings: name, then kestrane-encode's options.
kinds=("tw565|--pixel 565" "tw4444|--pixel 4444" "lin1555|--layout linear --pixel 1555"
       "vq|--layout vq --effort fast" "idx8|--pixel index8 --effort fast" "idx4|--pixel index4 --effort fast")
for picture in "$work"/pictures/*.png; do
  for kind in "${kinds[@]}"; do
    # shellcheck disable=SC2086 # the options are words
    "$encode" ${kind#*|} "$picture" "$work/textures/$(basename "$picture" .png)-${kind%%|*}.pvr"
  done
done
status=0
size() { stat -c %s "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
vips_best() {  # the smallest of vips's PNG files of PICTURE
  local best=0 s
  for filter in none all; do
    vips copy "$1" "$work/vips.png[compression=9,filter=$filter]"
    s=$(size "$work/vips.png")
    [ "$best" -gt 0 ] && [ "$best" -le "$s" ] || best=$s
  done
  echo "$best"
}
median() {  # median FIELD REPORT: the median wall seconds of A, B or A/B
  awk -v who="$1" '$1 == who && $2 == "wall" { print $(NF - 1) }' "$2"
}
printf '%-22s %9s %9s %9s %8s %9s %9s %8s\n' texture "time/old" "write/old" "size B" "/old" "L12 B" "vips B" \
  "L12/vips"
for texture in "$work"/textures/*.pvr; do
  name=$(basename "$texture" .pvr)
  "$ours" "$texture" "$work/new.png"
  "$ours" --png-level 12 "$texture" "$work/l12.png"
  sn=$(size "$work/new.png") s12=$(size "$work/l12.png") sv=$(vips_best "$work/new.png")
  speed=- write=- so=- verdict=
  if [ "$before" != - ]; then
    "$before" "$texture" "$work/old.png"
    so=$(size "$work/old.png")
    farm-bench -n 9 --vs "$before $texture $work/old.png" -- "$ours" "$texture" "$work/new.png" >"$work/report" 2>&1
    farm-bench -n 9 -- "$ours" "$texture" "$work/new.bmp" >"$work/report.bmp" 2>&1
    speed=$(median A/B "$work/report")
    write=$(awk -v a="$(median A "$work/report")" -v b="$(median B "$work/report")" \
      -v c="$(median A "$work/report.bmp")" 'BEGIN { printf "%.4f", (a - c) / (b - c) }')
    awk -v t="$write" 'BEGIN { exit !(t <= 1 / 3) }' || verdict+=" speed"
    [ "$sn" -le "$so" ] || verdict+=" size"
    so=$(ratio "$sn" "$so")
  fi
  [ "$s12" -le "$sv" ] || verdict+=" level-12-size"
  [ -z "$verdict" ] || status=1
  printf '%-22s %9s %9s %9d %8s %9d %9d %8s  %s\n' "$name" "$speed" "$write" "$sn" "$so" "$s12" "$sv" \
    "$(ratio "$s12" "$sv")" "${verdict:+MISSES$verdict}"
done
exit $status
