"""The gdk-pixbuf loader and the Python module against PNG of the same
picture, in one interleaved run: for the benchmark textures of 1024 and 2048
on a side, the loader's time to a full picture (Pixbuf.new_from_file, and a
PixbufLoader fed 64 KiB pieces as file managers read) against gdk-pixbuf's
own PNG loader on kestrane-convert's PNG of the texture, and kestrane.decode
against PIL.Image.open(png).load(). Prints medians and their ratios.
    loaders.py BUILD WORK [RUNS]"""

import os
import random
import statistics
import subprocess
import sys
import time

BUILD, WORK = sys.argv[1], sys.argv[2]
RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 15
TEXTURES = ["twiddled16", "linear", "vq", "smallvq"]  # 1024, 1024, 2048, 2048


def prepare():
    os.makedirs(WORK, exist_ok=True)
    subprocess.run([os.path.join(BUILD, "bench", "kestrane-bench-textures"), WORK], check=True)
    for name in TEXTURES:
        stem = os.path.join(WORK, name)
        subprocess.run([os.path.join(BUILD, "kestrane-convert"), "--format", "png", stem + ".pvr",
                        stem + ".png"], check=True)
    top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    sys.path[:0] = [os.path.join(top, "python"), os.path.join(top, "tests", "loaders")]
    import fixtures

    fixtures.register_loader(os.path.join(BUILD, "gdkpixbuf", "libpixbufloader-kestrane.so"),
                             WORK, os.path.join(top, "desktop", "kestrane-mime.xml"))
    os.environ["KESTRANE_LIBRARY"] = os.path.join(BUILD, "lib", "libkestrane.so.1")


prepare()
import gi  # noqa: E402

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402
from PIL import Image  # noqa: E402

import kestrane  # noqa: E402


def pixbuf_in_pieces(path, kind):
    loader = GdkPixbuf.PixbufLoader.new_with_type(kind)
    with open(path, "rb") as f:
        while piece := f.read(64 * 1024):
            loader.write(piece)
    loader.close()
    return loader.get_pixbuf()


def pil_load(path):
    with Image.open(path) as image:
        image.load()


# (what, candidate, baseline): each a function of the texture's stem.
PAIRS = [
    ("gdk-pixbuf new_from_file", lambda s: GdkPixbuf.Pixbuf.new_from_file(s + ".pvr"),
     lambda s: GdkPixbuf.Pixbuf.new_from_file(s + ".png")),
    ("gdk-pixbuf loader, 64 KiB pieces", lambda s: pixbuf_in_pieces(s + ".pvr", "kestrane"),
     lambda s: pixbuf_in_pieces(s + ".png", "png")),
    ("python decode / PIL open+load", lambda s: kestrane.decode(s + ".pvr"),
     lambda s: pil_load(s + ".png")),
]


def measure():
    times = {}
    jobs = [(n, p, side) for n in TEXTURES for p in range(len(PAIRS)) for side in (1, 2)]
    for _ in range(RUNS):
        random.shuffle(jobs)
        for name, pair, side in jobs:
            function = PAIRS[pair][side]
            start = time.perf_counter()
            function(os.path.join(WORK, name))
            times.setdefault((name, pair, side), []).append(time.perf_counter() - start)
    return times


def report(times):
    print("%-34s %-11s %10s %10s %7s" % ("median of %d runs" % RUNS, "texture", "PVR ms",
                                         "PNG ms", "ratio"))
    for pair, (what, _, _) in enumerate(PAIRS):
        for name in TEXTURES:
            ours = statistics.median(times[(name, pair, 1)]) * 1000
            png = statistics.median(times[(name, pair, 2)]) * 1000
            side = kestrane.probe(os.path.join(WORK, name + ".pvr"))["width"]
            print("%-34s %-11s %10.2f %10.2f %7.3f" % (what, "%s %d" % (name, side), ours, png,
                                                       ours / png))


for name in TEXTURES:  # the same picture both ways, before anything is timed
    stem = os.path.join(WORK, name)
    with Image.open(stem + ".png") as png:
        assert png.convert("RGBA").tobytes() == kestrane.decode(stem + ".pvr").tobytes(), name
report(measure())
