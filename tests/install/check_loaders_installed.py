#!/usr/bin/python3
"""The gdk-pixbuf loader and the Python module as the packages install
them, used as a desktop and a script use them: nothing of the build tree,
only /usr, the system's loaders.cache and MIME database as the packages'
triggers left them.

    check_loaders_installed.py

Pictures whose colours each encoding holds exactly are turned into textures
by the installed kestrane-encode; each must come back as the picture through
kestrane.decode, through Pillow with kestrane.pillow, through
GdkPixbuf.Pixbuf.new_from_file and a PixbufLoader fed a byte at a time, and
gdk-pixbuf-thumbnailer must write a thumbnail of one.
"""

import os
import random
import subprocess
import sys
import tempfile

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402
from PIL import Image  # noqa: E402

import kestrane  # noqa: E402
import kestrane.pillow  # noqa: E402,F401


def fail(message):
    print("installed loaders: " + message, file=sys.stderr)
    sys.exit(1)


def picture(width, height, seed):
    """4-4-4-4 colours (each channel v * 17), which every layout here holds."""
    rng = random.Random(seed)
    image = Image.new("RGBA", (width, height))
    image.putdata([tuple(rng.randrange(16) * 17 for _ in range(4)) for _ in range(width * height)])
    return image


def loaded_by_pieces(path):
    loader = GdkPixbuf.PixbufLoader()
    data = open(path, "rb").read()
    for i in range(len(data)):
        loader.write(data[i:i + 1])
    loader.close()
    return loader.get_pixbuf().read_pixel_bytes().get_data()


def check(work, name, image, args):
    source = os.path.join(work, name + ".png")
    texture = os.path.join(work, name + ".pvr")
    image.save(source)
    subprocess.run(["/usr/bin/kestrane-encode", *args, source, texture], check=True)
    want = image.tobytes()
    if not kestrane.__file__.startswith("/usr/lib/python3/dist-packages/"):
        fail(f"kestrane comes from {kestrane.__file__}, not the package")
    if kestrane.decode(texture).tobytes() != want:
        fail(f"{name}: kestrane.decode gives other pixels")
    if Image.open(texture).convert("RGBA").tobytes() != want:
        fail(f"{name}: Pillow gives other pixels")
    if GdkPixbuf.Pixbuf.new_from_file(texture).read_pixel_bytes().get_data() != want:
        fail(f"{name}: gdk-pixbuf gives other pixels")
    if loaded_by_pieces(texture) != want:
        fail(f"{name}: gdk-pixbuf fed a byte at a time gives other pixels")


def main():
    with tempfile.TemporaryDirectory() as work:
        check(work, "twiddled", picture(32, 32, 1), ["--pixel", "4444"])
        check(work, "linear", picture(20, 12, 2), ["--layout", "linear", "--pixel", "4444"])
        thumbnail = os.path.join(work, "thumb.png")
        subprocess.run(["gdk-pixbuf-thumbnailer", "-s", "16", os.path.join(work, "twiddled.pvr"), thumbnail],
                       check=True)
        if Image.open(thumbnail).size != (16, 16):
            fail(f"gdk-pixbuf-thumbnailer wrote a thumbnail of {Image.open(thumbnail).size}")
    print("installed loaders ok: the gdk-pixbuf loader and the Python module")


main()
