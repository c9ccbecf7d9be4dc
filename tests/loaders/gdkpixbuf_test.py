"""The gdk-pixbuf loader of this build, through gdk-pixbuf's own calls
(python3-gi): registered for image/x-pvr and .pvr, whole files and a loader
fed in pieces of any size give the model's RGBA, gdk-pixbuf-thumbnailer
makes thumbnails, and hostile files give a GError in the library's words,
whatever the size of the pieces, the thumbnailer within its memory.
    gdkpixbuf_test.py LOADER.so"""

import ctypes
import mmap
import os
import struct
import subprocess
import sys
import tempfile
import unittest

import numpy

import fixtures


WORK = tempfile.TemporaryDirectory()
fixtures.register_loader(sys.argv.pop(1), WORK.name, os.environ["KESTRANE_MIME"])

import gi  # noqa: E402  (after the cache is chosen)

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402

import kestrane  # noqa: E402

CASES = fixtures.write(WORK.name)
LIBRARY = ctypes.CDLL(os.environ["KESTRANE_LIBRARY"])
LIBRARY.kestrane_rgba_reason.restype = ctypes.c_size_t
LIBRARY.kestrane_rgba_reason.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p,
                                         ctypes.c_char_p, ctypes.c_size_t]
LIBRARY.kestrane_strerror.restype = ctypes.c_char_p
TOO_LARGE = 5  # kestrane_status
# The most a loader keeps of a GBIX block's body, as the README says.
GBIX_LIMIT = 65536


def reason(data):
    """The library's line for why it refuses data; "" when it decodes it."""
    text = ctypes.create_string_buffer(512)
    LIBRARY.kestrane_rgba_reason(data, len(data), None, text, len(text))
    return text.value.decode()


def whole_reason(data, size):
    """The library's line for data followed by zeros up to size bytes: what
    it says of the file a cut one's header states. The zeros are a mapping
    of their own, which the library does not read past the header."""
    with mmap.mmap(-1, size) as whole:
        whole[:len(data)] = data
        view = (ctypes.c_char * size).from_buffer(whole)
        text = ctypes.create_string_buffer(512)
        LIBRARY.kestrane_rgba_reason(view, size, None, text, len(text))
        del view
        return text.value.decode()


def header(pixel_format, data_format, width, height, data=b"", length=None):
    """A PVRT block; its length field says length bytes of texels follow
    (those of data by default)."""
    length = len(data) if length is None else length
    return b"PVRT" + struct.pack("<IBBHHH", 8 + length, pixel_format, data_format, 0, width,
                                 height) + data


def stated_reason(data):
    """The line a loader must give for data: the library's for a picture
    too large, where the header states one, for the file the header states
    (the loader refuses it at the header, with no more of its bytes); else
    the library's line for data."""
    try:
        needed = kestrane.probe(data)["bytes_needed"]
    except kestrane.Error:
        return reason(data)
    stated = whole_reason(data, needed) if needed > len(data) else ""
    too_large = LIBRARY.kestrane_strerror(TOO_LARGE).decode() + ": "
    return stated if stated.startswith(too_large) else reason(data)


