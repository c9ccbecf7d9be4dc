"""The C interface of libkestrane (include/kestrane/kestrane.h) through
ctypes: its records, its calls, the one place a status becomes Error (with
the library's own words for it), the range checks every integer passes
before it reaches a C field, and the reads that stop where the library's
answer says they may.

Records that may grow start with struct_size; each is declared here with the
fields this module knows and passed with its own size, so a later library
reads only those, and record_fields() turns whatever fields are declared
into a dict without naming them again."""

import ctypes
import mmap
import operator
import os

_c_status = ctypes.c_int


class Error(ValueError, OSError):
    """A refusal of libkestrane: str() is its reason, .status its number.

    An OSError, as a file that cannot be read is, so that code which reads
    files and catches OSError (Pillow's callers, for one) catches a texture
    that does not decode as well; and a ValueError, as it always was."""

    def __init__(self, reason, status):
        super().__init__(reason)
        self.status = status

    def __reduce__(self):
        # Both arguments, so that it crosses a pickle (Dask's workers raise
        # through one) as itself.
        return type(self), (str(self), self.status)


def integer(name, value, low, high):
    """value as an int from low to high, or TypeError or ValueError naming
    the argument: nothing out of a C field's range is ever wrapped into it."""
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError("%s must be an integer, not %s" % (name, type(value).__name__)) from None
    if not low <= number <= high:
        raise ValueError("%s must be %d to %d, not %d" % (name, low, high, number))
    return number


INT_MAX = (1 << 31) - 1
UINT32_MAX = (1 << 32) - 1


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
        # Since 1.1.0:
        ("flags", ctypes.c_uint64),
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


# The library this module is written against: 1.1.0 brought the flag that
# refuses undecoded texels and kestrane_rgba_reason.
_NEEDED_VERSION = 10100


