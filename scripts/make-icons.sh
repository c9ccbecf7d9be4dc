#!/usr/bin/env bash
# Renders the icon from desktop/icons/kestrane.svg into what the tree keeps:
# the PNG sizes of the hicolor theme (desktop/icons/kestrane-SIZE.png), the
# Windows programs' icon (app/kestrane.ico: 16, 32, 48 and 256, the last
# stored as PNG) and the X11 window icon's pixels (platform/x11_icon_pixels.h:
# 16, 32 and 48 as ARGB). Needs librsvg2-bin, icoutils and python3-pil.
#   scripts/make-icons.sh [DIR]   # into DIR instead of the tree (same layout)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top}
mkdir -p "$out/desktop/icons" "$out/app" "$out/platform"
svg=$top/desktop/icons/kestrane.svg
for size in 16 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" -o "$out/desktop/icons/kestrane-$size.png" "$svg"
done
png() { echo "$out/desktop/icons/kestrane-$1.png"; }
icotool -c -o "$out/app/kestrane.ico" "$(png 16)" "$(png 32)" "$(png 48)" -r "$(png 256)"
/usr/bin/python3 - "$out/platform/x11_icon_pixels.h" "$(png 16)" "$(png 32)" "$(png 48)" <<'PY'
import sys
from PIL import Image

lines = [
    "// The window icon's pixels, written by scripts/make-icons.sh from",
    "// desktop/icons/kestrane.svg: do not edit. Rows top first, 0xAARRGGBB,",
    "// alpha not premultiplied, as _NET_WM_ICON holds them.",
    "#pragma once",
    "",
    "#include <cstdint>",
    "",
]
names = []
for path in sys.argv[2:]:
    image = Image.open(path).convert("RGBA")
    width, height = image.size
    name = "kIcon%d" % width
    names.append((name, width, height))
    words = ["0x%02x%02x%02x%02x" % (a, r, g, b) for r, g, b, a in image.getdata()]
    lines.append("const uint32_t %s[%d * %d] = {" % (name, width, height))
    for i in range(0, len(words), 6):
        lines.append("    " + ", ".join(words[i:i + 6]) + ",")
    lines.append("};")
    lines.append("")
lines.append("struct X11IconImage {")
lines.append("    int width, height;")
lines.append("    const uint32_t* argb;")
lines.append("};")
lines.append("")
lines.append("// Smallest first.")
lines.append("const X11IconImage kIconImages[] = {")
for name, width, height in names:
    lines.append("    {%d, %d, %s}," % (width, height, name))
lines.append("};")
with open(sys.argv[1], "w") as f:
    f.write("\n".join(lines) + "\n")
PY
