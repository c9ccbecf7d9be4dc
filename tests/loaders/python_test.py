"""The Python module kestrane over this build's libkestrane.so.1: probe,
decode (zero-copy, through the buffer protocol and NumPy), encode with every
option, bytes and paths alike; Error, in kestrane-convert's words, for
whatever the library refuses; integers checked before they reach C; reads
that stop where the library's answer says; the palette beside a path."""

import ctypes
import io
import os
import pathlib
import pickle
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy

import fixtures
import kestrane

CASES = fixtures.cases()
# A palette of 256 entries of another colour, for names that must not be taken.
PALETTE_ELSEWHERE = os.path.join(tempfile.mkdtemp(), "elsewhere.pvp")
with open(PALETTE_ELSEWHERE, "wb") as _f:
    _f.write(b"PVPL" + (8 + 4 * 256).to_bytes(4, "little") + bytes([6, 0, 0, 0, 0, 0])
             + (256).to_bytes(2, "little") + b"\x10\x20\x30\xff" * 256)


class Decode(unittest.TestCase):
    def test_every_layout_gives_the_models_rgba(self):
        for name, width, height, texture, rgba in CASES:
            with self.subTest(name):
                image = kestrane.decode(texture)
                self.assertEqual((image.width, image.height), (width, height))
                self.assertEqual(bytes(memoryview(image)), rgba)

    def test_numpy_sees_the_librarys_pixels_without_a_copy(self):
        name, width, height, texture, rgba = CASES[2]
        image = kestrane.decode(texture)
        array = numpy.asarray(image)
        self.assertEqual((array.shape, array.dtype), ((height, width, 4), numpy.uint8))
        self.assertEqual(array.ctypes.data, ctypes.addressof(image))
        del image  # the array keeps the block alive
        self.assertEqual(array.tobytes(), rgba)

    def test_paths_and_bytes_like_objects(self):
        name, width, height, texture, rgba = CASES[0]
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "t.pvr")
            with open(path, "wb") as f:
                f.write(texture + b"trailing bytes are never read")
            for source in (path, pathlib.Path(path), bytearray(texture), memoryview(texture),
                           numpy.frombuffer(texture, numpy.uint8)):
                with self.subTest(type(source).__name__):
                    self.assertEqual(kestrane.decode(source).tobytes(), rgba)

    def test_index_textures_through_a_palette_and_its_bank(self):
        name, width, height, texture, _ = next(c for c in CASES if c[0] == "index8-alias7")
        entries = [0xFF000000 | (i & 255) << 16 | (255 - i & 255) << 8 | 7 for i in range(512)]
        palette = (b"PVPL" + (8 + 4 * len(entries)).to_bytes(4, "little") + bytes([6, 0, 0, 0, 0, 0])
                   + len(entries).to_bytes(2, "little")
                   + b"".join(e.to_bytes(4, "little") for e in entries))
        grey = numpy.asarray(kestrane.decode(texture))
        self.assertTrue(kestrane.decode(texture).grey)
        for bank in (0, 1):
            image = kestrane.decode(texture, palette=palette, bank=bank)
            index = grey[..., 0].astype(int) + 256 * bank
            want = numpy.stack([index & 255, 255 - index & 255, numpy.full_like(index, 7),
                                numpy.full_like(index, 255)], axis=-1)
            self.assertFalse(image.grey)
            self.assertTrue((numpy.asarray(image) == want).all())

    def test_opaque(self):
        name, width, height, texture, rgba = next(c for c in CASES if c[0] == "linear-4444")
        alpha = numpy.asarray(kestrane.decode(texture, opaque=True))[..., 3]
        self.assertTrue((alpha == 255).all())


