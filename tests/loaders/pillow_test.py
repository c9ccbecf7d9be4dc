"""kestrane.pillow with Debian's Pillow: Image.open of every layout gives the
model's RGBA, saving with the encoder's options is an exact round trip, an
index texture's palette goes beside it, and malformed files raise
kestrane.Error."""

import io
import os
import tempfile
import unittest

import numpy
from PIL import Image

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

    def test_malformed_files_raise_error(self):
        for what, data in fixtures.hostile(CASES[1][3]):
            if not data.startswith((b"PVRT", b"GBIX")):
                continue  # not offered to the plugin at all
            with self.subTest(what), self.assertRaises(kestrane.Error):
                with Image.open(io.BytesIO(data)) as image:
                    image.load()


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

    def test_a_refused_picture_raises_error_and_writes_nothing(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "odd.pvr")
            with self.assertRaises(kestrane.Error) as refused:
                representable(5, 3).save(path, layout="vq")
            self.assertIn("even sides", str(refused.exception))
            self.assertEqual(os.listdir(folder), [])


if __name__ == "__main__":
    unittest.main()
