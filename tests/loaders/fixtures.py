"""The loaders' tests' textures, written by kestrane-loader-fixtures from the
tests' model: (name, width, height, texture bytes, model RGBA) for one
texture of every layout the library decodes, and hostile variants of them;
index textures' palettes beside them, NAME.pvp, with the RGBA they give;
and gdk-pixbuf pointed at a loader of this build (also for bench/loaders.py)."""

import os
import subprocess
import tempfile


def write(folder):
    """Writes the textures into folder; returns their cases."""
    # The writer carries its own sanitizer runtime in the sanitizer build.
    environment = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    subprocess.run([os.environ["KESTRANE_FIXTURES"], folder], check=True, env=environment)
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