class Probe(unittest.TestCase):
    def test_fields_of_the_header(self):
        for name, width, height, texture, _ in CASES:
            with self.subTest(name):
                info = kestrane.probe(texture)
                self.assertEqual((info["width"], info["height"]), (width, height))
                self.assertEqual(info["pixel_format"], texture[texture.find(b"PVRT") + 8])
                self.assertEqual(info["data_format"], texture[texture.find(b"PVRT") + 9])
                self.assertEqual(info["has_gbix"], texture.startswith(b"GBIX"))
                self.assertEqual(info["header_offset"], texture.find(b"PVRT"))
                self.assertEqual(info["bytes_needed"], len(texture))
                self.assertEqual(info["bytes_present"], len(texture))
                self.assertTrue(info["decodes"])
                self.assertEqual(info["reason"], kestrane.probe(texture)["reason"])
                at = texture.find(b"PVRT")
                self.assertEqual(info["block_length"], int.from_bytes(texture[at + 4:at + 8], "little"))
                self.assertEqual(info["block_present"], len(texture) - at - 8)
                gbix = int.from_bytes(texture[4:8], "little") if texture.startswith(b"GBIX") else 0
                self.assertEqual(info["gbix_length"], gbix)
                self.assertEqual(info["index_bits"], {5: 4, 6: 8}.get(info["pixel_format"], 0))
                self.assertEqual(info["undecoded"], 0)
                self.assertEqual(len(info["levels"]), info["mip_levels"])
                for k, level in enumerate(info["levels"]):
                    self.assertEqual((level["level"], level["width"]), (k, max(width >> k, 1)))
                    self.assertLessEqual(level["offset"] + level["size"], len(texture))

    def test_a_cut_texture_says_what_it_lacks(self):
        texture = CASES[0][3]
        info = kestrane.probe(texture[:40])
        self.assertEqual((info["bytes_present"], info["bytes_needed"]), (40, len(texture)))
        self.assertFalse(info["decodes"])
        self.assertEqual(info["reason"], "data ends before the texture does")


class Encode(unittest.TestCase):
    def picture(self, width, height, alpha):
        """Channels of 0 and 255 only, which every pixel format holds."""
        y, x = numpy.indices((height, width))
        channels = [x & 1, x >> 1 & 1, y & 1, (x + y) >> 1 & 1 if alpha else numpy.ones_like(x)]
        return (numpy.stack(channels, axis=-1) * 255).astype(numpy.uint8)

    def test_exact_round_trips(self):
        cases = [({}, 8, 8, False), ({"layout": "linear"}, 6, 5, False),
                 ({"pixel": "1555", "mips": True}, 16, 16, True),
                 ({"layout": "twiddled", "pixel": "565", "gbix": 0x1F0}, 8, 4, False),
                 ({"layout": "vq", "effort": "fast"}, 8, 8, False),
                 ({"layout": "small-vq", "effort": "max"}, 4, 4, False),
                 ({"pixel": "index8", "palette_encoding": "8888"}, 8, 8, False),
                 ({"pixel": "index4", "dither": True}, 4, 4, False)]
        for options, width, height, alpha in cases:
            with self.subTest(options):
                picture = self.picture(width, height, alpha)
                texture = kestrane.encode(picture, width, height, **options)
                self.assertIsInstance(texture, bytes)
                image = kestrane.decode(texture, palette=texture.palette)
                self.assertTrue((numpy.asarray(image) == picture).all())
                info = kestrane.probe(texture)
                self.assertEqual(info["has_gbix"], "gbix" in options)
                if "gbix" in options:
                    self.assertEqual(info["gbix_index"], options["gbix"])
                self.assertEqual(info["mip_levels"] > 1, bool(options.get("mips")))
                self.assertEqual(texture.palette is not None, "pixel" in options
                                 and options["pixel"].startswith("index"))

    def test_default_pixel_follows_the_alpha(self):
        for alpha, pixel in ((False, 1), (True, 2)):
            texture = kestrane.encode(self.picture(4, 4, alpha), 4, 4)
            self.assertEqual(kestrane.probe(texture)["pixel_format"], pixel)

    def test_a_path_of_raw_rgba(self):
        picture = self.picture(4, 4, False)
        with tempfile.NamedTemporaryFile() as f:
            f.write(picture.tobytes())
            f.flush()
            self.assertEqual(kestrane.encode(f.name, 4, 4), kestrane.encode(picture, 4, 4))

    def test_refusals_carry_the_librarys_reason(self):
        picture = self.picture(5, 3, False).tobytes()
        with self.assertRaises(kestrane.Error) as refused:
            kestrane.encode(picture, 5, 3, layout="vq")
        self.assertIn("even sides", str(refused.exception))
        for options in ({"layout": "round"}, {"pixel": "888"}, {"effort": "extreme"},
                        {"palette_encoding": "8887"}):
            with self.subTest(options), self.assertRaises(ValueError) as wrong:
                kestrane.encode(picture, 5, 3, **options)
            self.assertIn(next(iter(options)), str(wrong.exception))
            self.assertNotIsInstance(wrong.exception, kestrane.Error)
        with self.assertRaises(kestrane.Error) as short:
            kestrane.encode(picture[:-1], 5, 3, layout="linear")
        self.assertEqual(str(short.exception), "the picture holds 59 bytes; 5 x 3 pixels need 60")


