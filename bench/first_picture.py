#!/usr/bin/python3
"""Time to first picture: the viewer, conversion included, beside feh
showing the ready bitmap, under one Xvfb, alternating over several runs.

    first_picture.py BUILD_DIR PICTURE_GENERATOR [--runs N] [--base BASE_BUILD_DIR]

BUILD_DIR holds kestrane and kestrane-convert; PICTURE_GENERATOR is
kestrane-bench-picture, which writes the 1024 by 1024 twiddled texture
(DataFormat 2: colour with a mip chain) that both show.

A run is timed from just before the process is started until the picture is
on the screen: a top-level window of the program (titled "Kestrane" for the
viewer, "feh ..." for feh) is viewable at 1024 by 1024, and rows of the root
window across it, read back with GetImage, show exactly the bitmap: its
colours where it is opaque, and, where the bitmap holds the colour key,
magenta for feh (which shows the key as a colour) and the root background
for the viewer (whose Shape region must have cut the keyed pixels out). The
rows are compared whole, so a half-painted window, one painted at its first
small size, or one whose region is not yet set does not pass.

The check runs whenever the X server reports something about a top-level
window (creation, map, configure, a Shape change, drawing into it through a
Damage object) and, as drawing reports proved unreliable for a window
whose region changes, also every 2 ms; a check costs about 1.5 ms. The
runs in which the 2 ms poll rather than an event found the picture are
counted in the output.
With --base, the viewer of BASE_BUILD_DIR (another build, say of the
main line) takes its turn in the same rounds, in its own empty folder, and
the ratio of the two viewers is printed too: the machine's drift then falls
on all three alike.
Every process started here is ended by its pid.
"""

import argparse
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image
from Xlib import X, display, error as xerror
from Xlib.ext import damage

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import xsession  # noqa: E402
from xsession import STARTED, end, start  # noqa: E402

SIDE = 1024
BACKGROUND = (32, 96, 160)
MAGENTA = (255, 0, 255)
# Rows across the picture, each compared whole: through the disc, through
# the ring of holes, near the bottom (painted last in a bottom-up bitmap's
# top-down upload) and in the see-through border.
ROWS = (20, 160, 300, 362, 512, 640, 700, 800, 900, 1000, 1023)
TIMEOUT = 20.0
GOAL = 0.8  # the viewer's median time to first picture over feh's
POLL = 0.002



def start_xvfb(log):
    try:
        return xsession.start_xvfb(1600, 1300, log)
    except xsession.Failure as e:
        raise SystemExit(str(e))


def expected_rows(bitmap_path):
    """For each row of ROWS: the colours feh shows and the viewer shows."""
    image = Image.open(bitmap_path).convert("RGB")
    if image.size != (SIDE, SIDE):
        raise SystemExit("the bitmap is not %d by %d" % (SIDE, SIDE))
    rows = {}
    for y in ROWS:
        pixels = [image.getpixel((x, y)) for x in range(SIDE)]
        feh = b"".join(bytes((b, g, r, 0)) for r, g, b in pixels)
        viewer = b"".join(bytes((b, g, r, 0)) if (r, g, b) != MAGENTA else
                          bytes((BACKGROUND[2], BACKGROUND[1], BACKGROUND[0], 0))
                          for r, g, b in pixels)
        rows[y] = {"feh": feh, "viewer": viewer}
    keyed = sum(rows[y]["feh"].count(b"\xff\x00\xff\x00") for y in ROWS)
    if keyed == 0 or keyed == len(ROWS) * SIDE:
        raise SystemExit("the checked rows must hold both keyed and opaque pixels")
    return rows


