"""The loaders' tests' textures, written by kestrane-loader-fixtures from the
tests' model: (name, width, height, texture bytes, model RGBA) for one
texture of every layout the library decodes, and hostile variants of them;
index textures' palettes beside them, NAME.pvp, with the RGBA they give;
and gdk-pixbuf pointed at a loader of this build (also for bench/loaders.py)."""

import os
import subprocess
import sys
import tempfile


def _programs_environment():
    """The environment for this build's programs, which carry their own
    sanitizer runtime in the sanitizer build."""
    return {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}


def write(folder):
    """Writes the textures into folder; returns their cases."""
    subprocess.run([os.environ["KESTRANE_FIXTURES"], folder], check=True, env=_programs_environment())
    cases = []
    with open(os.path.join(folder, "index.txt")) as index:
        for line in index:
            name, width, height = line.split()
            stem = os.path.join(folder, name)
            with open(stem + ".pvr", "rb") as f:
                texture = f.read()
            with open(stem + ".rgba", "rb") as f:
                rgba = f.read()
            cases.append((name, int(width), int(height), texture, rgba))
    return cases


def through_palettes(folder):
    """{name: RGBA} of the index textures write(folder) wrote, through the
    palette it wrote beside each, NAME.pvp, by the model."""
    colours = {}
    with open(os.path.join(folder, "index.txt")) as index:
        for line in index:
            name = line.split()[0]
            path = os.path.join(folder, name + ".palette.rgba")
            if os.path.exists(path):
                with open(path, "rb") as f:
                    colours[name] = f.read()
    return colours


def cases():
    with tempfile.TemporaryDirectory() as folder:
        return write(folder)


def _with_header(texture, offset, value, size):
    at = texture.find(b"PVRT") + offset
    return texture[:at] + value.to_bytes(size, "little") + texture[at + size:]


