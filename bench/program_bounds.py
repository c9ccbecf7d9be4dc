#!/usr/bin/python3
"""Peak memory of kestrane-convert, kestrane-encode and kestrane-info on the
worst files made here, against 64 MiB + 2 x the RGBA of each picture the
run has in flight (a batch at -j 8: eight pictures, each its own).

Each case is run under /usr/bin/time (maximum resident set of the whole
process) in a folder of its own; printed are the peak, the bound, the exit
status and the program's first line on standard error. The files: whole
textures of the largest sizes (linear 8192 x 8192 of noise, vector-quantised
2048 x 2048 with its mip chain), 16-byte headers stating 8192 x 8192 in a
layout that decodes nothing, small textures followed by a hole to 2 GiB - 1
bytes (sparse, so they cost no disk), a GBIX block nearly as long, files
of "PVRT" every 4 bytes and of headers stating 8192 x 8192 every 16 bytes
for --scan, a tree of 10,000 textures for -r, pictures whose headers state
more than they hold, the largest picture each layout takes (noise), and a
16-bit PNG stored without compression. Exit status 1 when a run misses.
    program_bounds.py BIN_DIR WORK [NAME...]
BIN_DIR holds the three programs (a build folder, or a copy of an earlier
build's); NAMEs run only the cases whose names start with one of them.
"""

import os
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile_pictures  # noqa: E402

BIN, WORK = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
ONLY = sys.argv[3:]
MIB = 1 << 20
TWO_GIB = (1 << 31) - 1


def header(pixel_format, data_format, width, height, data=b"", length=None):
    length = 8 + len(data) if length is None else length
    return b"PVRT" + struct.pack("<IBBHHH", length, pixel_format, data_format, 0, width, height) + data


def noise(count):
    """Random bytes: random texels compress worst and give the quantisers
    the most distinct blocks."""
    return os.urandom(count)


def write(name, data, size=None, after=b""):
    """`data`, then a hole to `size` bytes, then `after`."""
    path = os.path.join(WORK, name)
    if os.path.exists(path):
        return path
    with open(path, "wb") as f:
        f.write(data)
        if size:
            f.truncate(size - len(after))
            f.seek(0, 2)
            f.write(after)
    return path


def png_rgba(width, height, data, depth=8):
    """An RGBA PNG stored without compression, rows unfiltered."""
    row = width * 4 * depth // 8
    rows = bytearray()
    for y in range(height):
        rows += b"\0" + data[y * row:(y + 1) * row]
    idat = zlib.compress(bytes(rows), 0)
    del rows
    return hostile_pictures.png(width, height, depth, 6, [hostile_pictures.chunk(b"IDAT", idat)])


