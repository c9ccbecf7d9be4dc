#!/usr/bin/python3
"""Real pictures for the PNG bench: 1024 x 1024 crops of the photographic
renders of gnome-backgrounds, written as PNG with Pillow.
  bench/png_pictures.py OUT_DIR
Writes OUT_DIR/NAME.png for each render found; fails when none is."""
import os
import sys

from PIL import Image

RENDERS = "/usr/share/backgrounds/gnome"
# Renders of light, wood, glass and paint: smooth gradients and fine grain,
# the kinds of picture a texture holds.
NAMES = ["adwaita-d", "wood-l", "licorice-l", "truchet-d"]
SIDE = 1024


def crop(path, out):
    with Image.open(path) as image:
        w, h = image.size
        x, y = max(0, (w - SIDE) // 3), max(0, (h - SIDE) // 3)
        image.convert("RGB").crop((x, y, x + SIDE, y + SIDE)).save(out)


def main():
    out_dir = sys.argv[1]
    made = 0
    for name in NAMES:
        path = os.path.join(RENDERS, name + ".webp")
        if os.path.exists(path):
            crop(path, os.path.join(out_dir, name + ".png"))
            made += 1
    if made == 0:
        sys.exit("png bench: no render in " + RENDERS + " (gnome-backgrounds)")


main()
