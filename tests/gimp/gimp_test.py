#!/usr/bin/python3
"""The GIMP plug-in as a script uses it, headless.

    gimp_test.py BUILD_DIR      this build's plug-in and programs
    gimp_test.py --installed    the plug-in GIMP finds installed, and the
                                programs in /usr/bin (the package test)

Pictures whose colours each pixel encoding holds exactly are made here and
turned into textures of every layout by kestrane-encode. gimp-console-2.10,
with a profile of its own that holds only this build's plug-in, then runs
one Script-Fu batch: it opens every texture (and a mip level), exports each
as PNG, opens PNG pictures and exports them as textures, and opens hostile
files. The PNG files must hold the pictures' pixels; the exported textures,
read back by kestrane-convert, too; a texture exported with the settings
left to the plug-in keeps the opened one's layout, pixel format and GBIX
block; every hostile file, and every texture whose texels the library does
not decode, is refused with the library's reason, and GIMP goes on to the
next command.
"""

import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

from PIL import Image

INSTALLED = sys.argv[1] == "--installed"
BUILD = "/usr/bin" if INSTALLED else os.path.abspath(sys.argv[1])
ENCODE = os.path.join(BUILD, "kestrane-encode")
CONVERT = os.path.join(BUILD, "kestrane-convert")
PLUGIN = None if INSTALLED else os.path.join(BUILD, "gimp", "file-kestrane")
rng = random.Random(7)
failures = []


def widen(v, bits):
    """A channel of `bits` bits at full range, as the format widens it."""
    return (v << (8 - bits)) | (v >> (2 * bits - 8)) if bits >= 4 else v


def colour(encoding):
    if encoding == "565":
        return (widen(rng.randrange(32), 5), widen(rng.randrange(64), 6), widen(rng.randrange(32), 5), 255)
    if encoding == "1555":
        return (widen(rng.randrange(32), 5), widen(rng.randrange(32), 5), widen(rng.randrange(32), 5),
                rng.choice((0, 255)))
    # 4-4-4-4: each channel v * 17.
    return tuple(rng.randrange(16) * 17 for _ in range(4))


def picture(width, height, encoding, cell=1, colours=None):
    """Random pixels of the encoding, in cells of cell x cell pixels of one
    colour, drawn from `colours` different ones when given."""
    palette = [colour(encoding) for _ in range(colours)] if colours else None
    image = Image.new("RGBA", (width, height))
    for cy in range(0, height, cell):
        for cx in range(0, width, cell):
            c = rng.choice(palette) if palette else colour(encoding)
            for y in range(cy, min(cy + cell, height)):
                for x in range(cx, min(cx + cell, width)):
                    image.putpixel((x, y), c)
    return image


def blocks(width, height, count):
    """A picture of 2 x 2 blocks drawn from `count` different ones, which a
    codebook of at least `count` codes holds exactly."""
    choices = [picture(2, 2, "565") for _ in range(count)]
    image = Image.new("RGBA", (width, height))
    for y in range(0, height, 2):
        for x in range(0, width, 2):
            image.paste(rng.choice(choices), (x, y))
    return image


def same_pixels(name, got_path, expected):
    got = Image.open(got_path).convert("RGBA")
    if got.size != expected.size:
        failures.append(f"{name}: {got.size} pixels, not {expected.size}")
        return
    for (g, e) in zip(got.getdata(), expected.getdata()):
        # Where a pixel is transparent, only its alpha is compared.
        if (g if e[3] else g[3]) != (e if e[3] else e[3]):
            failures.append(f"{name}: pixel {g} where the picture has {e}")
            return


def encode(work, name, image, *args):
    source = os.path.join(work, name + "-picture.png")
    image.save(source)
    texture = os.path.join(work, name + ".pvr")
    subprocess.run([ENCODE, *args, source, texture], check=True, capture_output=True)
    return texture


