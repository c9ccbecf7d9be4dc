"""The C interface of libkestrane (include/kestrane/kestrane.h) through
ctypes: its records, its calls, and the one place a status becomes Error.

Records that may grow start with struct_size; each is declared here with the
fields this module knows and passed with its own size, so a later library
reads only those, and record_fields() turns whatever fields are declared
into a dict without naming them again."""

import ctypes
import os

_c_status = ctypes.c_int


class Error(ValueError):
    """A refusal of libkestrane: str() is its reason, .status its number."""

    def __init__(self, reason, status):
        super().__init__(reason)
        self.status = status


class TextureInfo(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("has_gbix", ctypes.c_int),
        ("gbix_index", ctypes.c_uint32),
        ("header_offset", ctypes.c_uint64),
        ("pixel_format", ctypes.c_int),
        ("data_format", ctypes.c_int),
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("mip_levels", ctypes.c_int),
        ("bytes_needed", ctypes.c_uint64),
        ("bytes_present", ctypes.c_uint64),
        ("verdict", _c_status),
        ("decodes", ctypes.c_int),
        # Added after the first record:
        ("block_present", ctypes.c_uint64),
        ("block_length", ctypes.c_uint32),
        ("gbix_length", ctypes.c_uint32),
        ("index_bits", ctypes.c_int),
        ("palette_entries", ctypes.c_int),
        ("undecoded", ctypes.c_int),
    ]


class MipLevel(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("level", ctypes.c_int),
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("offset", ctypes.c_uint64),
        ("size", ctypes.c_uint64),
        ("verdict", _c_status),
        ("decodes", ctypes.c_int),
    ]


class RgbaOptions(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("palette", ctypes.c_void_p),
        ("palette_size", ctypes.c_size_t),
        ("bank", ctypes.c_uint32),
        ("mip_level", ctypes.c_int),
        ("opaque", ctypes.c_int),
    ]


class RgbaImage(ctypes.Structure):
    _fields_ = [
        ("pixels", ctypes.c_void_p),
        ("size", ctypes.c_size_t),
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("missing_entries", ctypes.c_uint64),
        ("grey", ctypes.c_int),
    ]


class Buffer(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("size", ctypes.c_size_t)]


class EncodeOptions(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("layout", ctypes.c_int),
        ("pixel_format", ctypes.c_int),
        ("mips", ctypes.c_int),
        ("gbix", ctypes.c_int),
        ("global_index", ctypes.c_uint32),
        ("palette_encoding", ctypes.c_int),
        ("dither", ctypes.c_int),
        ("effort", ctypes.c_int),
    ]


class Encoded(ctypes.Structure):
    _fields_ = [("texture", Buffer), ("palette", Buffer), ("reason", ctypes.c_char * 256)]


def _load():
    lib = ctypes.CDLL(os.environ.get("KESTRANE_LIBRARY") or "libkestrane.so.1")
    calls = {
        "kestrane_strerror": (ctypes.c_char_p, [_c_status]),
        "kestrane_free": (None, [ctypes.c_void_p]),
        "kestrane_texture_info_init_sized": (None, [ctypes.POINTER(TextureInfo), ctypes.c_size_t]),
        "kestrane_mip_level_init_sized": (None, [ctypes.POINTER(MipLevel), ctypes.c_size_t]),
        "kestrane_probe_mip_level": (_c_status, [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int,
                                                 ctypes.POINTER(MipLevel)]),
        "kestrane_probe": (_c_status, [ctypes.c_void_p, ctypes.c_size_t,
                                       ctypes.POINTER(TextureInfo)]),
        "kestrane_rgba_options_init": (None, [ctypes.POINTER(RgbaOptions)]),
        "kestrane_decode_rgba": (_c_status, [ctypes.c_void_p, ctypes.c_size_t,
                                             ctypes.POINTER(RgbaOptions), ctypes.c_void_p,
                                             ctypes.POINTER(RgbaImage)]),
        "kestrane_encode_options_init": (None, [ctypes.POINTER(EncodeOptions)]),
        "kestrane_encode": (_c_status, [ctypes.POINTER(EncodeOptions), ctypes.c_void_p,
                                        ctypes.c_size_t, ctypes.c_int, ctypes.c_int,
                                        ctypes.c_void_p, ctypes.POINTER(Encoded)]),
    }
    for name, (result, arguments) in calls.items():
        function = getattr(lib, name)
        function.restype, function.argtypes = result, arguments
    return lib


_lib = _load()
_OK = 0
_NOT_TEXTURE = 2
_REFUSED = 9


def strerror(status):
    return _lib.kestrane_strerror(status).decode("utf-8", "replace")


def free(address):
    _lib.kestrane_free(address)


def _check(status):
    if status != _OK:
        raise Error(strerror(status), status)


def record_fields(record):
    """Every declared field of a record but struct_size, by name."""
    return {name: getattr(record, name) for name, _ in record._fields_ if name != "struct_size"}