class Hostile(unittest.TestCase):
    def test_malformed_input_raises_error_in_the_converters_words(self):
        with tempfile.TemporaryDirectory() as folder:
            for what, data in fixtures.hostile(CASES[4][3]):
                path = os.path.join(folder, "hostile.pvr")
                with open(path, "wb") as f:
                    f.write(data)
                for source in (data, path):
                    with self.subTest(what, source=type(source).__name__):
                        with self.assertRaises(kestrane.Error) as raised:
                            kestrane.decode(source)
                        self.assertIsInstance(raised.exception, ValueError)
                        self.assertIsInstance(raised.exception, OSError)
                        self.assertEqual(str(raised.exception), fixtures.converters_reason(path))
                        again = pickle.loads(pickle.dumps(raised.exception))
                        self.assertEqual((type(again), str(again), again.status),
                                         (kestrane.Error, str(raised.exception), raised.exception.status))

    def test_every_refused_file_gives_the_converters_reason(self):
        with tempfile.TemporaryDirectory() as folder:
            for what, path, identified in fixtures.refused(folder, CASES):
                with self.subTest(what), self.assertRaises(kestrane.Error) as raised:
                    kestrane.decode(path)
                reason = fixtures.converters_reason(path)
                self.assertEqual(str(raised.exception), reason)
                self.assertEqual(raised.exception.status == 2, not identified)
                if identified:
                    self.assertEqual(kestrane.probe(path)["reason"], reason)

    def test_every_truncation_and_bit_flip_decodes_or_raises(self):
        for name, width, height, texture, _ in CASES:
            variants = [texture[:n] for n in range(len(texture))]
            variants += list(fixtures.bit_flips(texture, 64))
            for data in variants:
                try:
                    image = kestrane.decode(data)
                    self.assertEqual(len(image.tobytes()), 4 * image.width * image.height)
                except kestrane.Error:
                    pass
                try:
                    kestrane.probe(data)
                except kestrane.Error as e:
                    self.assertEqual(e.status, 2)


class Counting(io.RawIOBase):
    """An endless file of zeros (or of data, then zeros) that counts the
    bytes taken from it."""

    def __init__(self, data=b""):
        self.data, self.taken = data, 0

    def readable(self):
        return True

    def readinto(self, buffer):
        count = len(buffer)
        given = self.data[self.taken:self.taken + count]
        buffer[:count] = given + bytes(count - len(given))
        self.taken += count
        return count


class Integers(unittest.TestCase):
    """Each integer argument against its C field's range: out of it, a
    ValueError naming the argument; its ends reach the library."""

    INT = [-1, 1 << 31, 1 << 32, (1 << 32) + 1, 1 << 64, -(1 << 31) - 1]
    UINT32 = [-1, 1 << 32, (1 << 32) + 1, 1 << 64, -(1 << 32)]

    def calls(self):
        texture = next(c[3] for c in CASES if c[0] == "twiddled-mips-4444")
        index = next(c[3] for c in CASES if c[0] == "index8-alias7")
        picture = bytes(4 * 4 * 4)
        return [("mip_level", self.INT, lambda v: kestrane.decode(texture, mip_level=v)),
                ("bank", self.UINT32, lambda v: kestrane.decode(index, palette=PALETTE_512, bank=v)),
                ("width", self.INT, lambda v: kestrane.encode(picture, v, 4)),
                ("height", self.INT, lambda v: kestrane.encode(picture, 4, v)),
                ("gbix", self.UINT32, lambda v: kestrane.encode(picture, 4, 4, gbix=v))]

    def test_values_out_of_range_raise_naming_the_argument(self):
        for name, values, call in self.calls():
            for value in values:
                with self.subTest(name, value=value), self.assertRaises(ValueError) as raised:
                    call(value)
                self.assertNotIsInstance(raised.exception, kestrane.Error)
                self.assertIn(name, str(raised.exception))
                self.assertIn(str(value), str(raised.exception))
            with self.subTest(name, value=1.0), self.assertRaises(TypeError) as raised:
                call(1.0)
            self.assertIn(name, str(raised.exception))

    def test_the_ends_of_each_range_reach_the_library(self):
        calls = dict((name, call) for name, _, call in self.calls())
        with self.assertRaises(kestrane.Error) as level:
            calls["mip_level"]((1 << 31) - 1)
        self.assertEqual(level.exception.status, 8)
        self.assertEqual(calls["mip_level"](4).width, 1)
        for bank in ((1 << 31), (1 << 32) - 1):
            image = calls["bank"](bank)  # past the palette's end: transparent black
            self.assertEqual(image.missing_entries, image.width * image.height)
            self.assertFalse(any(image.tobytes()))
        self.assertEqual(kestrane.probe(calls["gbix"]((1 << 32) - 1))["gbix_index"], (1 << 32) - 1)
        for side in ("width", "height"):
            with self.assertRaises(kestrane.Error) as sides:
                calls[side]((1 << 31) - 1)
            self.assertIn("2147483647", str(sides.exception))