def scheme(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def load_and_png(texture, level, png):
    return (f"(let* ((image (car (file-pvr-load RUN-NONINTERACTIVE {scheme(texture)} {scheme(texture)} {level})))"
            f" (layer (car (gimp-image-get-active-layer image))))"
            f" (file-png-save2 RUN-NONINTERACTIVE image layer {scheme(png)} {scheme(png)} 0 9 0 0 0 0 0 0 1)"
            f" (gimp-image-delete image))")


def png_and_export(png, texture, settings):
    values = " ".join(str(v) for v in settings)
    return (f"(let* ((image (car (file-png-load RUN-NONINTERACTIVE {scheme(png)} {scheme(png)})))"
            f" (layer (car (gimp-image-get-active-layer image))))"
            f" (file-pvr-export RUN-NONINTERACTIVE image layer {scheme(texture)} {scheme(texture)} {values})"
            f" (gimp-image-delete image))")


def reexport(source, texture):
    """Opens a texture and exports it with every setting left to the plug-in."""
    return (f"(let* ((image (car (file-pvr-load RUN-NONINTERACTIVE {scheme(source)} {scheme(source)} 0)))"
            f" (layer (car (gimp-image-get-active-layer image))))"
            f" (file-pvr-export RUN-NONINTERACTIVE image layer {scheme(texture)} {scheme(texture)} -1 -1 -1 -1 -1 -1)"
            f" (gimp-image-delete image))")


def run_gimp(work, commands):
    profile = os.path.join(work, "profile")
    plug_ins = os.path.join(profile, "plug-ins", "file-kestrane")
    os.makedirs(plug_ins)
    os.makedirs(os.path.join(profile, "gradients"))
    if PLUGIN:
        shutil.copy(PLUGIN, plug_ins)
    env = dict(os.environ, GIMP2_DIRECTORY=profile, HOME=work, LC_ALL="C.UTF-8")
    env.pop("DISPLAY", None)
    args = ["gimp-console-2.10", "-i", "-d", "-f", "--no-splash"]
    for command in commands:
        args += ["-b", command]
    args += ["-b", "(gimp-quit 0)"]
    done = subprocess.run(args, env=env, capture_output=True, text=True, timeout=600, cwd=work)
    return done.stdout + done.stderr


def header(path):
    data = open(path, "rb").read()
    gbix = None
    if data[:4] == b"GBIX":
        length = struct.unpack_from("<I", data, 4)[0]
        gbix = data[: 8 + length]
        data = data[8 + length:]
    return gbix, data[8], data[9]


def main():
    work = tempfile.mkdtemp()
    try:
        run(work)
    finally:
        shutil.rmtree(work)
    if failures:
        print("\n".join("gimp plug-in: " + f for f in failures), file=sys.stderr)
        sys.exit(1)
    print("gimp plug-in: every texture opened, exported and refused as it should be")


def run(work):
    j = lambda name: os.path.join(work, name)
    loads = {  # name: (picture, encoder's arguments, mip level, the level's picture)
        "twiddled565": (picture(64, 64, "565"), ["--pixel", "565"]),
        "twiddled1555": (picture(32, 32, "1555"), ["--pixel", "1555"]),
        "twiddled4444": (picture(16, 16, "4444"), ["--pixel", "4444", "--gbix", "1234"]),
        "linear": (picture(48, 40, "565"), ["--layout", "linear", "--pixel", "565"]),
        "vq": (blocks(64, 64, 64), ["--layout", "vq", "--pixel", "565", "--effort", "max"]),
        "smallvq": (blocks(32, 32, 8), ["--layout", "small-vq", "--pixel", "565", "--effort", "max"]),
        "index4": (picture(32, 32, "4444", colours=16), ["--pixel", "index4"]),
        "index8": (picture(64, 64, "4444", colours=200), ["--pixel", "index8"]),
    }
    commands, checks = [], []
    for name, (image, args) in loads.items():
        texture = encode(work, name, image, *args)
        commands.append(load_and_png(texture, 0, j(name + "-gimp.png")))
        checks.append((name, j(name + "-gimp.png"), image))
    # A mip level: cells of 2 x 2 make the box filter's level exact.
    mipped = picture(64, 64, "565", cell=2)
    texture = encode(work, "mips", mipped, "--pixel", "565", "--mips")
    commands.append(load_and_png(texture, 1, j("mips-level1.png")))
    checks.append(("mip level 1", j("mips-level1.png"), mipped.resize((32, 32), Image.NEAREST)))

    exports = {  # name: (picture, layout, pixel format)
        "export-twiddled4444": (picture(32, 32, "4444"), 0, 2),
        "export-linear565": (picture(24, 16, "565"), 3, 1),
        "export-vq": (blocks(32, 32, 32), 1, 1),
        "export-index4": (picture(16, 16, "4444", colours=12), 0, 5),
    }
    for name, (image, layout, pixel) in exports.items():
        image.save(j(name + ".png"))
        commands.append(png_and_export(j(name + ".png"), j(name + ".pvr"), [layout, pixel, 0, 0, 0, 2]))
    commands.append(reexport(j("twiddled4444.pvr"), j("again.pvr")))

    hostile = {
        "cut.pvr": open(j("twiddled565.pvr"), "rb").read()[:100],
        "huge.pvr": b"PVRT" + struct.pack("<IBBHHH", 1 << 20, 1, 9, 0, 65535, 65535),
        "gbix-only.pvr": b"GBIX" + struct.pack("<I", 0xFFFFFFF0) + b"\0" * 8,
        "empty.pvr": b"",
    }
    # Textures that decode, but to black: texels this library has no
    # decoder for, stated by a header of 16 bytes (8192 x 8192: 256 MiB of
    # RGBA, were it taken) or with their texels.
    undecoded = {  # name: (file, the library's reason)
        "dataformat10.pvr": (b"PVRT" + struct.pack("<IBBHHH", 8, 1, 10, 0, 8192, 8192),
                             "DataFormat 10 (unknown) is not decoded"),
        "bump.pvr": (b"PVRT" + struct.pack("<IBBHHH", 8 + 128, 4, 1, 0, 8, 8) + bytes(range(128)),
                     "PixelFormat 4 (bump map) is not decoded"),
        "index8-linear.pvr": (b"PVRT" + struct.pack("<IBBHHH", 8, 6, 9, 0, 8192, 8192),
                              "PixelFormat 6 (8-bit index) is not decoded"),
    }
    for name, (data, _) in undecoded.items():
        hostile[name] = data
    for name, data in hostile.items():
        open(j(name), "wb").write(data)
        commands.append(load_and_png(j(name), 0, j(name + ".png")))
    commands.append(load_and_png(j("twiddled565.pvr"), 0, j("after-hostile.png")))

    log = run_gimp(work, commands)
    for name, path, image in checks:
        if not os.path.exists(path):
            failures.append(f"{name}: GIMP wrote no PNG; its output:\n{log}")
            continue
        same_pixels(name, path, image)
    for name, (image, _, _) in exports.items():
        if not os.path.exists(j(name + ".pvr")):
            failures.append(f"{name}: the export wrote no texture; GIMP's output:\n{log}")
            continue
        subprocess.run([CONVERT, j(name + ".pvr"), j(name + "-back.png")], check=True, capture_output=True)
        same_pixels(name, j(name + "-back.png"), image)
    if not os.path.exists(j("export-index4.pvp")):
        failures.append("an index export wrote no palette beside the texture")
    if os.path.exists(j("again.pvr")):
        if header(j("again.pvr")) != header(j("twiddled4444.pvr")):
            failures.append(f"a re-export's GBIX and formats {header(j('again.pvr'))} are not the opened texture's")
    else:
        failures.append(f"the re-export wrote no texture; GIMP's output:\n{log}")
    for name in hostile:
        if os.path.exists(j(name + ".png")):
            failures.append(f"{name}: opened, though it is no texture that decodes")
    if "crashed" in log or "terminated" in log:
        failures.append(f"the plug-in crashed:\n{log}")
    if not os.path.exists(j("after-hostile.png")):
        failures.append(f"GIMP did not go on after the hostile files:\n{log}")
    reasons = {"cut.pvr": "data ends before the texture does", "empty.pvr": "not a PVR texture"}
    reasons.update((name, reason) for name, (_, reason) in undecoded.items())
    for name, reason in reasons.items():
        if f"{name}: {reason}" not in log:
            failures.append(f"{name} was not refused with the library's reason, {reason!r}:\n{log}")


main()
