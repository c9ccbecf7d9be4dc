"""python/examples/textures_to_png.py on a Dask LocalCluster of two worker
processes: a folder of textures of every layout becomes PNG files holding
the model's RGBA, index textures in the colours of the palette beside them,
and a broken texture is reported without stopping the rest. Run as a user
runs it, as a program."""

import os
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

import fixtures

EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python",
                       "examples", "textures_to_png.py")


class Folder(unittest.TestCase):
    def test_a_folder_to_png_on_two_worker_processes(self):
        with tempfile.TemporaryDirectory() as work:
            source, destination = os.path.join(work, "in"), os.path.join(work, "out")
            os.mkdir(source)
            cases = fixtures.write(source)
            colours = fixtures.through_palettes(source)
            self.assertEqual(len(colours), 3)
            with open(os.path.join(source, "broken.PVR"), "wb") as f:
                f.write(cases[0][3][:-1])
            run = subprocess.run([sys.executable, EXAMPLE, source, destination, "--workers", "2"],
                                 capture_output=True, text=True, timeout=240, cwd=work)
            self.assertEqual(run.returncode, 1, run.stderr)
            self.assertIn("%d converted, 1 failed" % len(cases), run.stdout)
            self.assertIn("broken.PVR: data ends before the texture does", run.stderr)
            written = sorted(os.listdir(destination))
            self.assertEqual(written, sorted(c[0] + ".png" for c in cases))
            for name, width, height, texture, rgba in cases:
                with self.subTest(name), Image.open(os.path.join(destination, name + ".png")) as png:
                    self.assertEqual(png.size, (width, height))
                    self.assertEqual(png.convert("RGBA").tobytes(), colours.get(name, rgba))


if __name__ == "__main__":
    unittest.main()
