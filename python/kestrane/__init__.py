"""PVR textures from Python, over libkestrane (libkestrane.so.1, 1.1.0 or
later).

    probe(data_or_path)                 -> dict of the header's facts
    decode(data_or_path, ...)           -> Image: width, height, RGBA pixels
    encode(rgba, width, height, ...)    -> Texture (bytes), with .palette

Each takes the bytes of a texture (any bytes-like object) or a path (str or
os.PathLike). A path is read only as far as the texture reaches, and only
when the library would decode the texture whole: a texture it refuses (too
large, outside its layout's limits, texels it does not decode) is refused
after its first bytes, whatever the file's length. decode(path) of an index
texture takes the palette beside it (NAME.pvp, as kestrane-convert does).

An Image is the library's own pixel block: it supports the buffer protocol
with the shape height x width x 4 (red, green, blue, alpha, top row first),
so memoryview(image) and numpy.asarray(image) see those bytes without a
copy; the block is given back to the library when the last view goes.

Every refusal of the library raises kestrane.Error, a ValueError and an
OSError, whose text is the library's reason in kestrane-convert's words
(such as "too large: 65535 x 1400 is 91749000 pixels; at most 64 Mi pixels
are written") and whose .status is its status number. An argument out of its
range (a negative side, a bank past 32 bits) raises ValueError naming it,
before anything is read.

The library is found as libkestrane.so.1 on the loader's path, or at the
path in the environment variable KESTRANE_LIBRARY.
"""

import contextlib
import ctypes
import functools
import os
import stat
import weakref

from kestrane import _native
from kestrane._native import Error

__all__ = ["Error", "Image", "Texture", "probe", "decode", "encode", "read_texture"]

# Index textures' palettes: "PVPL" files (16 + 65,535 x 4 bytes) or text
# palettes of at most 4 MiB, as kestrane-convert reads them; the library
# refuses a longer one, and is shown its length without its bytes.
_MAX_PALETTE_BYTES = 4 << 20


def _is_path(value):
    return isinstance(value, (str, os.PathLike))


def _is_file(value):
    """An open binary file: something with read() that is not bytes-like
    (an mmap object has both; its bytes are taken as they are)."""
    if not hasattr(value, "read"):
        return False
    try:
        memoryview(value).release()
    except TypeError:
        return True
    return False


@contextlib.contextmanager
def _binary(source):
    """source open for reading: a path opened here, or the caller's file."""
    if _is_path(source):
        with open(source, "rb") as f:
            yield f
    else:
        yield source


def _read_regular_palette(path):
    """The palette in the regular file at path; None when there is none
    there (or it cannot be opened): a FIFO or a device beside a texture is
    never waited on or read."""
    try:
        handle = os.open(path, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0))
    except OSError:
        return None
    try:
        if not stat.S_ISREG(os.fstat(handle).st_mode):
            return None
        with os.fdopen(handle, "rb", closefd=False) as f:
            return _native.read_palette(f, _MAX_PALETTE_BYTES)
    finally:
        os.close(handle)


def _without_extension(path):
    """path without its name's extension (from the name's last dot, when
    the name does not start there), as kestrane-convert cuts it."""
    start = max(path.rfind(s) for s in (os.sep, os.altsep) if s) + 1
    dot = path.rfind(".")
    return path[:dot] if dot > start else path


def _palette_beside(path):
    """The bytes of the palette kestrane-convert takes for the texture at
    path when none is given: NAME.pvp, the extension in any letter case,
    lower case first. None when there is none."""
    stem = _without_extension(os.fsdecode(os.fspath(path)))
    for mask in range(8):
        extension = "".join(c.upper() if mask >> i & 1 else c for i, c in enumerate("pvp"))
        palette = _read_regular_palette(stem + "." + extension)
        if palette is not None:
            return palette
    return None


def _read_palette(palette):
    """A palette argument's bytes: those given, or a path's, read within
    the palettes' bound."""
    if not _is_path(palette):
        return palette
    with open(palette, "rb") as f:
        return _native.read_palette(f, _MAX_PALETTE_BYTES)


def _is_index_texture(head):
    info = _native.probe(head, raising=False)
    return info is not None and info.index_bits > 0


def _read_for(f, path, request, palette=None, head=None):
    """The texture's bytes from f (its first bytes read already, when head
    holds them), for request: it gets the palette given, or for an index
    texture at path the one beside it. Raises the library's refusal (Error)
    once the first bytes show it, reading no further."""
    if head is None:
        head = _native.read_head(f)
    if palette is None and path and _is_index_texture(head):
        palette = _palette_beside(path)
    request.set_palette(palette)
    return _native.read_rest(f, head, request)


def read_texture(source):
    """The bytes of a texture from a path or an open binary file: its first
    bytes (64 KiB, or fewer where the file ends, or on as far as its header
    behind a longer "GBIX" block, a block past 64 MiB stepped over in a
    file, the bytes then starting at the header), then as many more as its
    layout reads when the library's verdict on its header is that it
    decodes; a texture the library refuses gives those first bytes alone.
    Nothing past the texture is read but within the first 64 KiB."""
    with _binary(source) as f:
        head = _native.read_head(f)
        try:
            return _native.read_rest(f, head, _native.RgbaRequest())
        except Error:
            return head