def files():
    """Makes every input once; returns their paths by name."""
    os.makedirs(WORK, exist_ok=True)
    tiny = header(1, 9, 2, 2, bytes(8))
    f = {
        "linear8192": write("linear8192.pvr", header(1, 9, 8192, 8192, noise(8192 * 8192 * 2))),
        "df10-8192": write("df10-8192.pvr", header(1, 10, 8192, 8192)),
        "tail": write("tail.pvr", tiny, TWO_GIB),
        "tail256": write("tail256.pvr", tiny, 256 * MIB),
        "gbix-hole": write("gbix-hole.pvr", b"GBIX" + struct.pack("<I", TWO_GIB - 8 - 24), TWO_GIB, tiny),
        "pvrt-every-4": write("pvrt-every-4.bin", b"PVRT" * (16 * MIB)),
        "huge-every-16": write("huge-every-16.bin", header(1, 9, 8192, 8192, length=0) * (256 * MIB // 16)),
        "header-65535": write("header-65535.pvr", header(1, 9, 65535, 65535)),
    }
    # vector-quantised 2048 x 2048 with its chain: a codebook of 256 2 x 2
    # blocks, then one code a 2 x 2 block of every level down to 2 x 2.
    codes = sum((s // 2) ** 2 for s in (2048 >> k for k in range(12)) if s >= 2)
    f["vq2048-mips"] = write("vq2048-mips.pvr", header(1, 4, 2048, 2048, noise(2048 + codes + 1)))
    tree = os.path.join(WORK, "tree")
    if not os.path.isdir(tree):
        for d in range(100):
            os.makedirs(os.path.join(tree, "d%03d" % d))
            for i in range(100):
                write(os.path.join(tree, "d%03d" % d, "t%03d.pvr" % i), tiny)
    f["tree"] = tree
    batch = os.path.join(WORK, "batch")
    if not os.path.isdir(batch):
        os.makedirs(batch)
        f4096 = write("linear4096.pvr", header(1, 9, 4096, 4096, noise(4096 * 4096 * 2)))
        for i in range(8):
            os.link(f["linear8192"], os.path.join(batch, "big%d.pvr" % i))
            os.link(f4096, os.path.join(batch, "mid%d.pvr" % i))
            os.link(f["tail256"], os.path.join(batch, "tail%d.pvr" % i))
    f["batch"] = batch
    # Pictures for the encoder.
    f["png8192"] = write("noise8192.png", png_rgba(8192, 8192, noise(8192 * 8192 * 4)))
    f["png2048"] = write("noise2048.png", png_rgba(2048, 2048, noise(2048 * 2048 * 4)))
    f["png1024"] = write("noise1024.png", png_rgba(1024, 1024, noise(1024 * 1024 * 4)))
    f["stored16"] = write("stored16.png", png_rgba(4096, 4096, noise(4096 * 4096 * 8), 16))
    f["png-ihdr"] = write("ihdr.png", hostile_pictures.png(8192, 8192, 8, 6, [
        hostile_pictures.chunk(b"IDAT", zlib.compress(b"\0" * 4096))]))
    f["bmp-header"] = write("header.bmp", b"BM" + struct.pack("<IHHIIiiHHIIiiII", 54 + 8192 * 8192 * 3, 0, 0, 54,
                                                               40, 8192, 8192, 1, 24, 0, 0, 0, 0, 0, 0))
    f["bmp-huge"] = write("huge.bmp", b"BM" + struct.pack("<IHHIIiiHHIIiiII", 54, 0, 0, 54, 40, 65535,
                                                             -65535, 1, 24, 0, 0, 0, 0, 0, 0))
    f["tga-header"] = write("header.tga", struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, 65535, 65535,
                                                       32, 0x28) + bytes(64))
    f["tga-runs"] = write("runs.tga", struct.pack("<BBBHHBHHHHBB", 0, 0, 10, 0, 0, 0, 0, 0, 8192, 8192, 32,
                                                   0x28) + b"\xff\x10\x20\x30\xff" * (8192 * 8192 // 128))
    return f


def px(side, other=None):
    return side * (side if other is None else other)


def cases(f):
    """(name, program, arguments, pixels of each picture in flight, stdin, stdout)"""
    big, j8 = px(8192), [px(8192)] * 8
    conv, enc, info = "kestrane-convert", "kestrane-encode", "kestrane-info"
    vq = sum(px(2048 >> k) for k in range(12))
    return [
        ("convert-bmp-linear8192", conv, [f["linear8192"], "out.bmp"], [big], None, None),
        ("convert-png-linear8192", conv, [f["linear8192"], "out.png"], [big], None, None),
        ("convert-stdout-bmp", conv, [f["linear8192"], "-"], [big], None, "/dev/null"),
        ("convert-stdout-png", conv, ["--format", "png", f["linear8192"], "-"], [big], None, "/dev/null"),
        ("convert-stdin-bmp", conv, ["-", "out.bmp"], [big], f["linear8192"], None),
        ("convert-df10-bmp", conv, [f["df10-8192"], "out.bmp"], [big], None, None),
        ("convert-df10-png", conv, [f["df10-8192"], "out.png"], [big], None, None),
        ("convert-tail-bmp", conv, [f["tail"], "out.bmp"], [4], None, None),
        ("convert-tail-png", conv, [f["tail"], "out.png"], [4], None, None),
        ("convert-gbix-hole", conv, [f["gbix-hole"], "out.bmp"], [4], None, None),
        ("convert-mip1", conv, ["--mip", "1", f["vq2048-mips"], "out.bmp"], [px(1024)], None, None),
        ("convert-all-mips", conv, ["--all-mips", "-o", "mips/", f["vq2048-mips"]], [vq], None, None),
        ("convert-thumbnail-linear8192", conv, ["--thumbnail", "256", f["linear8192"], "t.png"], [px(256)],
         None, None),
        ("convert-thumbnail-tail", conv, ["--thumbnail", "256", f["tail"], "t.png"], [4], None, None),
        ("convert-batch-j8-bmp-8192", conv, ["-j", "8", "-o", "out/"] +
         [os.path.join(f["batch"], "big%d.pvr" % i) for i in range(8)], j8, None, None),
        ("convert-batch-j8-png-4096", conv, ["-j", "8", "--format", "png", "-o", "out/"] +
         [os.path.join(f["batch"], "mid%d.pvr" % i) for i in range(8)], [px(4096)] * 8, None, None),
        ("convert-batch-j8-tails", conv, ["-j", "8", "-o", "out/"] +
         [os.path.join(f["batch"], "tail%d.pvr" % i) for i in range(8)], [4] * 8, None, None),
        ("convert-recursive-10000", conv, ["-r", "-j", "8", "-o", "out/", f["tree"]], [4] * 8, None, None),
        ("convert-scan-pvrt-every-4", conv, ["--scan", "-o", "out/", f["pvrt-every-4"]], [], None, None),
        ("convert-scan-list-pvrt-every-4", conv, ["--scan", "--list", f["pvrt-every-4"]], [], None, "/dev/null"),
        ("convert-scan-json-pvrt-every-4", conv, ["--scan", "--list", "--json", f["pvrt-every-4"]], [], None,
         "/dev/null"),
        ("convert-scan-huge-every-16", conv, ["--scan", "-o", "out/", f["huge-every-16"]], [big], None, None),
        ("convert-scan-stdin-huge-every-16", conv, ["--scan", "-o", "out/", "-"], [big], f["huge-every-16"],
         None),
        ("convert-scan-list-huge-every-16", conv, ["--scan", "--list", f["huge-every-16"]], [], None,
         "/dev/null"),
        ("encode-png-ihdr-8192", enc, ["--layout", "linear", f["png-ihdr"], "out.pvr"], [big], None, None),
        ("encode-bmp-header-8192", enc, ["--layout", "linear", f["bmp-header"], "out.pvr"], [big], None, None),
        ("encode-bmp-65535", enc, ["--layout", "linear", f["bmp-huge"], "out.pvr"], [], None, None),
        ("encode-tga-header-65535", enc, ["--layout", "linear", f["tga-header"], "out.pvr"], [], None, None),
        ("encode-tga-runs-8192", enc, ["--layout", "linear", f["tga-runs"], "out.pvr"], [big], None, None),
        ("encode-stored16-4096", enc, ["--layout", "linear", f["stored16"], "out.pvr"], [px(4096)], None, None),
        ("encode-linear-8192", enc, ["--layout", "linear", f["png8192"], "out.pvr"], [big], None, None),
        ("encode-linear-yuv-8192", enc, ["--layout", "linear", "--pixel", "yuv422", f["png8192"], "out.pvr"],
         [big], None, None),
        ("encode-stdin-linear-8192", enc, ["--layout", "linear", "-", "out.pvr"], [big], f["png8192"], None),
        ("encode-like-tail", enc, ["--like", f["tail"], f["png1024"], "out.pvr"], [px(1024)], None, None),
        ("encode-twiddled-mips-1024", enc, ["--mips", f["png1024"], "out.pvr"], [px(1024)], None, None),
        ("encode-vq-max-mips-2048", enc, ["--layout", "vq", "--effort", "max", "--mips", f["png2048"],
                                          "out.pvr"], [px(2048)], None, None),
        ("encode-small-vq-max-mips-2048", enc, ["--layout", "small-vq", "--effort", "max", "--mips",
                                                f["png2048"], "out.pvr"], [px(2048)], None, None),
        ("encode-index8-dither-max-1024", enc, ["--pixel", "index8", "--dither", "--effort", "max", "--mips",
                                                f["png1024"], "out.pvr"], [px(1024)], None, None),
        ("encode-index4-dither-max-1024", enc, ["--pixel", "index4", "--dither", "--effort", "max", "--mips",
                                                f["png1024"], "out.pvr"], [px(1024)], None, None),
        ("info-tail", info, [f["tail"]], [], None, None),
        ("info-gbix-hole", info, [f["gbix-hole"]], [], None, None),
        ("info-header-65535", info, [f["header-65535"]], [], None, None),
        ("info-many", info, [f["tail256"]] * 16 + [f["linear8192"]] * 4, [], None, None),
    ]


def run(name, program, args, stdin, stdout):
    here = os.path.join(WORK, "run", name)
    subprocess.run(["rm", "-rf", here], check=True)
    os.makedirs(here)
    argv = ["/usr/bin/time", "-f", "peak %M", os.path.join(BIN, program)] + args
    with open(stdin or os.devnull, "rb") as i, open(stdout or os.devnull, "wb") as o:
        done = subprocess.run(argv, cwd=here, stdin=i, stdout=o, stderr=subprocess.PIPE, text=True,
                              errors="replace")
    lines = done.stderr.strip().splitlines()
    kib = int(lines[-1].split()[1])
    said = next((line for line in lines[:-1] if not line.startswith("Command exited")), "")
    subprocess.run(["rm", "-rf", here], check=True)
    return kib, done.returncode, said.replace(WORK + "/", "")


def main():
    f = files()
    print("%-36s %10s %10s %-6s %4s  %s" % ("case", "peak KiB", "bound KiB", "", "exit", "first message"))
    status = 0
    for name, program, args, pixels, stdin, stdout in cases(f):
        if ONLY and not any(name.startswith(o) for o in ONLY):
            continue
        kib, code, said = run(name, program, args, stdin, stdout)
        bound = (64 * MIB + sum(2 * 4 * p for p in pixels)) // 1024
        within = kib <= bound
        status |= not within
        print("%-36s %10d %10d %-6s %4d  %s" % (name, kib, bound, "" if within else "MISSES", code, said[:90]),
              flush=True)
    return status


sys.exit(main())