PALETTE_512 = (b"PVPL" + (8 + 4 * 512).to_bytes(4, "little") + bytes([6, 0, 0, 0, 0, 0])
               + (512).to_bytes(2, "little") + bytes(range(256)) * 8)


class Reading(unittest.TestCase):
    def large_texture(self, folder, extra=b""):
        """A 256 x 256 linear texture, 128 KiB: more than the first read."""
        y, x = numpy.indices((256, 256))
        picture = numpy.stack([x, y, x ^ y, numpy.full_like(x, 255)], axis=-1).astype(numpy.uint8)
        texture = kestrane.encode(picture, 256, 256, layout="linear", pixel="565")
        path = os.path.join(folder, "large.pvr")
        with open(path, "wb") as f:
            f.write(texture + extra)
        return path, texture

    def test_a_texture_past_the_first_read_is_read_to_its_end_and_no_further(self):
        with tempfile.TemporaryDirectory() as folder:
            path, texture = self.large_texture(folder, b"\xff" * 100000)
            self.assertEqual(kestrane.read_texture(path), texture)
            self.assertEqual(kestrane.decode(path).tobytes(), kestrane.decode(texture).tobytes())
            self.assertEqual(kestrane.probe(path)["bytes_present"], len(texture))
            counting = Counting(texture)
            self.assertEqual(kestrane.read_texture(counting), texture)
            self.assertEqual(counting.taken, len(texture))

    def test_a_texture_behind_a_long_gbix_block(self):
        # Bodies past the first read, kept with the texture, and one past
        # what is kept, stepped over (a sparse file: its zeros take no disk).
        name, width, height, texture, rgba = CASES[0]
        self.assertFalse(texture.startswith(b"GBIX"))
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "t.pvr")
            for body in (70000, (1 << 16) - 7, 100 << 20):
                with self.subTest(body=body):
                    with open(path, "wb") as f:
                        f.write(b"GBIX" + body.to_bytes(4, "little") + b"\x2a" * min(body, 70000))
                        f.seek(8 + body)
                        f.write(texture)
                    self.assertEqual(kestrane.decode(path).tobytes(), rgba)
                    info = kestrane.probe(path)
                    self.assertEqual((info["has_gbix"], info["gbix_length"], info["gbix_index"]),
                                     (True, body, 0x2a2a2a2a))
                    self.assertEqual((info["header_offset"], info["bytes_needed"], info["bytes_present"]),
                                     (8 + body, 8 + body + len(texture), 8 + body + len(texture)))
                    self.assertEqual(info["reason"], "")

    def test_a_cut_file_is_refused_with_what_it_lacks(self):
        with tempfile.TemporaryDirectory() as folder:
            path, texture = self.large_texture(folder)
            os.truncate(path, len(texture) - 3000)
            with self.assertRaises(kestrane.Error) as raised:
                kestrane.decode(path)
            self.assertEqual(raised.exception.status, 3)
            self.assertEqual(str(raised.exception), fixtures.converters_reason(path))

    def test_a_refused_texture_is_read_no_further_than_its_header(self):
        with tempfile.TemporaryDirectory() as folder:
            for what, path, identified in fixtures.refused(folder, CASES):
                with open(path, "rb") as f:
                    head = f.read(1 << 16)
                counting = Counting(head)
                kestrane.read_texture(counting)
                with self.subTest(what):
                    self.assertLessEqual(counting.taken, 1 << 16)

    def test_endless_files_are_read_within_the_bound(self):
        with self.assertRaises(kestrane.Error) as raised:
            kestrane.decode("/dev/zero")
        self.assertEqual(raised.exception.status, 2)
        self.assertEqual(len(kestrane.read_texture("/dev/zero")), 1 << 16)
        self.assertEqual(kestrane.encode("/dev/zero", 8, 8), kestrane.encode(bytes(256), 8, 8))
        counting = Counting()
        kestrane.encode(counting, 8, 4, layout="linear")
        self.assertEqual(counting.taken, 4 * 8 * 4)

    def test_the_sides_are_checked_before_a_pixel_is_read(self):
        for options, words in (({"layout": "linear"}, "60000 x 60000 does not fit a file below 2 GiB"),
                               ({}, "a twiddled texture is at most 1024 x 1024"),
                               ({"layout": "vq", "pixel": "4444"}, "60000 x 60000"),
                               ({"pixel": "index8"}, "60000 x 60000")):
            counting = Counting()
            with self.subTest(options), self.assertRaises(kestrane.Error) as raised:
                kestrane.encode(counting, 60000, 60000, **options)
            self.assertIn(words, str(raised.exception))
            self.assertEqual(counting.taken, 0)
        # Where the sides went unchecked, this read 14.4 GB: here the
        # process may not take 1 GiB of data (but in the sanitizer build,
        # whose runtime has taken its shadow memory already).
        refused = subprocess.run(
            [sys.executable, "-c", "import os, resource, kestrane\n"
             "if 'asan' not in os.environ.get('LD_PRELOAD', ''):\n"
             "    resource.setrlimit(resource.RLIMIT_DATA, (1 << 30, 1 << 30))\n"
             "try:\n    kestrane.encode('/dev/zero', 60000, 60000, layout='linear')\n"
             "except kestrane.Error as e:\n    print(e)"], capture_output=True, text=True)
        self.assertEqual(refused.stdout, "a linear texture of 60000 x 60000 does not fit a file below 2 GiB\n",
                         refused.stderr)


