"""kestrane.pillow with Debian's Pillow: Image.open of every layout gives the
model's RGBA, saving with the encoder's options is an exact round trip, an
index texture's palette goes beside it; a file with no texture header is
unidentified, as Pillow's own formats say it, and a texture the library
refuses raises OSError from Image.open in kestrane-convert's words, having
taken nothing of its picture's size."""

import io
import os
import tempfile
import unittest

import numpy
from PIL import Image, UnidentifiedImageError

import fixtures
import kestrane
import kestrane.pillow

CASES = fixtures.cases()


def representable(width, height):
    """Channels of 0 and 255 only, which every pixel format holds."""
    y, x = numpy.indices((height, width))
    channels = [x & 1, y & 1, (x >> 1) & 1, (x + y) >> 1 & 1]
    return Image.fromarray((numpy.stack(channels, axis=-1) * 255).astype(numpy.uint8), "RGBA")


class Open(unittest.TestCase):
    def test_every_layout_from_a_file_and_from_bytes(self):
        with tempfile.TemporaryDirectory() as folder:
            for name, width, height, texture, rgba in CASES:
                path = os.path.join(folder, name + ".pvr")
                with open(path, "wb") as f:
                    f.write(texture)
                for source in (path, io.BytesIO(texture)):
                    with self.subTest(name=name, source=type(source).__name__):
                        with Image.open(source) as image:
                            self.assertEqual((image.format, image.mode), ("PVR", "RGBA"))
                            self.assertEqual(image.size, (width, height))
                            self.assertEqual(image.tobytes(), rgba)

    def test_the_palette_beside_the_texture(self):
        name, width, height, texture, _ = next(c for c in CASES if c[0] == "index4-mips")
        grey = numpy.asarray(kestrane.decode(texture))
        colours = [(i * 16, 255 - i * 16, 3, 255) for i in range(16)]
        jasc = "JASC-PAL\r\n0100\r\n16\r\n" + "".join("%d %d %d\r\n" % c[:3] for c in colours)
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "t.pvr"), "wb") as f:
                f.write(texture)
            with open(os.path.join(folder, "t.PVP"), "w") as f:
                f.write(jasc)
            with Image.open(os.path.join(folder, "t.pvr")) as image:
                got = numpy.asarray(image)
        want = numpy.array(colours, numpy.uint8)[grey[..., 0] // 17]
        self.assertTrue((got == want).all())

    def test_files_without_a_header_are_unidentified_and_refusals_are_oserrors(self):
        with tempfile.TemporaryDirectory() as folder:
            for what, path, identified in fixtures.refused(folder, CASES):
                with open(path, "rb") as f:
                    data = f.read(1 << 20)
                sources = [path]
                if os.path.getsize(path) == len(data) and not os.path.exists(path[:-4] + ".pvp"):
                    sources.append(io.BytesIO(data))
                for source in sources:
                    with self.subTest(what, source=type(source).__name__):
                        if not identified:
                            with self.assertRaises(UnidentifiedImageError):
                                Image.open(source)
                            continue
                        with self.assertRaises(OSError) as raised:
                            Image.open(source)  # refused here, before load()
                        self.assertNotIsInstance(raised.exception, UnidentifiedImageError)
                        self.assertEqual(str(raised.exception), fixtures.converters_reason(path))

    def test_a_16_byte_header_costs_nothing_of_its_pictures_size(self):
        # DataFormat 10 at 8192 x 8192: a picture of 256 MiB, were it made.
        header = (b"PVRT" + (8).to_bytes(4, "little") + bytes([1, 10, 0, 0])
                  + (8192).to_bytes(2, "little") * 2)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "df10.pvr")
            with open(path, "wb") as f:
                f.write(header)
            growth = fixtures.peak_growth("try:\n    Image.open(%r).load()\nexcept OSError:\n"
                                          "    pass" % path)
        self.assertLess(growth, 64 << 20)


class Save(unittest.TestCase):
    def test_exact_round_trips_with_the_encoders_options(self):
        cases = [({}, 8, 8), ({"layout": "vq", "pixel": "565"}, 8, 8),
                 ({"layout": "small-vq", "pixel": "4444", "mips": True}, 8, 8),
                 ({"layout": "linear", "pixel": "1555", "gbix": 7}, 5, 3),
                 ({"pixel": "index8", "palette_encoding": "4444", "effort": "fast"}, 8, 8)]
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "x.pvr")
            for options, width, height in cases:
                with self.subTest(options):
                    picture = representable(width, height)
                    if options.get("pixel") == "565":
                        picture = picture.convert("RGB").convert("RGBA")
                    picture.save(path, **options)
                    with Image.open(path) as image:
                        self.assertEqual(image.tobytes(), picture.tobytes())
                        self.assertEqual(image.info["gbix"], options.get("gbix"))
                    info = kestrane.probe(path)
                    self.assertEqual(info["mip_levels"] > 1, bool(options.get("mips")))
                    beside = os.path.join(folder, "x.pvp")
                    self.assertEqual(os.path.exists(beside), "index8" in options.values())

    def test_an_option_out_of_range_is_named(self):
        with tempfile.TemporaryDirectory() as folder:
            with self.assertRaises(ValueError) as wrong:
                representable(4, 4).save(os.path.join(folder, "x.pvr"), gbix=1 << 32)
        self.assertIn("gbix", str(wrong.exception))

    def test_a_refused_picture_raises_error_and_writes_nothing(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "odd.pvr")
            with self.assertRaises(kestrane.Error) as refused:
                representable(5, 3).save(path, layout="vq")
            self.assertIn("even sides", str(refused.exception))
            self.assertEqual(os.listdir(folder), [])


if __name__ == "__main__":
    unittest.main()