def hostile(texture):
    """(what, bytes) of files no loader may take: cut short, huge sides, no
    magic, a GBIX block that never ends."""
    yield "empty", b""
    yield "magic alone", texture[:4]
    yield "header alone", texture[:texture.find(b"PVRT") + 16]
    yield "one byte short", texture[:-1]
    yield "half", texture[:len(texture) // 2]
    yield "sides 65535", _with_header(_with_header(texture, 12, 65535, 2), 14, 65535, 2)
    yield "no magic", b"XXXX" + texture[4:]
    yield "endless GBIX", b"GBIX" + (0xFFFFFFF0).to_bytes(4, "little") + b"\0" * 100000


def bit_flips(texture, count=300):
    """Copies of texture with one bit flipped each, spread over its bytes."""
    step = max(1, len(texture) * 8 // count)
    for bit in range(0, len(texture) * 8, step):
        flipped = bytearray(texture)
        flipped[bit // 8] ^= 1 << (bit % 8)
        yield bytes(flipped)


def register_loader(loader, folder, mime_xml):
    """Points gdk-pixbuf, before it is first loaded, at a loaders.cache of
    this loader alone (gdk-pixbuf's PNG is built in) and at the project's
    MIME type in a data folder of its own: gdk-pixbuf picks a loader by the
    type that shared-mime-info's magic finds."""
    mime = os.path.join(folder, "mime")
    os.makedirs(os.path.join(mime, "packages"))
    with open(mime_xml, "rb") as source:
        with open(os.path.join(mime, "packages", "kestrane.xml"), "wb") as f:
            f.write(source.read())
    subprocess.run(["update-mime-database", mime], check=True)
    os.environ["XDG_DATA_DIRS"] = folder + ":" + os.environ.get("XDG_DATA_DIRS", "/usr/share")
    query = subprocess.run(["pkg-config", "--variable=gdk_pixbuf_query_loaders", "gdk-pixbuf-2.0"],
                           check=True, capture_output=True, text=True).stdout.strip()
    cache = os.path.join(folder, "loaders.cache")
    with open(cache, "w") as f:
        subprocess.run([query, loader], check=True, stdout=f)
    os.environ["GDK_PIXBUF_MODULE_FILE"] = cache


def _header(pixel_format, data_format, width, height, data=b""):
    return (b"PVRT" + (8 + len(data)).to_bytes(4, "little") + bytes([pixel_format, data_format, 0, 0])
            + width.to_bytes(2, "little") + height.to_bytes(2, "little") + data)


def refused(folder, cases):
    """Files that begin with "PVRT" or "GBIX" and do not decode, written
    into folder: (what, path, identified). Unidentified ones hold no texture
    header; identified ones are textures the library refuses: cut short,
    outside their layout's limits, too large (sparse files of 147 and 183 MB),
    texels without a decoder, a palette beside them that is no palette."""
    texture = next(c[3] for c in cases if c[0] == "twiddled-1555")
    index = next(c[3] for c in cases if c[0] == "index8-mips")
    at = texture.find(b"PVRT")
    files = [
        ("magic alone", b"PVRT", False),
        ("GBIX alone", b"GBIX", False),
        ("endless GBIX", b"GBIX" + (0xFFFFFFF0).to_bytes(4, "little") + bytes(4096), False),
        ("GBIX without a header behind", b"GBIX" + (4).to_bytes(4, "little") + bytes(4) + b"PVRX"
         + texture[at + 4:], False),
        ("header alone", texture[:at + 16], True),
        ("one byte short", texture[:-1], True),
        ("GBIX before a cut texture", b"GBIX" + (8).to_bytes(4, "little") + bytes(8) + texture[:-1], True),
        ("twiddled beyond its limits", _header(1, 1, 2048, 2048), True),
        ("bump map texels", _header(4, 1, 8, 8, bytes(128)), True),
        ("DataFormat 10, 8192 x 8192", _header(1, 10, 8192, 8192), True),
        ("8-bit indices in the linear layout", _header(6, 9, 8192, 8192), True),
        ("a palette beside that is none", index, True),
    ]
    written = []
    for number, (what, data, identified) in enumerate(files):
        path = os.path.join(folder, "refused-%d.pvr" % number)
        with open(path, "wb") as f:
            f.write(data)
        written.append((what, path, identified))
    with open(os.path.join(folder, "refused-%d.pvp" % (len(files) - 1)), "wb") as f:
        f.write(b"PVPL" + (16).to_bytes(4, "little") + bytes([6, 0]))
    # Sparse, whole: one past the bitmap's limit too, one within it.
    for width, height in ((65535, 1400), (8192, 9000)):
        large = os.path.join(folder, "too-large-%d.pvr" % width)
        with open(large, "wb") as f:
            f.write(_header(1, 9, width, height))
            f.truncate(16 + 2 * width * height)
        written.append(("too large, whole, %d x %d" % (width, height), large, True))
    return written


def converters_reason(path):
    """kestrane-convert's reason for refusing path as a PNG, with --strict
    so that texels it does not decode are refused too: its line's words
    after the file's name (the texture's, or the palette's beside it)."""
    with tempfile.TemporaryDirectory() as out:
        run = subprocess.run([os.environ["KESTRANE_CONVERT"], "--strict", path,
                              os.path.join(out, "out.png")], capture_output=True, text=True,
                             env=_programs_environment())
    lines = run.stderr.splitlines()
    if run.returncode != 1 or len(lines) != 1 or not lines[0].startswith("kestrane-convert: "):
        raise AssertionError("kestrane-convert did not refuse %s in one line: %r" % (path, run.stderr))
    return lines[0][len("kestrane-convert: "):].split(": ", 1)[1]


def peak_growth(code):
    """Bytes a fresh python3's peak resident memory grows by while it runs
    code, after importing kestrane, kestrane.pillow and PIL.Image."""
    script = ("import resource, kestrane, kestrane.pillow\nfrom PIL import Image\n"
              "before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n" + code +
              "\nprint(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before)")
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    return int(run.stdout.split()[-1]) * 1024