def row_matches(data, want):
    if len(data) != len(want):
        return False
    data = bytearray(data)
    data[3::4] = bytes(len(data) // 4)  # the pad byte of a 32-bit pixel is not defined
    return data == want


class Screen:
    def __init__(self, name):
        self.d = display.Display(name)
        self.root = self.d.screen().root
        if self.d.screen().root_depth != 24:
            raise SystemExit("Xvfb must run at depth 24")
        self.d.damage_query_version()
        pixel = BACKGROUND[0] << 16 | BACKGROUND[1] << 8 | BACKGROUND[2]
        self.root.change_attributes(background_pixel=pixel,
                                    event_mask=X.SubstructureNotifyMask)
        self.root.clear_area()
        self.d.sync()

    def drain(self):
        self.d.sync()
        while self.d.pending_events():
            self.d.next_event()

    def picture_shown(self, window, want, title):
        """Whether `window` is the program's, viewable, SIDE by SIDE and
        showing the expected rows; X errors (a window gone) count as no."""
        try:
            name = window.get_wm_name() or ""
            if not name.startswith(title):
                return False
            if window.get_attributes().map_state != X.IsViewable:
                return False
            geometry = window.get_geometry()
            if (geometry.width, geometry.height) != (SIDE, SIDE):
                return False
            origin = self.root.translate_coords(window, 0, 0)
            for y in ROWS:
                image = self.root.get_image(origin.x, origin.y + y, SIDE, 1, X.ZPixmap,
                                            0xFFFFFFFF)
                if not row_matches(image.data, want[y]):
                    return False
            return True
        except xerror.XError:
            return False

    def time_one(self, argv, cwd, kind, title, want, log):
        """Seconds from the process start to the picture, and whether the
        fallback timer (not an event) found it."""
        self.drain()
        windows, damages = [], []
        rows = {y: want[y][kind] for y in ROWS}
        began = time.monotonic()
        process = start(argv, cwd=cwd, stdout=log, stderr=log)
        try:
            deadline = began + TIMEOUT
            next_poll = began + POLL
            while True:
                changed = False
                while self.d.pending_events():
                    event = self.d.next_event()
                    changed = True
                    if event.type == X.CreateNotify and event.parent == self.root:
                        w = event.window
                        try:
                            damages.append(w.damage_create(damage.DamageReportNonEmpty))
                            w.shape_select_input(1)
                        except xerror.XError:
                            continue
                        windows.append(w)

                now = time.monotonic()
                by_timer = not changed and now >= next_poll
                if changed or by_timer:
                    # Emptied before each check, so that any drawing after
                    # it reports again.
                    for d in damages:
                        self.d.damage_subtract(d)
                    if any(self.picture_shown(w, rows, title) for w in windows):
                        return time.monotonic() - began, by_timer
                    next_poll = time.monotonic() + POLL
                if now > deadline:
                    raise SystemExit("%s: no picture within %.0f s" % (argv[0], TIMEOUT))
                if process.poll() is not None:
                    raise SystemExit("%s ended with status %d before showing the picture"
                                     % (argv[0], process.returncode))
                # Requests sent while checking may have read events already.
                if not self.d.pending_events():
                    select.select([self.d.fileno()], [], [], max(0.0, next_poll - now))
        finally:
            end(process)  # its windows, and their Damage objects with them, go


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("generator")
    parser.add_argument("--runs", type=int, default=21)
    parser.add_argument("--base", help="a second build whose viewer runs in the same rounds")
    args = parser.parse_args()
    viewer = os.path.abspath(os.path.join(args.build, "kestrane"))
    convert = os.path.abspath(os.path.join(args.build, "kestrane-convert"))
    feh = shutil.which("feh")
    if feh is None:
        raise SystemExit("feh is not installed (scripts/deps/bench.txt)")
    work = tempfile.mkdtemp(prefix="kestrane-first-picture-")
    log = open(os.path.join(work, "log.txt"), "wb")
    try:
        texture = os.path.join(work, "picture.pvr")
        subprocess.run([os.path.abspath(args.generator), texture], check=True)
        ready = os.path.join(work, "ready")
        os.mkdir(ready)
        subprocess.run([convert, texture], cwd=ready, check=True, stdout=log, stderr=log)
        bitmap = os.path.join(ready, "out.bmp")
        want = expected_rows(bitmap)
        shown = os.path.join(work, "viewer")
        os.mkdir(shown)
        home = os.path.join(work, "home")  # no user configuration for feh
        os.mkdir(home)
        xvfb, name = start_xvfb(log)
        os.environ["DISPLAY"] = name
        os.environ["HOME"] = home
        screen = Screen(name)
        cases = {
            "kestrane": ([viewer, texture], shown, "viewer", "Kestrane"),
            "feh": ([feh, bitmap], ready, "feh", "feh"),
        }
        if args.base:
            based = os.path.join(work, "base")
            os.mkdir(based)
            base_viewer = os.path.abspath(os.path.join(args.base, "kestrane"))
            cases["base"] = ([base_viewer, texture], based, "viewer", "Kestrane")
        times = {label: [] for label in cases}
        timer_runs = {label: 0 for label in cases}
        for run in range(args.runs + 1):  # the first round warms caches, not counted
            order = list(cases) if run % 2 == 0 else list(reversed(list(cases)))
            for label in order:
                argv, cwd, kind, title = cases[label]
                seconds, by_timer = screen.time_one(argv, cwd, kind, title, want, log)
                if run > 0:
                    times[label].append(seconds)
                    timer_runs[label] += by_timer
        print("time to first picture, %d runs each, alternating (%d cores)"
              % (args.runs, os.cpu_count()))
        for label in cases:
            t = sorted(times[label])
            print("  %-9s median %6.1f ms   min %6.1f   max %6.1f   (found by timer: %d)"
                  % (label, 1000 * statistics.median(t), 1000 * t[0], 1000 * t[-1],
                     timer_runs[label]))
        ratio = statistics.median(times["kestrane"]) / statistics.median(times["feh"])
        verdict = "ok" if ratio <= GOAL else "MISSES"
        print("  kestrane / feh = %.2f  %s (goal %.2f)" % (ratio, verdict, GOAL))
        if args.base:
            print("  kestrane / base = %.2f   base / feh = %.2f"
                  % (statistics.median(times["kestrane"]) / statistics.median(times["base"]),
                     statistics.median(times["base"]) / statistics.median(times["feh"])))
        return 0 if ratio <= GOAL else 1
    finally:
        for process in list(STARTED):
            end(process)
        log.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
