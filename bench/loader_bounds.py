"""gdk-pixbuf-thumbnailer -s 256 over the loader of a build, on crafted
files that state more than they hold, beside whole textures of the largest
sizes: each file's peak resident memory (/usr/bin/time), exit status, the
thumbnailer's first line of error, and whether a thumbnail was written (and
whether it is all black). The loader's bound is 64 MiB + 2 x the RGBA of
the picture it decodes (the one a cut file states: its bytes are kept until
it ends), on top of the thumbnailer's own 16 MiB; a file refused at its
header has no picture. Exit status 1 when a peak misses its bound.
    loader_bounds.py BUILD WORK [LOADER.so LIBDIR]
LOADER.so and LIBDIR (the folder of its libkestrane.so.1) measure another
build's loader, such as a copy kept from before a change."""

import os
import struct
import subprocess
import sys
import tempfile

BUILD, WORK = sys.argv[1], sys.argv[2]
LOADER = sys.argv[3] if len(sys.argv) > 3 else os.path.join(BUILD, "gdkpixbuf",
                                                            "libpixbufloader-kestrane.so")
LIBDIR = sys.argv[4] if len(sys.argv) > 4 else os.path.join(BUILD, "lib")
MIB = 1 << 20
# gdk-pixbuf-thumbnailer's own peak on a file it refuses at once, less than
# this, comes on top of the loader's bound.
THUMBNAILER = 16 * MIB


def header(pixel_format, data_format, width, height, data=b""):
    return b"PVRT" + struct.pack("<IBBHHH", 8 + len(data), pixel_format, data_format, 0, width,
                                 height) + data


def gbix(length):
    return b"GBIX" + struct.pack("<I", length) + bytes(length)


def linear_565(width, height):
    """A whole linear RGB 5-6-5 texture of stripes (any 16 bits are a texel)."""
    row = bytes(range(256)) * (2 * width // 256 + 1)
    return header(1, 9, width, height, row[:2 * width] * height)


# (name, bytes, pixels of the picture a loader may decode: 0 for a refusal)
CASES = [
    ("dataformat10-8192x8192", header(1, 10, 8192, 8192), 0),
    ("index8-linear-8192x8192", header(6, 9, 8192, 8192), 0),
    ("dataformat10-65535x1024", header(1, 10, 65535, 1024), 0),
    ("index8-linear-65535x1024", header(6, 9, 65535, 1024), 0),
    ("linear565-65535x1024-header", header(1, 9, 65535, 1024), 0),
    ("linear565-8192x8192-half", linear_565(8192, 8192)[:8192 * 8192], 8192 * 8192),
    ("linear565-8193x8193-header", header(1, 9, 8193, 8193), 0),
    ("linear565-65535x1400", linear_565(65535, 1400), 0),
    ("gbix-70000", gbix(70000) + linear_565(16, 16), 0),
    ("pixelformat7-1024x1024-header", header(7, 1, 1024, 1024), 0),
    ("pixelformat7-1024x1024", header(7, 1, 1024, 1024, bytes(2 * 1024 * 1024)), 0),
    ("linear565-4096x4096", linear_565(4096, 4096), 4096 * 4096),
    ("linear565-8192x8192", linear_565(8192, 8192), 8192 * 8192),
]


def register():
    top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    sys.path[:0] = [os.path.join(top, "tests", "loaders")]
    import fixtures

    os.makedirs(WORK, exist_ok=True)
    fixtures.register_loader(LOADER, tempfile.mkdtemp(prefix="registered-", dir=WORK),
                             os.path.join(top, "desktop", "kestrane-mime.xml"))
    os.environ["LD_LIBRARY_PATH"] = LIBDIR


def thumbnail(path, out):
    if os.path.exists(out):
        os.unlink(out)
    run = subprocess.run(["/usr/bin/time", "-f", "peak %M", "gdk-pixbuf-thumbnailer", "-s", "256",
                          path, out], capture_output=True, text=True)
    lines = run.stderr.strip().splitlines()
    kib = int(lines[-1].split()[1])
    said = " ".join(line for line in lines[:-1] if not line.startswith("Command exited"))
    # The thumbnailer's warning ends with the loader's message.
    return kib, run.returncode, said[said.find("': ") + 3:] if "': " in said else said


def written(out):
    if not os.path.exists(out):
        return "none"
    from gi.repository import GdkPixbuf

    pixbuf = GdkPixbuf.Pixbuf.new_from_file(out)
    data = pixbuf.read_pixel_bytes().get_data()
    colours = set(data[i:i + 3] for i in range(0, len(data) - 2, pixbuf.get_n_channels()))
    black = colours == {b"\0\0\0"}
    return "%dx%d%s" % (pixbuf.get_width(), pixbuf.get_height(), " BLACK" if black else "")


def main():
    register()
    import gi

    gi.require_version("GdkPixbuf", "2.0")
    print("%-28s %9s %9s %-6s %4s %-14s %s" % ("file", "peak KiB", "bound", "", "exit", "thumbnail",
                                           "the thumbnailer's message"))
    status = 0
    for name, data, pixels in CASES:
        path, out = os.path.join(WORK, name + ".pvr"), os.path.join(WORK, name + ".png")
        with open(path, "wb") as f:
            f.write(data)
        kib, code, said = thumbnail(path, out)
        bound = (THUMBNAILER + 64 * MIB + 2 * 4 * pixels) // 1024
        within = kib <= bound
        status |= not within
        print("%-28s %9d %9d %-6s %4d %-14s %s" % (name, kib, bound, "" if within else "MISSES",
                                                   code, written(out), said))
    return status


sys.exit(main())