class _Borrowed:
    """The address and length of a bytes-like object's bytes, without a copy
    where the object allows it (bytes, writable buffers such as bytearray,
    NumPy arrays and Images); others are copied once. Keeps what it points
    into alive."""

    def __init__(self, data):
        if not isinstance(data, bytes):
            view = memoryview(data)
            if not view.c_contiguous:
                raise TypeError("the bytes must be contiguous")
            try:
                self.keep = (ctypes.c_char * view.nbytes).from_buffer(data)
                self.address, self.size = ctypes.addressof(self.keep), view.nbytes
                return
            except (TypeError, ValueError):
                data = view.tobytes()  # read-only or empty: one copy
        self.keep, self.size = data, len(data)
        self.address = ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p).value


# What a file read ahead of the probe must hold: a "GBIX" block, whose body
# holds a 4-byte index, and the header behind it.
_FIRST_READ = 64 * 1024
# The most a texture the library decodes can need: 64 Mi pixels of 16-bit
# texels, a third more of mip chain, a codebook and what comes before.
_MAX_TEXTURE_BYTES = (64 << 20) * 2 * 4 // 3 + _FIRST_READ + 4096


def read_bounded(f):
    data = bytearray(f.read(_FIRST_READ))
    info = probe(bytes(data[:_FIRST_READ]), raising=False)
    if info is not None and len(data) < info.bytes_needed <= _MAX_TEXTURE_BYTES:
        data += f.read(info.bytes_needed - len(data))
    return bytes(data)


def probe(data, raising=True):
    info = TextureInfo()
    _lib.kestrane_texture_info_init_sized(ctypes.byref(info), ctypes.sizeof(info))
    borrowed = _Borrowed(data)
    status = _lib.kestrane_probe(borrowed.address, borrowed.size, ctypes.byref(info))
    if status != _OK and not raising:
        return None
    _check(status)
    return info


def probe_levels(data, count):
    """Each stored mip level's record, level 0 (the full image) first."""
    borrowed = _Borrowed(data)
    levels = []
    for level in range(count):
        record = MipLevel()
        _lib.kestrane_mip_level_init_sized(ctypes.byref(record), ctypes.sizeof(record))
        _check(_lib.kestrane_probe_mip_level(borrowed.address, borrowed.size, level, ctypes.byref(record)))
        levels.append(record)
    return levels


def decode_rgba(data, palette, bank, mip_level, opaque):
    options = RgbaOptions()
    _lib.kestrane_rgba_options_init(ctypes.byref(options))
    borrowed_palette = None
    if palette is not None:
        borrowed_palette = _Borrowed(palette)
        options.palette, options.palette_size = borrowed_palette.address, borrowed_palette.size
    options.bank, options.mip_level, options.opaque = bank, mip_level, 1 if opaque else 0
    borrowed = _Borrowed(data)
    image = RgbaImage()
    _check(_lib.kestrane_decode_rgba(borrowed.address, borrowed.size, ctypes.byref(options),
                                     None, ctypes.byref(image)))
    return image


_LAYOUTS = {"twiddled": 0, "vq": 1, "small-vq": 2, "linear": 3}
_PIXELS = {"1555": 0, "565": 1, "4444": 2, "yuv422": 3, "index4": 5, "index8": 6}
_PALETTES = {"1555": 0, "565": 1, "4444": 2, "8888": 6}
_EFFORTS = {"fast": 0, "normal": 1, "max": 2}


def _named(table, what, value):
    if value in table:
        return table[value]
    raise Error("unknown %s %r; one of %s" % (what, value, ", ".join(table)), 1)


def encode_options(layout, pixel, mips, gbix, palette_encoding, dither, effort):
    options = EncodeOptions()
    _lib.kestrane_encode_options_init(ctypes.byref(options))
    options.layout = _named(_LAYOUTS, "layout", layout)
    options.pixel_format = -1 if pixel is None else _named(_PIXELS, "pixel", str(pixel))
    options.mips = 1 if mips else 0
    if gbix is not None:
        if not 0 <= int(gbix) <= 0xFFFFFFFF:
            raise Error("a global index is 32 bits", 1)
        options.gbix, options.global_index = 1, int(gbix)
    if palette_encoding is not None:
        options.palette_encoding = _named(_PALETTES, "palette encoding", str(palette_encoding))
    options.dither = 1 if dither else 0
    options.effort = _named(_EFFORTS, "effort", effort)
    return options


def _has_alpha(borrowed, count):
    return ctypes.string_at(borrowed.address, 4 * count)[3::4].count(255) != count


def _take(buffer):
    if not buffer.data:
        return None
    try:
        return ctypes.string_at(buffer.data, buffer.size)
    finally:
        free(buffer.data)


def encode(options, rgba, width, height):
    if not (0 <= width < 1 << 31 and 0 <= height < 1 << 31):
        raise Error("sides must be 0 to 2147483647", 1)
    borrowed = _Borrowed(rgba)
    if options.pixel_format == -1:
        enough = width > 0 and height > 0 and borrowed.size >= 4 * width * height
        alpha = enough and _has_alpha(borrowed, width * height)
        options.pixel_format = _PIXELS["4444" if alpha else "565"]
    out = Encoded()
    status = _lib.kestrane_encode(ctypes.byref(options), borrowed.address, borrowed.size,
                                  width, height, None, ctypes.byref(out))
    if status == _REFUSED:
        raise Error(out.reason.decode("utf-8", "replace"), status)
    _check(status)
    return _take(out.texture), _take(out.palette)
