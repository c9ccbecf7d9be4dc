"""Peak memory of the Python module and its Pillow plugin on the worst files
that can be made for them, each call in a fresh python3, over that
process's peak after its imports, against the bound 64 MiB + 2 x the RGBA
of the picture the call gives (none when it refuses), textures behind GBIX
blocks of 70,000 bytes and 1 GiB among them. The files are sparse: they
cost no disk.
    python_peaks.py LIBRARY MODULE_FOLDER WORK
LIBRARY is the libkestrane.so.1 to load and MODULE_FOLDER the folder that
holds the package kestrane (python/ of a checkout: point it at an earlier
one for the figures before a change). Each child may take at most 8 GiB of
data, so that a module that reads without bound fails instead of
exhausting the machine. Exit status 1 when a call passes its bound."""

import os
import subprocess
import sys

LIBRARY, MODULE, WORK = sys.argv[1:4]
MIB = 1 << 20
CAP = 8 << 30


def header(pixel_format, data_format, width, height, body=0):
    return (b"PVRT" + (8 + body).to_bytes(4, "little") + bytes([pixel_format, data_format, 0, 0])
            + width.to_bytes(2, "little") + height.to_bytes(2, "little"))


def sparse(name, head, size):
    path = os.path.join(WORK, name)
    with open(path, "wb") as f:
        f.write(head)
        f.truncate(size)
    return path


def behind_gbix(name, body, texture, size):
    """A texture (its first bytes, the rest zeros up to size) behind a
    "GBIX" block of body bytes, all zeros but the first."""
    path = os.path.join(WORK, name)
    with open(path, "wb") as f:
        f.write(b"GBIX" + body.to_bytes(4, "little") + b"\x01")
        f.seek(8 + body)
        f.write(texture)
        f.truncate(8 + body + size)
    return path


def files():
    linear = 2 * 8192 * 8192
    small = 2 * 1024 * 1024
    return {
        "gbix-70000": behind_gbix("gbix1.pvr", 70000, header(1, 9, 1024, 1024, small), 16 + small),
        "gbix-1GiB": behind_gbix("gbix2.pvr", 1 << 30, header(1, 9, 1024, 1024, small), 16 + small),
        "gbix-1GiB-df10": behind_gbix("gbix3.pvr", 1 << 30, header(1, 10, 8192, 8192), 16),
        "df10": sparse("df10.pvr", header(1, 10, 8192, 8192), 16),
        "index8-linear": sparse("index8-linear.pvr", header(6, 9, 8192, 8192), 16),
        "too-large-8192x9000": sparse("large1.pvr", header(1, 9, 8192, 9000, 2 * 8192 * 9000),
                                      16 + 2 * 8192 * 9000),
        "too-large-65535x1400": sparse("large2.pvr", header(1, 9, 65535, 1400, 2 * 65535 * 1400),
                                       16 + 2 * 65535 * 1400),
        "cut-8192": sparse("cut.pvr", header(1, 9, 8192, 8192, linear), 16 + 65537),
        "whole-8192": sparse("whole.pvr", header(1, 9, 8192, 8192, linear), 16 + linear),
    }


def cases(paths):
    """(what, code, RGBA bytes of the picture it gives)."""
    picture = 4 * 8192 * 8192
    table = []
    for name in ("df10", "index8-linear", "too-large-8192x9000", "too-large-65535x1400", "cut-8192"):
        table.append(("decode(path) " + name, "kestrane.decode(%r)" % paths[name], 0))
        table.append(("Pillow open+load " + name, "Image.open(%r).load()" % paths[name], 0))
    for name in ("gbix-70000", "gbix-1GiB"):
        table.append(("decode(path) " + name, "kestrane.decode(%r)" % paths[name], 4 * 1024 * 1024))
    table.append(("decode(path) gbix-1GiB-df10", "kestrane.decode(%r)" % paths["gbix-1GiB-df10"], 0))
    table.append(("decode(path) whole-8192", "kestrane.decode(%r)" % paths["whole-8192"], picture))
    table.append(("Pillow open+load whole-8192", "Image.open(%r).load()" % paths["whole-8192"],
                  picture))
    table.append(("encode('/dev/zero', 60000, 60000, linear)",
                  "kestrane.encode('/dev/zero', 60000, 60000, layout='linear')", 0))
    table.append(("encode('/dev/zero', 8192, 8192, linear)",
                  "kestrane.encode('/dev/zero', 8192, 8192, layout='linear')", picture))
    return table


CHILD = """import resource, sys
resource.setrlimit(resource.RLIMIT_DATA, (%d, %d))
sys.path.insert(0, %r)
import kestrane, kestrane.pillow
from PIL import Image
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
try:
    %s
    outcome = "ok"
except MemoryError:
    outcome = "MemoryError at the cap"
except Exception as e:
    outcome = "%%s: %%s" %% (type(e).__name__, e)
print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before)
print(outcome)
"""


def run(code):
    environment = dict(os.environ, KESTRANE_LIBRARY=LIBRARY)
    child = subprocess.run([sys.executable, "-c", CHILD % (CAP, CAP, MODULE, code)],
                           capture_output=True, text=True, env=environment)
    lines = child.stdout.splitlines()
    if child.returncode != 0 or len(lines) < 2:
        return None, "the child failed: " + child.stderr.strip().splitlines()[-1]
    return int(lines[0]) * 1024, lines[1]


def main():
    os.makedirs(WORK, exist_ok=True)
    status = 0
    for what, code, rgba in cases(files()):
        grown, outcome = run(code)
        bound = 64 * MIB + 2 * rgba
        verdict = "ok" if grown is not None and grown <= bound else "MISSES"
        status |= verdict != "ok"
        shown = "-" if grown is None else "%.1f" % (grown / MIB)
        print("%-46s %9s MiB  bound %5d MiB  %-6s %s" % (what, shown, bound // MIB, verdict, outcome[:90]))
    return status


if __name__ == "__main__":
    sys.exit(main())
