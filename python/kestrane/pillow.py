"""A Pillow plugin for PVR textures, over kestrane. After

    import kestrane.pillow

Image.open("x.pvr") reads a texture (any file that begins with a "PVRT"
or a "GBIX" block; RGBA, the texels' own alpha; index textures through
the palette beside the file, NAME.pvp with the extension in any letter
case, as kestrane-convert finds it, else grey), and
img.save("x.pvr", layout="vq", pixel="565") writes one, with every option
of kestrane.encode. An index texture's palette is written beside it as
NAME.pvp (or to palette_out=PATH), replaced whole.

Faults are what Pillow's callers catch: a file with no texture header
behind its "PVRT" or "GBIX" raises UnidentifiedImageError, as Pillow's own
formats do; a texture the library refuses (cut short, too large, outside
its layout's limits, texels it does not decode, a palette beside it that is
no palette) raises kestrane.Error, an OSError, from Image.open with the
library's reason.
"""

import os
import tempfile

from PIL import Image, ImageFile

import kestrane

FORMAT = "PVR"
_MAGICS = (b"PVRT", b"GBIX")


def _accept(prefix):
    return prefix[:4] in _MAGICS


class PvrImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "PVR texture"

    def _open(self):
        # Every check is made here, the palette's too, so that load() has
        # only the decoding left and nothing of the picture's size is set up
        # for a texture the library refuses.
        request = kestrane._native.RgbaRequest()
        try:
            data = kestrane._read_for(self.fp, self.filename, request)
            request.check(data)
        except kestrane.Error as e:
            if e.status == kestrane._native.NOT_TEXTURE:
                raise SyntaxError(str(e)) from None  # Pillow tries its other plugins
            raise
        info = kestrane._native.probe(data)
        self._request, self._texture = request, data
        self._size = (info.width, info.height)
        self.mode = "RGBA"
        self.info["gbix"] = info.gbix_index if info.has_gbix else None
        self.tile = []

    def load(self):
        if self._texture is not None:
            pixels = kestrane._wrap_pixels(self._request.decode(self._texture))
            self._texture = None  # before Pillow's copy: two pictures at most
            self.im = Image.core.new("RGBA", self.size)
            self.frombytes(pixels)  # one copy, into Pillow's own storage
        return Image.Image.load(self)


def _replace(path, data):
    """Writes data to path as a new file renamed over the old one."""
    folder = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=".kestrane-")
    try:
        with os.fdopen(handle, "wb") as f:
            f.write(data)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


_SAVE_OPTIONS = ("layout", "pixel", "mips", "gbix", "palette_encoding", "dither", "effort")


def _save(im, fp, filename):
    options = {k: im.encoderinfo[k] for k in _SAVE_OPTIONS if k in im.encoderinfo}
    picture = im.convert("RGBA")
    texture = kestrane.encode(picture.tobytes(), picture.width, picture.height, **options)
    if texture.palette is not None:
        target = im.encoderinfo.get("palette_out")
        if target is None and filename:
            target = os.path.splitext(os.fspath(filename))[0] + ".pvp"
        if target is None:
            raise kestrane.Error("an index texture's palette needs a file name", 1)
        _replace(target, texture.palette)
    fp.write(texture)


Image.register_open(FORMAT, PvrImageFile, _accept)
Image.register_save(FORMAT, _save)
Image.register_extension(FORMAT, ".pvr")
Image.register_mime(FORMAT, "image/x-pvr")