def probe(data_or_path):
    """The probe's fields as a dict: has_gbix, gbix_index, gbix_length,
    header_offset, pixel_format, data_format, width, height, mip_levels,
    bytes_needed, bytes_present (the bytes read of a path), block_length
    (the PVRT block's length field) and block_present (its actual length),
    index_bits and palette_entries (index textures), verdict (a status
    number), decodes, reason (why decode() refuses the texture, in the
    library's words, the palette beside a path's index texture judged too;
    "" when it does not), undecoded (0, or 1 or 2 when the
    PixelFormat or the DataFormat has no decoder), and levels: for each
    stored mip level, full size first, a dict of level, width, height,
    offset, size, verdict, decodes. Raises Error when there is no texture
    header."""
    request = _native.RgbaRequest()
    refused, first = None, b""
    if _is_path(data_or_path):
        with open(data_or_path, "rb") as f:
            head = _native.read_head(f)
            try:
                data = _read_for(f, data_or_path, request, head=head)
            except Error as e:
                data, refused = head, e
            f.seek(0)
            first = f.read(12)
    else:
        data = data_or_path
    info = _native.probe(data)
    fields = _native.record_fields(info)
    for flag in ("has_gbix", "decodes"):
        fields[flag] = bool(fields[flag])
    fields["reason"] = str(refused) if refused is not None else request.describe(data)
    fields["levels"] = []
    for record in _native.probe_levels(data, info.mip_levels):
        level = _native.record_fields(record)
        level["decodes"] = bool(level["decodes"])
        fields["levels"].append(level)
    if first[:4] == b"GBIX" and bytes(data[:4]) == b"PVRT":
        _count_from_the_file(fields, first)
    return fields


def _count_from_the_file(fields, first):
    """fields of a texture read from its header on, behind a "GBIX" block
    too long to keep, whose first bytes are first: as the whole file's."""
    length = int.from_bytes(first[4:8], "little")
    skipped = 8 + length
    fields.update(has_gbix=True, gbix_length=length,
                  gbix_index=int.from_bytes(first[8:8 + min(4, length)], "little"))
    for name in ("header_offset", "bytes_needed", "bytes_present"):
        fields[name] += skipped
    for level in fields["levels"]:
        level["offset"] += skipped


class Image:
    """What an Image adds to its ctypes array of height x width x 4 bytes."""

    @property
    def height(self):
        return self._height

    @property
    def width(self):
        return self._width

    @property
    def missing_entries(self):
        """Texels whose index lay past the palette's end."""
        return self._missing

    @property
    def grey(self):
        """True for an index texture decoded without a palette."""
        return self._grey

    def tobytes(self):
        return bytes(memoryview(self))

    def __repr__(self):
        return "<kestrane.Image %d x %d RGBA>" % (self._width, self._height)


@functools.lru_cache(maxsize=64)
def _image_type(width, height):
    array = ctypes.c_ubyte * 4 * width * height
    return type("Image", (array, Image), {"__module__": __name__})


def _wrap_pixels(image):
    """An Image over the library's block, freed when its last view goes."""
    width, height = image.width, image.height
    kind = _image_type(width, height)
    if image.pixels:
        result = kind.from_address(image.pixels)
        # Not at exit: a view may outlive the Image until the very end.
        weakref.finalize(result, _native.free, image.pixels).atexit = False
    else:
        result = kind()
    result._width, result._height = width, height
    result._missing = image.missing_entries
    result._grey = bool(image.grey)
    return result


def decode(data_or_path, palette=None, bank=0, mip_level=0, opaque=False):
    """The texture's texels as RGBA at full range with their own alpha, as
    kestrane-convert's PNG keeps them, of mip level mip_level (0 the full
    image; probe's levels lists those stored). Index textures take palette
    (bytes or a path of a "PVPL", JASC or GIMP palette), from entry 16 bank
    (4-bit) or 256 bank (8-bit); without one, decode(path) takes NAME.pvp
    beside the texture when there is one, and bytes show grey levels.
    opaque makes every alpha 255. Raises Error, with the library's reason,
    for a texture it does not decode, texels it has no decoder for
    included."""
    request = _native.RgbaRequest(bank, mip_level, opaque)
    palette = _read_palette(palette)
    if not _is_path(data_or_path):
        request.set_palette(palette)
        return _wrap_pixels(request.decode(data_or_path))
    with open(data_or_path, "rb") as f:
        data = _read_for(f, data_or_path, request, palette)
    return _wrap_pixels(request.decode(data))


class Texture(bytes):
    """A texture file's bytes; .palette holds the "PVPL" palette file of an
    index format (else None)."""

    palette = None


def encode(rgba, width, height, layout="twiddled", pixel=None, mips=False, gbix=None,
           palette_encoding=None, dither=False, effort="normal"):
    """A texture from width x height RGBA pixels (bytes-like, such as a
    height x width x 4 uint8 array, a path of raw RGBA or an open binary
    file, of which 4 x width x height bytes are read, once the library has
    taken the sides), with kestrane-encode's options: layout "twiddled",
    "vq", "small-vq" or "linear"; pixel "1555", "565", "4444", "yuv422",
    "index4" or "index8" (by default "565" for an opaque picture, "4444" for
    one with alpha); mips; gbix, a global index for a "GBIX" block first;
    palette_encoding "1555", "565", "4444" or "8888" for index formats;
    dither; effort "fast", "normal" or "max". Raises Error when the library
    refuses, with its reason."""
    width, height = _native.picture_sides(width, height)
    options = _native.encode_options(layout=layout, pixel=pixel, mips=mips, gbix=gbix,
                                     palette_encoding=palette_encoding, dither=dither,
                                     effort=effort)
    if _is_path(rgba) or _is_file(rgba):
        _native.check_sides(options, width, height)
        with _binary(rgba) as f:
            rgba = _native.read_up_to(f, 4 * width * height)
    texture, palette = _native.encode(options, rgba, width, height, Texture)
    texture.palette = palette
    return texture
