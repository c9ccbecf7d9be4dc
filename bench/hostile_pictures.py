#!/usr/bin/python3
"""Writes the crafted PNG and TGA files bench/encode_memory.sh feeds
kestrane-encode.

Each line printed is NAME WIDTH HEIGHT LAYOUT: the picture's stated sides,
which the memory bound (3 x RGBA + 64 MiB) is taken from, and the layout
that can hold them.
  bench/hostile_pictures.py DIR
"""
import os
import struct
import sys
import zlib


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png(width, height, depth, colour, chunks, interlace=0):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + b"".join(chunks) + chunk(b"IEND", b"")


class Bits:
    """A deflate bit stream: fields least significant bit first, Huffman
    codes most significant bit first."""

    def __init__(self):
        self.out, self.acc, self.used = bytearray(), 0, 0

    def put(self, value, count):
        self.acc |= value << self.used
        self.used += count
        while self.used >= 8:
            self.out.append(self.acc & 255)
            self.acc >>= 8
            self.used -= 8

    def code(self, code, length):
        self.put(int(format(code, "0%db" % length)[::-1], 2), length)

    def align(self):
        if self.used:
            self.put(0, 8 - self.used)


def canonical(lengths):
    codes, code = {}, 0
    for length in range(1, 16):
        for symbol in sorted(s for s, n in lengths.items() if n == length):
            codes[symbol] = (code, length)
            code += 1
        code <<= 1
    return codes


LITERALS = {0: 2, 256: 2, 285: 1}  # a zero, the block's end, "258 bytes back"
LENGTH_CODES = {18: 1, 1: 2, 2: 2}  # "a run of zeros", lengths 1 and 2
ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]


def bomb_block(bits, copies, final):
    """One dynamic-Huffman block: a zero byte, then `copies` copies of 258
    bytes at distance 1, two bits each."""
    bits.put(1 if final else 0, 1)
    bits.put(2, 2)
    bits.put(286 - 257, 5)
    bits.put(0, 5)  # one distance code
    bits.put(18 - 4, 4)
    for symbol in ORDER[:18]:
        bits.put(LENGTH_CODES.get(symbol, 0), 3)
    lc = canonical(LENGTH_CODES)

    def zeros(n):
        while n:
            take = min(n, 138)
            bits.code(*lc[18])
            bits.put(take - 11, 7)
            n -= take
    # literal and length code lengths: 0:2, 256:2, 285:1; distance 0:1
    bits.code(*lc[2]); zeros(255); bits.code(*lc[2]); zeros(28); bits.code(*lc[1])
    bits.code(*lc[1])
    codes = canonical(LITERALS)
    bits.code(*codes[0])
    for _ in range(copies):
        bits.code(*codes[285])
        bits.put(0, 1)
    bits.code(*codes[256])


def cgbi_polyglot(blocks):
    """Bytes that zlib reads as `blocks` stored blocks, about 64 KiB each,
    and a raw-deflate reader (what follows CgBI) as a bomb of about 1000
    times their size."""
    # Zlib: 78 01, then stored blocks (header byte, LEN, NLEN, payload).
    # Raw deflate on the same bytes: 78 opens a stored block of LEN 0001
    # (the 01 and the 00 of zlib's first header), so zlib's LEN must be
    # FFFE; its NLEN 0001 is that block's byte and the stored header of
    # the next, whose LEN and NLEN open zlib's payload.
    out, payloads = bytearray(b"\x78\x01"), bytearray()
    for k in range(blocks):
        last = k == blocks - 1
        bits = Bits()
        if k == 0:
            bits.out += struct.pack("<HH", 0, 0xFFFF)
        size = 65534 if k == 0 else 65535
        copies = (size - 200) * 4
        bomb_block(bits, copies, final=last)
        if not last:
            # A raw stored block over the padding and zlib's next header.
            bits.put(0, 3)
            bits.align()
            pad = 0 if k else size - len(bits.out) - 4  # the first block's LEN is fixed
            bits.out += struct.pack("<HH", pad + 5, 0xFFFF ^ (pad + 5))
            body = bytes(bits.out) + b"\0" * pad
        else:
            bits.align()
            body = bytes(bits.out)
        out += struct.pack("<BHH", 1 if last else 0, len(body), 0xFFFF ^ len(body)) + body
        payloads += body
    return bytes(out) + struct.pack(">I", zlib.adler32(payloads))