def gbix(length, texture):
    """A GBIX block of a body of length bytes before texture: the index,
    then copies of the texture's header, where a loader that looked for
    the magic would find one."""
    body = (struct.pack("<I", 0x1F0) + texture[:16] * (length // 16 + 1))[:length]
    return b"GBIX" + struct.pack("<I", length) + body + texture


def rgba_of(pixbuf):
    """The pixbuf's pixels as packed RGBA rows."""
    assert pixbuf.get_has_alpha() and pixbuf.get_n_channels() == 4
    w, h, stride = pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_rowstride()
    data = pixbuf.read_pixel_bytes().get_data()
    return b"".join(data[y * stride:y * stride + 4 * w] for y in range(h))


def feed(data, chunk, make=GdkPixbuf.PixbufLoader):
    """The pixbuf a loader makes of data written chunk bytes at a time (all
    at once for None); a GLib.Error from a write or from closing."""
    loader = make()
    chunk = chunk or max(1, len(data))
    try:
        for at in range(0, len(data), chunk):
            loader.write(data[at:at + chunk])
    except GLib.Error:
        try:
            loader.close()
        except GLib.Error:
            pass
        raise
    loader.close()
    return loader.get_pixbuf()


class Registered(unittest.TestCase):
    def test_the_format_names_the_mime_type_and_extension(self):
        formats = {f.get_name(): f for f in GdkPixbuf.Pixbuf.get_formats()}
        self.assertIn("kestrane", formats)
        self.assertEqual(formats["kestrane"].get_mime_types(), ["image/x-pvr"])
        self.assertEqual(formats["kestrane"].get_extensions(), ["pvr"])


class Loads(unittest.TestCase):
    def test_files_of_every_layout(self):
        for name, width, height, texture, rgba in CASES:
            with self.subTest(name):
                pixbuf = GdkPixbuf.Pixbuf.new_from_file(os.path.join(WORK.name, name + ".pvr"))
                self.assertEqual((pixbuf.get_width(), pixbuf.get_height()), (width, height))
                self.assertEqual(rgba_of(pixbuf), rgba)

    def test_a_loader_fed_in_pieces(self):
        makers = [GdkPixbuf.PixbufLoader, lambda: GdkPixbuf.PixbufLoader.new_with_type("kestrane"),
                  lambda: GdkPixbuf.PixbufLoader.new_with_mime_type("image/x-pvr")]
        for name, width, height, texture, rgba in CASES:
            for chunk in (1, 3, 64, 1 << 16):
                for make in makers:
                    with self.subTest(name=name, chunk=chunk):
                        self.assertEqual(rgba_of(feed(texture + b"\0" * 5, chunk, make)), rgba)

    def test_the_size_is_told_once_the_header_is_in(self):
        for name, width, height, texture, rgba in CASES:
            with self.subTest(name):
                loader = GdkPixbuf.PixbufLoader.new_with_type("kestrane")
                sizes = []
                loader.connect("size-prepared", lambda _, w, h: sizes.append((w, h)))
                header_end = texture.find(b"PVRT") + 16
                loader.write(texture[:header_end])
                self.assertEqual((sizes, loader.get_pixbuf()), ([(width, height)], None))
                loader.write(texture[header_end:])
                loader.close()
                self.assertEqual(rgba_of(loader.get_pixbuf()), rgba)

    def test_the_thumbnailer(self):
        picture = numpy.zeros((150, 300, 4), numpy.uint8)
        picture[...] = (255, 0, 0, 255)
        picture[:, 150:] = (0, 0, 255, 255)
        source, thumbnail = os.path.join(WORK.name, "big.pvr"), os.path.join(WORK.name, "t.png")
        with open(source, "wb") as f:
            f.write(kestrane.encode(picture, 300, 150, layout="linear"))
        subprocess.run(["gdk-pixbuf-thumbnailer", "-s", "128", source, thumbnail], check=True)
        pixbuf = GdkPixbuf.Pixbuf.new_from_file(thumbnail)
        self.assertEqual((pixbuf.get_width(), pixbuf.get_height()), (128, 64))
        pixels = numpy.frombuffer(rgba_of(pixbuf.add_alpha(False, 0, 0, 0)), numpy.uint8)
        pixels = pixels.reshape(64, 128, 4)
        self.assertTrue((pixels[:, :60] == (255, 0, 0, 255)).all())
        self.assertTrue((pixels[:, 68:] == (0, 0, 255, 255)).all())


def refusal(data, chunk, make=lambda: GdkPixbuf.PixbufLoader.new_with_type("kestrane")):
    """(message, code, call) of the GLib.Error a loader fed data in pieces of
    chunk bytes gives, call "write" or "close" saying which gave it; None
    when it loads."""
    loader = make()
    chunk = chunk or max(1, len(data))
    try:
        for at in range(0, len(data), chunk):
            loader.write(data[at:at + chunk])
    except GLib.Error as e:
        try:
            loader.close()
        except GLib.Error:
            pass
        return e.message, e.code, "write", e.domain
    try:
        loader.close()
    except GLib.Error as e:
        return e.message, e.code, "close", e.domain
    return None


ERROR_DOMAIN = GLib.quark_to_string(GdkPixbuf.pixbuf_error_quark())


class Hostile(unittest.TestCase):
    def cases(self):
        """(what, bytes, the line the loader must give after "PVR texture: ")."""
        for what, data in fixtures.hostile(CASES[4][3]):
            if what == "endless GBIX":
                yield what, data, None  # the loader's own refusal: test_gbix_past_the_limit
            else:  # cut or not, the sides are refused at the header for what they state
                yield what, data, stated_reason(data)
        header_at = CASES[0][3].find(b"PVRT")
        yield "twiddled 2048 x 2048", header(1, 1, 2048, 2048, length=2 * 2048 * 2048), \
            reason(header(1, 1, 2048, 2048))
        yield ("width 0", CASES[0][3][:header_at + 12] + b"\0\0" + CASES[0][3][header_at + 14:],
               "the texture has no pixels")

    def test_files_give_an_error(self):
        path = os.path.join(WORK.name, "hostile.pvr")
        for what, data, _ in self.cases():
            with self.subTest(what):
                with open(path, "wb") as f:
                    f.write(data)
                with self.assertRaises(GLib.Error):
                    GdkPixbuf.Pixbuf.new_from_file(path)

    def test_a_loader_gives_the_library_s_reason(self):
        for what, data, line in self.cases():
            for chunk in (1, 4096, None):
                with self.subTest(what=what, chunk=chunk):
                    refused = refusal(data, chunk)
                    self.assertIsNotNone(refused)
                    self.assertEqual(refused[3], ERROR_DOMAIN)
                    if line is not None:
                        self.assertEqual(refused[0], "PVR texture: " + line)

    def test_bit_flips_load_or_give_an_error(self):
        for name, width, height, texture, _ in CASES:
            for data in fixtures.bit_flips(texture, 40):
                try:
                    feed(data, 7, lambda: GdkPixbuf.PixbufLoader.new_with_type("kestrane"))
                except GLib.Error:
                    pass


# Write sizes: one byte, a few, each side of gdk-pixbuf's 4 KiB sniffing
# buffer and of 64 KiB (the thumbnailer's reads), and all at once.
WRITE_SIZES = (1, 2, 7, 4095, 4096, 65535, 65536, 65537, None)
# GBIX bodies whose header ends at, or whose block ends about, each of those
# boundaries, and each side of the limit.
GBIX_LENGTHS = sorted({0, 4, 4096 - 24, 4096 - 9, 4096 - 8, 65536 - 24}
                      | set(range(65535 - 8, 65536 + 9)) | {70000})


class InPieces(unittest.TestCase):
    """Every write size gives one answer: a GBIX block up to the limit loads
    the texture behind it, a longer one is refused naming its length and the
    limit, never as something else."""

    MAKERS = {"sniffed": GdkPixbuf.PixbufLoader,
              "typed": lambda: GdkPixbuf.PixbufLoader.new_with_type("kestrane")}

    def test_gbix_lengths_against_write_sizes(self):
        name, width, height, texture, rgba = CASES[0]
        for length in GBIX_LENGTHS:
            data = gbix(length, texture)
            messages = set()
            for chunk in WRITE_SIZES:
                for maker, make in self.MAKERS.items():
                    with self.subTest(length=length, chunk=chunk, maker=maker):
                        if length <= GBIX_LIMIT:
                            self.assertEqual(rgba_of(feed(data, chunk, make)), rgba)
                            continue
                        refused = refusal(data, chunk, make)
                        self.assertIsNotNone(refused)
                        self.assertEqual((refused[3], refused[1]),
                                         (ERROR_DOMAIN, GdkPixbuf.PixbufError.CORRUPT_IMAGE))
                        self.assertGbixRefusal(refused[0], length)
                        messages.add(refused[0])
            self.assertLessEqual(len(messages), 1, messages)

    def test_gbix_past_the_limit(self):
        for length in (GBIX_LIMIT + 1, 0xFFFFFFF0, 0xFFFFFFFF):
            data = b"GBIX" + struct.pack("<I", length) + b"\0" * 100000
            for chunk in (1, 9, None):
                with self.subTest(length=length, chunk=chunk):
                    refused = refusal(data, chunk)
                    self.assertEqual(refused[2], "write")  # at once, not at the end
                    self.assertGbixRefusal(refused[0], length)

    def assertGbixRefusal(self, message, length):
        self.assertTrue(message.startswith("PVR texture: GBIX block"), message)
        self.assertIn(" %d bytes" % length, message)
        self.assertIn(" %d bytes" % GBIX_LIMIT, message)
        self.assertNotIn(reason(b"XXXX"), message)  # not "not a PVR texture"


# Headers that state large pictures the library does not decode, or will
# not: each must be refused as soon as the header is in, with the library's
# line for the file the header states.
UNDECODED = [
    ("DataFormat 10, 8192 x 8192", header(1, 10, 8192, 8192)),
    ("8-bit indices, linear, 8192 x 8192", header(6, 9, 8192, 8192)),
    ("DataFormat 10, 65535 x 1024", header(1, 10, 65535, 1024)),
    ("bump map, twiddled", header(4, 1, 1024, 1024)),
    ("PixelFormat 7, with its texels", header(7, 1, 64, 64, bytes(64 * 64 * 2))),
]
TOO_LARGE_HEADERS = [
    ("linear 8193 x 8193", header(1, 9, 8193, 8193, length=2 * 8193 * 8193)),
    ("linear 65535 x 1400, cut", header(1, 9, 65535, 1400, bytes(100000), length=2 * 65535 * 1400)),
]


class NotDecoded(unittest.TestCase):
    def test_undecoded_texels_are_refused_in_the_library_s_words(self):
        for what, data in UNDECODED:
            line = reason(data)
            self.assertRegex(line, r"^(PixelFormat|DataFormat) \d+ \(.+\) is not decoded$")
            for chunk in (1, 4096, None):
                for maker, make in InPieces.MAKERS.items():
                    with self.subTest(what=what, chunk=chunk, maker=maker):
                        message, code, call, domain = refusal(data, chunk, make)
                        self.assertEqual(message, "PVR texture: " + line)
                        self.assertEqual((domain, code), (ERROR_DOMAIN,
                                         GdkPixbuf.PixbufError.UNSUPPORTED_OPERATION))
                        # gdk-pixbuf keeps what it sniffs until it has 4 KiB
                        if maker == "typed" or len(data) >= 4096:
                            self.assertEqual(call, "write")

    def test_undecoded_texels_are_refused_before_they_arrive(self):
        # Twiddled 16-bit texels of PixelFormats without colours: the header
        # alone shows it, in the words the whole file gets.
        for pixel_format in (7, 8, 9):
            data = header(pixel_format, 1, 64, 64)
            line = whole_reason(data, kestrane.probe(data)["bytes_needed"])
            self.assertRegex(line, r"^PixelFormat %d \(.+\) is not decoded$" % pixel_format)
            for chunk in (1, 5, None):
                with self.subTest(pixel_format=pixel_format, chunk=chunk):
                    message, code, call, _ = refusal(data, chunk)
                    self.assertEqual(message, "PVR texture: " + line)
                    self.assertEqual(call, "write")
                    self.assertEqual(code, GdkPixbuf.PixbufError.UNSUPPORTED_OPERATION)

    def test_sides_too_large_are_refused_at_the_header(self):
        too_large = LIBRARY.kestrane_strerror(TOO_LARGE).decode()
        for what, data in TOO_LARGE_HEADERS:
            line = stated_reason(data)
            self.assertTrue(line.startswith(too_large + ": "), line)
            for chunk in (1, 4096, None):
                with self.subTest(what=what, chunk=chunk):
                    # Only the header and one byte are written: nothing
                    # after the header may be waited for.
                    loader = GdkPixbuf.PixbufLoader.new_with_type("kestrane")
                    with self.assertRaises(GLib.Error) as e:
                        for at in range(0, 17, chunk or 17):
                            loader.write(data[at:min(17, at + (chunk or 17))])
                    self.assertEqual(e.exception.message, "PVR texture: " + line)
                    try:
                        loader.close()
                    except GLib.Error:
                        pass


def thumbnail(source, out, size=256):
    """(exit status, standard error, peak resident KiB) of
    gdk-pixbuf-thumbnailer making out from source."""
    with tempfile.TemporaryFile() as errors:
        child = subprocess.Popen(["gdk-pixbuf-thumbnailer", "-s", str(size), source, out],
                                 stderr=errors)
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        errors.seek(0)
        return child.returncode, errors.read().decode(errors="replace"), usage.ru_maxrss


class Thumbnailer(unittest.TestCase):
    """A file the loader refuses makes no thumbnail, a failure that says
    the library's reason, and costs no memory of the picture its header
    states (256 MiB of RGBA and more here; the bound is a quarter of that)
    above the thumbnailer's own peak on a small texture, which the
    sanitizers' runtime alone makes hundreds of MiB."""

    PEAK_KIB = 64 * 1024

    @classmethod
    def setUpClass(cls):
        source = os.path.join(WORK.name, "small.pvr")
        with open(source, "wb") as f:
            f.write(CASES[0][3])
        code, errors, cls.baseline = thumbnail(source, os.path.join(WORK.name, "small.png"))
        assert code == 0, errors

    def cases(self):
        yield from UNDECODED
        yield from TOO_LARGE_HEADERS
        yield "linear 8192 x 8192, cut after 1 MiB", header(1, 9, 8192, 8192, bytes(1 << 20),
                                                           length=2 * 8192 * 8192)
        yield "GBIX of 70000 bytes", gbix(70000, CASES[0][3])

    def test_refused_files_make_no_thumbnail(self):
        for what, data in self.cases():
            with self.subTest(what):
                source = os.path.join(WORK.name, "refused.pvr")
                out = os.path.join(WORK.name, "refused.png")
                with open(source, "wb") as f:
                    f.write(data)
                if os.path.exists(out):
                    os.unlink(out)
                code, errors, peak = thumbnail(source, out)
                self.assertNotEqual(code, 0)
                self.assertFalse(os.path.exists(out))
                line = "PVR texture: GBIX block" if what.startswith("GBIX") else stated_reason(data)
                self.assertIn(line, errors)
                self.assertLess(peak - self.baseline, self.PEAK_KIB)


if __name__ == "__main__":
    unittest.main()
