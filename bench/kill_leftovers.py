#!/usr/bin/env python3
"""Temporaries left by kestrane-convert batches killed with SIGKILL.

    bench/kill_leftovers.py CONVERT [--rounds N] [--named] [--jobs N]

Converts 64 textures at -j 8 (by default) over outputs that exist, kills the
run at a random moment within its usual length, and counts what that run
left in the output folder: its temporaries (whole or partial) and any output
that is not one file or the other whole. On --named the run has /proc hidden
(a tmpfs over it in a mount namespace of its own, `unshare -rm`), so that no
file without a name can be linked and the named temporaries are taken. At
the end one run goes to its end on the same route, and the temporaries still
in the folder are counted: those a later run leaves.

Prints one line of figures; works for any build of kestrane-convert, the
temporaries named ".kestrane-PID-N.tmp" or ".kestrane.HOST.PID.N.tmp".
"""
import argparse
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import time

TEXTURES = 64
SIDE = 512
EARLIER = b"earlier\0\7\xff"
TEMPORARY = re.compile(r"^\.kestrane[-.](?:[A-Za-z0-9-]+\.)?(\d+)[-.]\d+\.tmp$")


def texture(seed):
    rng = random.Random(seed)
    body = struct.pack("<BBHHH", 1, 1, 0, SIDE, SIDE) + rng.randbytes(2 * SIDE * SIDE)
    return b"PVRT" + struct.pack("<I", len(body)) + body


def command(convert, named, args):
    if not named:
        return [convert] + args
    script = 'mount -t tmpfs kestrane-no-proc /proc && exec "$0" "$@"'
    return ["unshare", "-rm", "/bin/sh", "-c", script, convert] + args


def temporaries(out):
    return [n for n in os.listdir(out) if TEMPORARY.match(n)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("convert")
    parser.add_argument("--rounds", type=int, default=30)
    parser.add_argument("--jobs", type=int, default=8)
    parser.add_argument("--named", action="store_true")
    parser.add_argument("--seed", type=int, default=1)
    a = parser.parse_args()
    random.seed(a.seed)
    work = tempfile.mkdtemp(prefix="kill-leftovers-")
    try:
        src, out = os.path.join(work, "src"), os.path.join(work, "out")
        os.mkdir(src)
        os.mkdir(out)
        names = []
        for i in range(TEXTURES):
            names.append(os.path.join(src, "t%02d.pvr" % i))
            with open(names[-1], "wb") as f:
                f.write(texture(i))
        args = ["-q", "-j", str(a.jobs), "-o", out] + names
        started = time.monotonic()
        subprocess.run(command(a.convert, a.named, args), check=True)
        length = time.monotonic() - started
        outputs = sorted(n for n in os.listdir(out) if n.endswith(".bmp"))
        complete = {n: open(os.path.join(out, n), "rb").read() for n in outputs}
        rounds_left = left = partial = broken = 0
        whole_size = len(next(iter(complete.values())))
        for _ in range(a.rounds):
            for n in outputs:
                with open(os.path.join(out, n), "wb") as f:
                    f.write(EARLIER)
            run = subprocess.Popen(command(a.convert, a.named, args))
            time.sleep(random.uniform(0, length))
            run.send_signal(signal.SIGKILL)
            run.wait()
            mine = [n for n in temporaries(out) if int(TEMPORARY.match(n).group(1)) == run.pid]
            rounds_left += bool(mine)
            left += len(mine)
            partial += sum(os.path.getsize(os.path.join(out, n)) != whole_size for n in mine)
            for n in outputs:
                now = open(os.path.join(out, n), "rb").read()
                broken += now != EARLIER and now != complete[n]
        before_later = len(temporaries(out))
        subprocess.run(command(a.convert, a.named, args), check=True)
        after_later = len(temporaries(out))
        route = "named" if a.named else "unnamed"
        print(f"{route}: {a.rounds} rounds at -j {a.jobs} (a run takes {length:.3f} s): "
              f"{rounds_left} rounds left temporaries, {left} in all ({partial} partial); "
              f"{broken} outputs not whole; {before_later} in the folder before a later run, "
              f"{after_later} after it")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