def _load():
    lib = ctypes.CDLL(os.environ.get("KESTRANE_LIBRARY") or "libkestrane.so.1")
    lib.kestrane_version.restype, lib.kestrane_version.argtypes = ctypes.c_uint, []
    if lib.kestrane_version() < _NEEDED_VERSION:
        raise ImportError("kestrane needs libkestrane 1.1.0 or later; this one is %d"
                          % lib.kestrane_version())
    calls = {
        "kestrane_strerror": (ctypes.c_char_p, [_c_status]),
        "kestrane_free": (None, [ctypes.c_void_p]),
        "kestrane_texture_info_init_sized": (None, [ctypes.POINTER(TextureInfo), ctypes.c_size_t]),
        "kestrane_mip_level_init_sized": (None, [ctypes.POINTER(MipLevel), ctypes.c_size_t]),
        "kestrane_probe_mip_level": (_c_status, [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int,
                                                 ctypes.POINTER(MipLevel)]),
        "kestrane_probe": (_c_status, [ctypes.c_void_p, ctypes.c_size_t,
                                       ctypes.POINTER(TextureInfo)]),
        "kestrane_rgba_options_init_sized": (None, [ctypes.POINTER(RgbaOptions), ctypes.c_size_t]),
        "kestrane_decode_rgba": (_c_status, [ctypes.c_void_p, ctypes.c_size_t,
                                             ctypes.POINTER(RgbaOptions), ctypes.c_void_p,
                                             ctypes.POINTER(RgbaImage)]),
        "kestrane_rgba_reason": (ctypes.c_size_t, [ctypes.c_void_p, ctypes.c_size_t,
                                                   ctypes.POINTER(RgbaOptions), ctypes.c_char_p,
                                                   ctypes.c_size_t]),
        "kestrane_rgba_header_verdict": (_c_status, [ctypes.c_void_p, ctypes.c_size_t,
                                                     ctypes.POINTER(RgbaOptions), ctypes.c_char_p,
                                                     ctypes.c_size_t]),
        "kestrane_encode_options_init": (None, [ctypes.POINTER(EncodeOptions)]),
        "kestrane_encode_check": (_c_status, [ctypes.POINTER(EncodeOptions), ctypes.c_int, ctypes.c_int,
                                              ctypes.c_char_p, ctypes.c_size_t]),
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
_INVALID_ARGUMENT = 1
NOT_TEXTURE = 2
_TRUNCATED = 3
_REFUSED = 9
_REFUSE_UNDECODED = 1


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


# ---- Reading within a bound -------------------------------------------------

# Reads go in steps of this many bytes, so that what a read holds grows
# only with what the file gives, whatever length it was asked for.
_READ_STEP = 1 << 20


def read_up_to(f, count, head=b""):
    """head, then at most count - len(head) more bytes of the binary file
    f, in as many reads as f needs: a bytearray, shorter than count only
    where f ends."""
    data = bytearray(head)
    while len(data) < count:
        chunk = f.read(min(count - len(data), _READ_STEP))
        if not chunk:
            break
        data += chunk[:count - len(data)]
    return data


def read_palette(f, bound):
    """A palette file's bytes, as far as bound + 1. A regular file longer
    than that is given at its own length, the bytes past those a private
    anonymous mapping's zeros, which take no memory until written: the
    library reads no further in a palette than its kind reaches, and names
    the file's length when it refuses it."""
    data = read_up_to(f, bound + 1)
    try:
        size = os.fstat(f.fileno()).st_size
    except (AttributeError, OSError, ValueError):
        return data
    if len(data) <= bound or size <= len(data):
        return data
    try:
        whole = mmap.mmap(-1, size, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS)
    except (OSError, OverflowError, ValueError):
        return data
    whole[:len(data)] = data
    return whole


# What a file read ahead of the header holds: its first bytes, which a
# "GBIX" block of usual length and the header behind it lie within.
_FIRST_READ = 64 * 1024
# A "GBIX" block whose body is longer than this is stepped over, not kept:
# the texture is then read from its header on.
_GBIX_KEPT = 64 << 20
_HEADER = 16


def _header_end(head):
    """Where the header ends by the file's first bytes (behind a "GBIX"
    block, whose length field says where); None where no texture begins
    so, or the length field is not all there."""
    if head[:4] == b"PVRT":
        return _HEADER
    if head[:4] == b"GBIX" and len(head) >= 8:
        return 8 + int.from_bytes(head[4:8], "little") + _HEADER
    return None


def _remaining(f):
    """The bytes f holds past where it stands; None where it cannot say."""
    try:
        here = f.tell()
        end = f.seek(0, os.SEEK_END)
        f.seek(here)
        return end - here
    except (AttributeError, OSError, ValueError):
        return None


def read_head(f):
    """The first bytes of a texture file: 64 KiB, and on as far as its
    header, behind a "GBIX" block of any length within the file. A block
    whose body is past _GBIX_KEPT is stepped over in a file that can say
    its length, and the bytes start at the header; a stream, which may not
    end, is not read past it."""
    head = read_up_to(f, _FIRST_READ)
    end = _header_end(head)
    if end is None or end <= len(head) or len(head) < _FIRST_READ:
        return head
    if end - _HEADER - 8 <= _GBIX_KEPT:
        return read_up_to(f, end, head)
    remaining = _remaining(f)
    if remaining is None or remaining < end - len(head):
        return head  # a stream, which may not end, or a file that ends before its header
    f.seek(end - _HEADER - len(head), os.SEEK_CUR)
    return read_up_to(f, _HEADER)


def read_rest(f, head, request):
    """The texture whose first bytes (its header among them) are head, read
    on from f as far as its layout reads (bytes_needed), when the library's
    verdict on its header (kestrane_rgba_header_verdict) is that it decodes
    with request; else head, and for a texture it refuses, that refusal (an
    Error) raised, with nothing more read. Nothing is read past the
    texture."""
    status, line = request.header_verdict(head)
    if status in (NOT_TEXTURE, _TRUNCATED):
        return head  # no texture, or f ended: the library judges it as it is
    if status != _OK:
        raise Error(line or strerror(status), status)
    return read_up_to(f, probe(head).bytes_needed, head)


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


# ---- Decoding ---------------------------------------------------------------

class RgbaRequest:
    """The options of one decoding, range-checked when made; texels the
    library does not decode are refused, never shown black. Keeps the
    palette's bytes alive while it lives."""

    def __init__(self, bank=0, mip_level=0, opaque=False):
        self.options = RgbaOptions()
        _lib.kestrane_rgba_options_init_sized(ctypes.byref(self.options), ctypes.sizeof(self.options))
        self.options.bank = integer("bank", bank, 0, UINT32_MAX)
        self.options.mip_level = integer("mip_level", mip_level, 0, INT_MAX)
        self.options.opaque = 1 if opaque else 0
        self.options.flags = _REFUSE_UNDECODED
        self._palette = None

    def set_palette(self, palette):
        """palette: the bytes of a palette file, or None for grey levels."""
        self._palette = None if palette is None else _Borrowed(palette)
        self.options.palette = None if palette is None else self._palette.address
        self.options.palette_size = 0 if palette is None else self._palette.size

    def reason(self, address, size):
        """The library's words for why these bytes do not decode; "" when
        they do."""
        text = ctypes.create_string_buffer(256)
        length = _lib.kestrane_rgba_reason(address, size, ctypes.byref(self.options), text, len(text))
        if length >= len(text):
            text = ctypes.create_string_buffer(length + 1)
            _lib.kestrane_rgba_reason(address, size, ctypes.byref(self.options), text, len(text))
        return text.value.decode("utf-8", "replace")

    def header_verdict(self, data):
        """The library's (status, line) for the texture data begins."""
        borrowed = _Borrowed(data)
        text = ctypes.create_string_buffer(4096)
        status = _lib.kestrane_rgba_header_verdict(borrowed.address, borrowed.size, ctypes.byref(self.options),
                                                   text, len(text))
        return status, text.value.decode("utf-8", "replace")

    def _error(self, status, address, size):
        return Error(self.reason(address, size) or strerror(status), status)

    def refusal(self, address, size):
        """The Error the library's decoding of these bytes would raise, or
        None; nothing of the texture's size is allocated either way."""
        if not self.reason(address, size):
            return None
        image = RgbaImage()
        status = _lib.kestrane_decode_rgba(address, size, ctypes.byref(self.options), None,
                                           ctypes.byref(image))
        if status == _OK:
            free(image.pixels)
            return None
        return self._error(status, address, size)

    def decode(self, data):
        borrowed = _Borrowed(data)
        image = RgbaImage()
        status = _lib.kestrane_decode_rgba(borrowed.address, borrowed.size, ctypes.byref(self.options),
                                           None, ctypes.byref(image))
        if status != _OK:
            raise self._error(status, borrowed.address, borrowed.size)
        return image

    def check(self, data):
        """Raises the library's refusal of data, as decode would."""
        borrowed = _Borrowed(data)
        refused = self.refusal(borrowed.address, borrowed.size)
        if refused is not None:
            raise refused

    def describe(self, data):
        borrowed = _Borrowed(data)
        return self.reason(borrowed.address, borrowed.size)


# ---- Encoding ---------------------------------------------------------------

_LAYOUTS = {"twiddled": 0, "vq": 1, "small-vq": 2, "linear": 3}
_PIXELS = {"1555": 0, "565": 1, "4444": 2, "yuv422": 3, "index4": 5, "index8": 6}
_PALETTES = {"1555": 0, "565": 1, "4444": 2, "8888": 6}
_EFFORTS = {"fast": 0, "normal": 1, "max": 2}


def _named(table, what, value):
    if value in table:
        return table[value]
    raise ValueError("unknown %s %r; one of %s" % (what, value, ", ".join(table)))


def encode_options(layout, pixel, mips, gbix, palette_encoding, dither, effort):
    options = EncodeOptions()
    _lib.kestrane_encode_options_init(ctypes.byref(options))
    options.layout = _named(_LAYOUTS, "layout", layout)
    options.pixel_format = -1 if pixel is None else _named(_PIXELS, "pixel", str(pixel))
    options.mips = 1 if mips else 0
    if gbix is not None:
        options.gbix, options.global_index = 1, integer("gbix", gbix, 0, UINT32_MAX)
    if palette_encoding is not None:
        options.palette_encoding = _named(_PALETTES, "palette_encoding", str(palette_encoding))
    options.dither = 1 if dither else 0
    options.effort = _named(_EFFORTS, "effort", effort)
    return options


def picture_sides(width, height):
    return integer("width", width, 0, INT_MAX), integer("height", height, 0, INT_MAX)


def _has_alpha(borrowed, count):
    view = memoryview((ctypes.c_ubyte * (4 * count)).from_address(borrowed.address))
    return bytes(view[3::4]).count(255) != count


def _take(buffer, kind=bytes):
    """The library's buffer as a kind (bytes or a subclass); the library's
    block is freed before a subclass copies the bytes again, so that two
    copies at most are ever held."""
    if not buffer.data:
        return None
    try:
        data = ctypes.string_at(buffer.data, buffer.size)
    finally:
        free(buffer.data)
    return data if kind is bytes else kind(data)


def _pixel_for(options, borrowed, width, height):
    """The options' pixel format, or the one chosen by the picture's alpha:
    4-4-4-4 where some pixel is not opaque, else 5-6-5."""
    if options.pixel_format != -1:
        return options.pixel_format
    enough = width > 0 and height > 0 and borrowed.size >= 4 * width * height
    alpha = enough and _has_alpha(borrowed, width * height)
    return _PIXELS["4444" if alpha else "565"]


def _run_encode(options, address, size, width, height):
    out = Encoded()
    status = _lib.kestrane_encode(ctypes.byref(options), address, size, width, height, None,
                                  ctypes.byref(out))
    return status, out


def check_sides(options, width, height):
    """Raises the library's refusal of a width x height picture with these
    options (kestrane_encode_check) before any pixel is read; 5-6-5 and
    4-4-4-4, between which the picture's alpha chooses, share their
    rules."""
    checked = EncodeOptions.from_buffer_copy(options)
    if checked.pixel_format == -1:
        checked.pixel_format = _PIXELS["565"]
    reason = ctypes.create_string_buffer(256)
    status = _lib.kestrane_encode_check(ctypes.byref(checked), width, height, reason, len(reason))
    if status == _REFUSED:
        raise Error(reason.value.decode("utf-8", "replace"), status)
    _check(status)


def encode(options, rgba, width, height, texture_kind=bytes):
    borrowed = _Borrowed(rgba)
    if borrowed.size < 4 * width * height:
        check_sides(options, width, height)
        raise Error("the picture holds %d bytes; %d x %d pixels need %d"
                    % (borrowed.size, width, height, 4 * width * height), _INVALID_ARGUMENT)
    options.pixel_format = _pixel_for(options, borrowed, width, height)
    status, out = _run_encode(options, borrowed.address, borrowed.size, width, height)
    if status == _REFUSED:
        raise Error(out.reason.decode("utf-8", "replace"), status)
    _check(status)
    return _take(out.texture, texture_kind), _take(out.palette)
