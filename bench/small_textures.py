#!/usr/bin/python3
"""Writes COUNT 128 x 128 textures of every layout in turn into DIR, with
honest block lengths and random texels (a fixed seed, so runs compare):
the collection bench/batch.sh and bench/sync.sh convert.
  bench/small_textures.py DIR COUNT"""
import os, random, struct, sys
out, count = sys.argv[1], int(sys.argv[2])
os.makedirs(out, exist_ok=True)
def M(n):
    total, n = 1, n // 2
    while n:
        total, n = total + n * n, n // 2
    return total
W = H = 128
layouts = [  # name, PixelFormat, DataFormat, bytes after the header
    ("twiddled16-mips", 1, 2, 2 * M(W) + 2 * W * H), ("twiddled16", 2, 1, 2 * W * H),
    ("index8-mips", 6, 8, M(W) + W * H), ("index4-mips", 5, 6, M(W) // 2 + W * H // 2),
    ("vq-mips", 1, 4, 2048 + M(W // 2) + W * H // 4),
    ("smallvq-mips", 0, 17, 128 + M(W // 2) // 2 + W * H // 8), ("linear", 1, 9, 2 * W * H)]
rng = random.Random(16)
for i in range(count):
    name, pf, df, n = layouts[i % len(layouts)]
    with open(os.path.join(out, "%05d-%s.pvr" % (i, name)), "wb") as f:
        f.write(b"PVRT" + struct.pack("<IBBHHH", 8 + n, pf, df, 0, W, H) + rng.randbytes(n))
