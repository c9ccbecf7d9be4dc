"""A Pillow plugin for PVR textures, over kestrane. After

    import kestrane.pillow

Image.open("x.pvr") reads a texture (any file that begins with a "PVRT"
or a "GBIX" block; RGBA, the texels' own alpha; index textures through
the palette beside the file, NAME.pvp, when there is one, else grey), and
img.save("x.pvr", layout="vq", pixel="565") writes one, with every option
of kestrane.encode. An index texture's palette is written beside it as
NAME.pvp (or to palette_out=PATH), replaced whole.
"""

import os
import tempfile

from PIL import Image, ImageFile

import kestrane

FORMAT = "PVR"
_MAGICS = (b"PVRT", b"GBIX")


def _accept(prefix):
    return prefix[:4] in _MAGICS


def _palette_beside(filename):
    """NAME.pvp (any letter case of the extension) beside the texture."""
    if not isinstance(filename, (str, os.PathLike)) or not filename:
        return None
    folder, name = os.path.split(os.fspath(filename))
    stem = os.path.splitext(name)[0].lower()
    try:
        entries = os.listdir(folder or ".")
    except OSError:
        return None
    for entry in sorted(entries):
        base, extension = os.path.splitext(entry)
        if base.lower() == stem and extension.lower() == ".pvp":
            return os.path.join(folder, entry)
    return None


class PvrImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "PVR texture"

    def _open(self):
        data = kestrane.read_texture(self.fp)
        info = kestrane.probe(data)
        if not info["decodes"]:
            raise kestrane.Error(info["reason"], info["verdict"])
        self._texture = data
        self._size = (info["width"], info["height"])
        self.mode = "RGBA"
        self.info["gbix"] = info["gbix_index"] if info["has_gbix"] else None
        self.tile = []

    def load(self):
        if self._texture is not None:
            palette = _palette_beside(getattr(self, "filename", None))
            pixels = kestrane.decode(self._texture, palette=palette)
            self.im = Image.core.new("RGBA", self.size)
            self.frombytes(pixels)  # one copy, into Pillow's own storage
            self._texture = None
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