class Undecoded(unittest.TestCase):
    HEADERS = [("DataFormat 10", fixtures._header(1, 10, 8192, 8192)),
               ("PixelFormat 4", fixtures._header(4, 1, 8, 8, bytes(128))),
               ("8-bit indices, linear", fixtures._header(6, 9, 8192, 8192))]

    def test_texels_without_a_decoder_are_refused_in_the_converters_words(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "undecoded.pvr")
            for what, header in self.HEADERS:
                with open(path, "wb") as f:
                    f.write(header)
                for source in (header, path):
                    with self.subTest(what, source=type(source).__name__):
                        with self.assertRaises(kestrane.Error) as raised:
                            kestrane.decode(source)
                        self.assertEqual(raised.exception.status, 11)
                        self.assertEqual(str(raised.exception), fixtures.converters_reason(path))
                        self.assertEqual(kestrane.probe(source)["reason"], str(raised.exception))
                        self.assertNotEqual(kestrane.probe(source)["undecoded"], 0)

    def test_a_16_byte_header_costs_nothing_of_its_pictures_size(self):
        # The picture it states would be 256 MiB of RGBA.
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "df10.pvr")
            with open(path, "wb") as f:
                f.write(self.HEADERS[0][1])
            growth = fixtures.peak_growth("try:\n    kestrane.decode(%r)\nexcept kestrane.Error:\n"
                                          "    pass" % path)
        self.assertLess(growth, 64 << 20)


