#!/usr/bin/env bash
# Renders the icon from desktop/icons/kestrane.svg into what the tree keeps:
# the PNG sizes of the hicolor theme (desktop/icons/kestrane-SIZE.png), the
# Windows programs' icon (app/kestrane.ico: 16, 32, 48 and 256, the last
# stored as PNG). The X11 window icon's pixels are made from the PNG files
# at build time (platform/x11_icon_make.cpp). Needs librsvg2-bin and icoutils.
#   scripts/make-icons.sh [DIR]   # into DIR instead of the tree (same layout)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top}
mkdir -p "$out/desktop/icons" "$out/app"
svg=$top/desktop/icons/kestrane.svg
for size in 16 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" -o "$out/desktop/icons/kestrane-$size.png" "$svg"
done
png() { echo "$out/desktop/icons/kestrane-$1.png"; }
icotool -c -o "$out/app/kestrane.ico" "$(png 16)" "$(png 32)" "$(png 48)" -r "$(png 256)"
