"""The gdk-pixbuf loader of this build, through gdk-pixbuf's own calls
(python3-gi): registered for image/x-pvr and .pvr, whole files and a loader
fed in pieces of any size give the model's RGBA, gdk-pixbuf-thumbnailer
makes thumbnails, and hostile files give a GError.
    gdkpixbuf_test.py LOADER.so"""

import os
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


def rgba_of(pixbuf):
    """The pixbuf's pixels as packed RGBA rows."""
    assert pixbuf.get_has_alpha() and pixbuf.get_n_channels() == 4
    w, h, stride = pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_rowstride()
    data = pixbuf.read_pixel_bytes().get_data()
    return b"".join(data[y * stride:y * stride + 4 * w] for y in range(h))


def feed(data, chunk, make=GdkPixbuf.PixbufLoader):
    """The pixbuf a loader makes of data written chunk bytes at a time; a
    GLib.Error from a write or from closing."""
    loader = make()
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


class Hostile(unittest.TestCase):
    def cases(self):
        yield from fixtures.hostile(CASES[4][3])
        header = CASES[0][3].find(b"PVRT")
        yield "width 0", CASES[0][3][:header + 12] + b"\0\0" + CASES[0][3][header + 14:]

    def test_files_give_an_error(self):
        path = os.path.join(WORK.name, "hostile.pvr")
        for what, data in self.cases():
            with self.subTest(what):
                with open(path, "wb") as f:
                    f.write(data)
                with self.assertRaises(GLib.Error):
                    GdkPixbuf.Pixbuf.new_from_file(path)

    def test_a_loader_gives_an_error(self):
        for what, data in self.cases():
            for chunk in (1, 4096):
                with self.subTest(what=what, chunk=chunk), self.assertRaises(GLib.Error) as e:
                    feed(data, chunk, lambda: GdkPixbuf.PixbufLoader.new_with_type("kestrane"))
                self.assertTrue(e.exception.matches(GdkPixbuf.pixbuf_error_quark(),
                                                    e.exception.code))

    def test_bit_flips_load_or_give_an_error(self):
        for name, width, height, texture, _ in CASES:
            for data in fixtures.bit_flips(texture, 40):
                try:
                    feed(data, 7, lambda: GdkPixbuf.PixbufLoader.new_with_type("kestrane"))
                except GLib.Error:
                    pass


if __name__ == "__main__":
    unittest.main()