class PaletteBeside(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.cases = fixtures.write(cls.folder.name)
        cls.colours = fixtures.through_palettes(cls.folder.name)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_a_path_takes_the_palette_beside_and_bytes_take_the_callers(self):
        self.assertEqual(sorted(self.colours), ["index4-mips", "index8-alias7", "index8-mips"])
        for name, width, height, texture, grey in self.cases:
            if name not in self.colours:
                continue
            stem = os.path.join(self.folder.name, name)
            with open(stem + ".pvp", "rb") as f:
                palette = f.read()
            with self.subTest(name):
                image = kestrane.decode(stem + ".pvr")
                self.assertFalse(image.grey)
                self.assertEqual(image.tobytes(), self.colours[name])
                self.assertEqual(kestrane.decode(texture).tobytes(), grey)
                self.assertEqual(kestrane.decode(texture, palette=palette).tobytes(), self.colours[name])
                self.assertEqual(kestrane.decode(texture, palette=stem + ".pvp").tobytes(),
                                 self.colours[name])

    def test_the_palettes_name_is_the_converters(self):
        name = "index8-mips"
        source = os.path.join(self.folder.name, name)
        # (texture's name, palettes beside it, the one taken or None)
        table = [("t.pvr", ["t.PVP"], "t.PVP"), ("t.pvr", ["t.pVp"], "t.pVp"),
                 ("t.pvr", ["t.PVP", "t.pvp"], "t.pvp"), ("t.pvr", ["t.pvP", "t.Pvp"], "t.Pvp"),
                 ("t.pvr", ["T.pvp"], None), ("t.pvr", ["t.pvr.pvp"], None), ("t", ["t.pvp"], "t.pvp"),
                 ("t.x.pvr", ["t.x.pvp"], "t.x.pvp"), ("d.x/t", ["d.x/t.pvp"], "d.x/t.pvp"),
                 ("d.x/t", ["d.pvp"], None), (".pvr", [".pvr.pvp"], ".pvr.pvp")]
        for texture, palettes, taken in table:
            with self.subTest(texture=texture, palettes=palettes), tempfile.TemporaryDirectory() as work:
                os.makedirs(os.path.join(work, "d.x"))
                shutil.copy(source + ".pvr", os.path.join(work, texture))
                for palette in palettes:
                    shutil.copy(source + ".pvp" if palette == taken else PALETTE_ELSEWHERE,
                                os.path.join(work, palette))
                image = kestrane.decode(os.path.join(work, texture))
                self.assertEqual(image.grey, taken is None)
                if taken is not None:
                    self.assertEqual(image.tobytes(), self.colours[name])

    def test_a_palette_past_the_bound_is_judged_at_its_own_length(self):
        source = os.path.join(self.folder.name, "index8-mips")
        with open(source + ".pvp", "rb") as f:
            pvpl = f.read()
        text = b"JASC-PAL\r\n0100\r\n256\r\n" + b"1 2 3\r\n" * 256
        with tempfile.TemporaryDirectory() as work:
            texture = os.path.join(work, "t.pvr")
            shutil.copy(source + ".pvr", texture)
            # A "PVPL" block is read as far as it reaches, what follows not.
            with open(os.path.join(work, "t.pvp"), "wb") as f:
                f.write(pvpl + bytes(5 << 20))
            self.assertEqual(kestrane.decode(texture).tobytes(), self.colours["index8-mips"])
            with open(os.path.join(work, "t.pvp"), "wb") as f:
                f.write(text + b" " * (5 << 20))
            for palette in (None, os.path.join(work, "t.pvp")):
                with self.subTest(palette=palette), self.assertRaises(kestrane.Error) as raised:
                    kestrane.decode(texture, palette=palette)
                self.assertEqual(str(raised.exception), fixtures.converters_reason(texture))
                self.assertIn("5.00 MiB", str(raised.exception))

    def test_only_a_regular_file_is_a_palette(self):
        source = os.path.join(self.folder.name, "index8-mips")
        with tempfile.TemporaryDirectory() as work:
            shutil.copy(source + ".pvr", os.path.join(work, "t.pvr"))
            os.mkfifo(os.path.join(work, "t.pvp"))  # never opened for reading: no writer comes
            os.mkdir(os.path.join(work, "t.Pvp"))
            self.assertTrue(kestrane.decode(os.path.join(work, "t.pvr")).grey)
            shutil.copy(source + ".pvp", os.path.join(work, "t.pVp"))
            self.assertEqual(kestrane.decode(os.path.join(work, "t.pvr")).tobytes(),
                             self.colours["index8-mips"])


if __name__ == "__main__":
    unittest.main()
