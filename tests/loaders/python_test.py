"""The Python module kestrane over this build's libkestrane.so.1: probe,
decode (zero-copy, through the buffer protocol and NumPy), encode with every
option, bytes and paths alike, and Error for whatever the library refuses."""

import ctypes
import os
import pathlib
import tempfile
import unittest

import numpy

import fixtures
import kestrane

CASES = fixtures.cases()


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
                        {"gbix": 1 << 32}):
            with self.subTest(options), self.assertRaises(kestrane.Error):
                kestrane.encode(picture, 5, 3, **options)
        with self.assertRaises(kestrane.Error):
            kestrane.encode(picture[:-1], 5, 3)


class Hostile(unittest.TestCase):
    def test_malformed_input_raises_error(self):
        for what, data in fixtures.hostile(CASES[4][3]):
            with self.subTest(what), self.assertRaises(kestrane.Error) as raised:
                kestrane.decode(data)
            self.assertIsInstance(raised.exception, ValueError)
            self.assertEqual(str(raised.exception), kestrane._native.strerror(raised.exception.status))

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


if __name__ == "__main__":
    unittest.main()