def adam7_bytes(width, height, pixel_bytes):
    """What the seven passes of an interlaced picture unpack to: each row
    of each pass, with its filter byte."""
    total = 0
    for x0, y0, dx, dy in ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4),
                           (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)):
        cols = (width - x0 + dx - 1) // dx if width > x0 else 0
        rows = (height - y0 + dy - 1) // dy if height > y0 else 0
        if cols:
            total += rows * (1 + cols * pixel_bytes)
    return total


def main():
    where = sys.argv[1]
    cases = []

    def write(name, width, height, layout, data, extension="png"):
        with open("%s/%s.%s" % (where, name, extension), "wb") as f:
            f.write(data)
        cases.append((name, width, height, layout))

    write("cgbi-bomb", 1024, 1024, "twiddled",
          png(1024, 1024, 8, 6, [chunk(b"CgBI", b"\x50\x00\x20\x06"), chunk(b"IDAT", cgbi_polyglot(16))]))
    # 8192 x 8192 stated, a few bytes of data.
    write("huge-ihdr", 8192, 8192, "linear",
          png(8192, 8192, 8, 6, [chunk(b"IDAT", zlib.compress(b"\0" * 4096))]))
    # 1 x 1, whole, then 320 MiB of image data past the end of its stream.
    tail = chunk(b"IDAT", b"\0" * (1 << 20))
    write("many-idat", 1, 1, "linear",
          png(1, 1, 8, 6, [chunk(b"IDAT", zlib.compress(b"\0" * 5))] + [tail] * 320))
    # 2048 x 2048, 16-bit RGBA, interlaced: every pass of every row.
    write("interlaced-16bit", 2048, 2048, "vq",
          png(2048, 2048, 16, 6, [chunk(b"IDAT", zlib.compress(b"\0" * adam7_bytes(2048, 2048, 8), 9))], 1))
    # 8192 x 8192, 16-bit RGBA, a legal picture as large as the reader takes.
    raw = zlib.compressobj(9)
    line = b"\0" * (1 + 8192 * 8)
    data = b"".join(raw.compress(line) for _ in range(8192)) + raw.flush()
    write("largest-16bit", 8192, 8192, "linear", png(8192, 8192, 16, 6, [chunk(b"IDAT", data)]))
    # 4096 x 4096, 16-bit RGBA noise stored without compression: the
    # largest file the reader takes for its picture, about 2 x its RGBA.
    rows = bytearray(os.urandom(4096 * (1 + 4096 * 8)))
    rows[::1 + 4096 * 8] = b"\0" * 4096
    write("stored-16bit", 4096, 4096, "linear",
          png(4096, 4096, 16, 6, [chunk(b"IDAT", zlib.compress(bytes(rows), 0))]))
    del rows
    # 1 x 1 behind 30 MiB of text, within the room left for skipped chunks.
    write("text-30mib", 1, 1, "linear",
          png(1, 1, 8, 6, [chunk(b"tEXt", b"Comment\0" + b"x" * (30 << 20)),
                           chunk(b"IDAT", zlib.compress(b"\0" * 5))]))
    # 2048 x 2048 of noise, the largest vector-quantised picture to train on.
    rows = bytearray(os.urandom(2048 * (1 + 2048 * 4)))
    rows[::1 + 2048 * 4] = b"\0" * 2048
    write("noise-vq", 2048, 2048, "vq", png(2048, 2048, 8, 6, [chunk(b"IDAT", zlib.compress(bytes(rows), 1))]))
    # TGA, 8192 x 8192 of run-length packets of 128 pixels each: 2.5 MiB
    # that unpack to the largest picture the reader takes.
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 10, 0, 0, 0, 0, 0, 8192, 8192, 32, 0x28)
    write("tga-runs", 8192, 8192, "linear", header + b"\xff\x10\x20\x30\xff" * (8192 * 8192 // 128), "tga")
    # The same header over a few packets: refused before the pixels are taken.
    write("tga-short-runs", 8192, 8192, "linear", header + b"\xff\x10\x20\x30\xff" * 64, "tga")
    for c in cases:
        print(*c)


if __name__ == "__main__":
    main()
