"""PVR textures from Python, over libkestrane (libkestrane.so.1).

    probe(data_or_path)                 -> dict of the header's facts
    decode(data_or_path, ...)           -> Image: width, height, RGBA pixels
    encode(rgba, width, height, ...)    -> Texture (bytes), with .palette

Each takes the bytes of a texture (any bytes-like object) or a path (str or
os.PathLike). A path is read only as far as the texture reaches, and never
beyond what the library could decode, whatever the file's length.

An Image is the library's own pixel block: it supports the buffer protocol
with the shape height x width x 4 (red, green, blue, alpha, top row first),
so memoryview(image) and numpy.asarray(image) see those bytes without a
copy; the block is given back to the library when the last view goes.

Every failure of the library raises kestrane.Error, a ValueError, whose
text is the library's reason (kestrane_strerror) and whose .status is its
status number.

The library is found as libkestrane.so.1 on the loader's path, or at the
path in the environment variable KESTRANE_LIBRARY.
"""

import ctypes
import functools
import os
import weakref

from kestrane import _native
from kestrane._native import Error

__all__ = ["Error", "Image", "Texture", "probe", "decode", "encode", "read_texture"]

# Index textures' palettes: "PVPL" files (16 + 65,535 x 4 bytes) or text
# palettes of at most 4 MiB, as kestrane-convert reads them.
_MAX_PALETTE_BYTES = 4 << 20


def _is_path(value):
    return isinstance(value, (str, os.PathLike))


def read_texture(source):
    """The bytes of a texture from a path or an open binary file: its first
    bytes, then as many more as the probe says its layout reads (at most the
    library's limit). Bytes after the texture are not read."""
    if _is_path(source):
        with open(source, "rb") as f:
            return _native.read_bounded(f)
    return _native.read_bounded(source)


def _texture_bytes(data_or_path):
    return read_texture(data_or_path) if _is_path(data_or_path) else data_or_path


def probe(data_or_path):
    """The probe's fields as a dict: has_gbix, gbix_index, gbix_length,
    header_offset, pixel_format, data_format, width, height, mip_levels,
    bytes_needed, bytes_present, block_length (the PVRT block's length field)
    and block_present (its actual length), index_bits and palette_entries
    (index textures), verdict (a status number), decodes, reason (the
    verdict in words), undecoded (0, or 1 or 2 when the PixelFormat or the
    DataFormat has no decoder and the picture is black), and levels: for
    each stored mip level, full size first, a dict of level, width, height,
    offset, size, verdict, decodes. Raises Error when there is no texture
    header."""
    data = _texture_bytes(data_or_path)
    info = _native.probe(data)
    fields = _native.record_fields(info)
    for flag in ("has_gbix", "decodes"):
        fields[flag] = bool(fields[flag])
    fields["reason"] = _native.strerror(fields["verdict"])
    fields["levels"] = []
    for record in _native.probe_levels(data, info.mip_levels):
        level = _native.record_fields(record)
        level["decodes"] = bool(level["decodes"])
        fields["levels"].append(level)
    return fields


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
    kestrane-convert's PNG keeps them. Index textures take palette (bytes or
    a path of a "PVPL", JASC or GIMP palette; none gives grey levels) from
    entry 16 bank (4-bit) or 256 bank (8-bit). opaque makes every alpha 255.
    Only mip_level 0 decodes so far."""
    if palette is not None and _is_path(palette):
        with open(palette, "rb") as f:
            palette = f.read(_MAX_PALETTE_BYTES + 1)
    image = _native.decode_rgba(_texture_bytes(data_or_path), palette, bank, mip_level, opaque)
    return _wrap_pixels(image)


class Texture(bytes):
    """A texture file's bytes; .palette holds the "PVPL" palette file of an
    index format (else None)."""

    palette = None


def _picture_bytes(rgba, width, height):
    if _is_path(rgba):
        with open(rgba, "rb") as f:
            return f.read(4 * max(width, 0) * max(height, 0) + 1)
    return rgba


def encode(rgba, width, height, layout="twiddled", pixel=None, mips=False, gbix=None,
           palette_encoding=None, dither=False, effort="normal"):
    """A texture from width x height RGBA pixels (bytes-like, such as a
    height x width x 4 uint8 array, or a path of raw RGBA), with
    kestrane-encode's options: layout "twiddled", "vq", "small-vq" or
    "linear"; pixel "1555", "565", "4444", "index4" or "index8" (by default
    "565" for an opaque picture, "4444" for one with alpha); mips; gbix, a
    global index for a "GBIX" block first; palette_encoding "1555", "565",
    "4444" or "8888" for index formats; dither; effort "fast", "normal" or
    "max". Raises Error when the library refuses, with its reason."""
    options = _native.encode_options(layout=layout, pixel=pixel, mips=mips, gbix=gbix,
                                     palette_encoding=palette_encoding, dither=dither,
                                     effort=effort)
    texture, palette = _native.encode(options, _picture_bytes(rgba, width, height), width, height)
    result = Texture(texture)
    result.palette = palette
    return result
