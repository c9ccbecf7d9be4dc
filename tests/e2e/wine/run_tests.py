#!/usr/bin/python3
"""End-to-end tests of the 32-bit Windows programs under Wine in Xvfb.

Run by scripts/test.d/30-wine.sh, which builds what this needs:

  run_tests.py --win32 DIR --convert PATH --encode PATH --boxreader EXE --textures DIR

--win32 holds kestrane.exe, kestrane-opaque.exe, kestrane-convert.exe and
kestrane-encode.exe; --convert and --encode are the Linux kestrane-convert
and kestrane-encode; --boxreader the Win32 helper that
reads message boxes from inside Wine; --textures the generated textures.

Every run makes its own Wine prefix and X server under a fresh temporary
folder. Waits poll for a condition with a bound; every process started here
is ended by its id before the run returns.
"""
import argparse
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import struct
import sys
import tempfile
import time
import traceback
import zlib

from PIL import Image
from Xlib import X, display as xdisplay
from Xlib.ext import shape

BACKGROUND = (0x12, 0x34, 0x56)  # no 16-bit colour expands to these bytes
MAGENTA = (255, 0, 255)
# Where Wine's own frame puts the client area of a window with a caption
# and no sizing border, inside its X window.
CLIENT = (3, 22)
NO_ARGUMENT_TEXT = ("Unable to parse command line\nor No .PVR supplied\n\n"
                    "Drag and Drop a PVR onto this EXE")
WINDOWS_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "msvcrt.dll",
                "advapi32.dll", "comctl32.dll", "comdlg32.dll", "ole32.dll", "oleaut32.dll",
                "shlwapi.dll", "ws2_32.dll", "winmm.dll", "version.dll", "ntdll.dll",
                "imm32.dll", "uxtheme.dll", "ucrtbase.dll"}


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, probe, timeout):
    """Polls probe() until it returns a true value; returns that value."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(0.03)


class Session:
    """The X server, the Wine prefix and every process started for a run."""

    def __init__(self, args):
        self.args = args
        self.tmp = tempfile.mkdtemp(prefix="kestrane-wine-")
        self.processes = []
        self.counter = 0
        self.bin = os.path.join(self.tmp, "bin")
        os.mkdir(self.bin)
        # Wine's image loader looks next to the .exe first: the programs run
        # from a folder that never holds an "out.bmp".
        for name in ("kestrane.exe", "kestrane-opaque.exe", "kestrane-convert.exe",
                     "kestrane-encode.exe", "kestrane-info.exe"):
            shutil.copy(os.path.join(args.win32, name), self.bin)
        shutil.copy(args.boxreader, os.path.join(self.bin, "boxreader.exe"))
        self.env = dict(os.environ)
        self.log = open(os.path.join(self.tmp, "session.log"), "w")

    def start(self, argv, cwd=None, log=None, **kwargs):
        out = log if log is not None else self.log
        proc = subprocess.Popen(argv, cwd=cwd or self.tmp, env=self.env, stdin=subprocess.DEVNULL,
                                stdout=out, stderr=subprocess.STDOUT, **kwargs)
        self.processes.append(proc)
        return proc

    def run(self, argv, timeout, cwd=None):
        proc = self.start(argv, cwd=cwd)
        try:
            return proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("%s did not end within %d s" % (" ".join(argv), timeout))
        finally:
            self.end(proc)

    def end(self, proc):
        if proc.poll() is None:
            proc.kill()
        proc.wait()

    def start_x(self):
        read_end, write_end = os.pipe()
        self.xvfb = self.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                "1024x768x24", "-noreset", "-nolisten", "tcp"],
                               pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0, deadline - time.monotonic()))
            chunk = os.read(read_end, 16) if ready else b""
            check(chunk, "Xvfb did not report its display")
            number += chunk
        os.close(read_end)
        self.env["DISPLAY"] = ":" + number.decode().strip()
        self.x = xdisplay.Display(self.env["DISPLAY"])
        check(self.x.has_extension("SHAPE"), "the X server has no Shape extension")
        self.root = self.x.screen().root
        check(self.run(["xsetroot", "-solid", "#%02x%02x%02x" % BACKGROUND], 10) == 0,
              "xsetroot failed")

    def start_wine(self):
        prefix = os.path.join(self.tmp, "prefix")
        os.mkdir(prefix)
        self.env.update(WINEPREFIX=prefix, WINEARCH="win32", WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        # A persistent server keeps every later start warm.
        self.wineserver = self.start(["wineserver", "--foreground", "--persistent"])
        check(self.run(["wineboot", "-i"], 120) == 0, "wineboot -i failed")
        self.set_managed(False)

    def set_managed(self, managed):
        """Unmanaged windows hide at once on close; managed ones obey a window manager."""
        argv = ["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed",
                "/d", "Y" if managed else "N", "/f"]
        check(self.run(argv, 60) == 0, "cannot set the X11 driver's Managed value")

    def close(self):
        for proc in reversed(self.processes):
            if proc is getattr(self, "wineserver", None) or proc is getattr(self, "xvfb", None):
                continue
            self.end(proc)
        if hasattr(self, "wineserver"):
            # Ends what Wine started on its own in this prefix (services,
            # explorer), then the server itself.
            subprocess.run(["wineserver", "-k"], env=self.env, stdout=self.log,
                           stderr=subprocess.STDOUT, timeout=30)
            self.end(self.wineserver)
        if hasattr(self, "x"):
            self.x.close()
        if hasattr(self, "xvfb"):
            self.end(self.xvfb)
        self.log.close()

    # ---- folders and programs -------------------------------------------

    def folder(self, name):
        self.counter += 1
        path = os.path.join(self.tmp, "%02d-%s" % (self.counter, name))
        os.mkdir(path)
        return path

    def texture(self, name):
        return os.path.join(self.args.textures, name)

    def viewer(self, exe, argv, cwd):
        log = open(os.path.join(cwd, "wine.log"), "w")
        return self.start(["wine", os.path.join(self.bin, exe)] + argv, cwd=cwd, log=log)

    def read_box(self, title, press=True, timeout=20):
        """Reads the box titled `title` from inside Wine: (text, owner, viewer)."""
        path = os.path.join(self.tmp, "box-%d.txt" % self.counter)
        with open(path, "w") as out:
            proc = self.start(["wine", os.path.join(self.bin, "boxreader.exe"), title,
                               str(int(timeout * 1000)), "press" if press else "leave"], log=out)
            try:
                rc = proc.wait(timeout + 20)
            finally:
                self.end(proc)
        lines = dict(line.rstrip("\r\n").split("=", 1) for line in open(path) if "=" in line)
        check(rc == 0, "no visible box titled %r appeared" % title)
        text = lines["text"].replace("\\n", "\n").replace("\\\\", "\\")
        return text, lines["owner"], lines["kestrane"]

    def native_convert(self, texture, cwd, *options):
        return self.run([self.args.convert] + list(options) + [texture], 30, cwd=cwd)

    # ---- X side ------------------------------------------------------------

    def visible(self, name):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name],
                             env=self.env, capture_output=True, text=True, timeout=10)
        return [int(w) for w in out.stdout.split()]

    def one_window(self, name, proc, timeout=30):
        def probe():
            check(proc.poll() is None, "the program ended (%s) before %r showed" %
                  (proc.returncode, name))
            found = self.visible(name)
            check(len(found) <= 1, "more than one visible window named %r" % name)
            return found[0] if found else None
        return wait_for("a visible window %r" % name, probe, timeout)

    def geometry(self, window):
        w = self.x.create_resource_object("window", window)
        g = w.get_geometry()
        origin = self.root.translate_coords(w, 0, 0)
        return (origin.x, origin.y, g.width, g.height)

    def holes(self, window):
        """Pixels of the window that its Shape bounding region leaves out."""
        w = self.x.create_resource_object("window", window)
        g = w.get_geometry()
        covered = set()
        for r in w.shape_get_rectangles(shape.SK.Bounding).rectangles:
            for y in range(r.y, r.y + r.height):
                for x in range(r.x, r.x + r.width):
                    covered.add((x, y))
        return {(x, y) for y in range(g.height) for x in range(g.width)} - covered

    def screenshot(self, x, y, width, height):
        raw = self.root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF)
        return Image.frombytes("RGB", (width, height), raw.data, "raw", "BGRX")

    def xdotool(self, *argv):
        rc = subprocess.run(["xdotool"] + list(argv), env=self.env, timeout=20).returncode
        check(rc == 0, "xdotool %s failed" % " ".join(argv))

    def press(self, window, key):
        self.xdotool("windowfocus", "--sync", str(window))
        self.xdotool("key", key)

    def exit_code(self, proc, timeout=15):
        try:
            return proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end within %d s" % timeout)

    def no_viewer_left(self):
        wait_for("the last viewer window to go", lambda: not self.visible("Kestrane"), 10)


# ---- bitmaps -----------------------------------------------------------------

def read_bitmap(path):
    """(width, height, pixels) of a 24-bit bottom-up "out.bmp"; pixels[y][x] is (r, g, b)."""
    data = open(path, "rb").read()
    check(data[:2] == b"BM", "%s is no bitmap" % path)
    width = int.from_bytes(data[18:22], "little", signed=True)
    height = int.from_bytes(data[22:26], "little", signed=True)
    bits = int.from_bytes(data[28:30], "little")
    offset = int.from_bytes(data[10:14], "little")
    check(bits == 24 and height > 0, "%s is not a 24-bit bottom-up bitmap" % path)
    stride = (3 * width + 3) & ~3
    rows = []
    for y in range(height):
        row = offset + (height - 1 - y) * stride
        rows.append([(data[row + 3 * x + 2], data[row + 3 * x + 1], data[row + 3 * x])
                     for x in range(width)])
    return width, height, rows


def magenta_pixels(pixels):
    return {(x, y) for y, row in enumerate(pixels) for x, p in enumerate(row) if p == MAGENTA}


def same_bytes(a, b):
    return open(a, "rb").read() == open(b, "rb").read()


def converted_natively(s, texture, *options):
    ref = s.folder("reference")
    check(s.native_convert(texture, ref, *options) == 0, "the Linux converter failed on %s" % texture)
    return os.path.join(ref, "out.bmp")


def wait_fitted(s, proc, width, height):
    window = s.one_window("Kestrane", proc)
    want = (100, 100, width + 16, height + 39)
    wait_for("outer geometry %s (have %s)" % (want, s.geometry(window)),
             lambda: s.geometry(window) == want, 10)
    return window


def close_with_escape(s, proc, window):
    s.press(window, "Escape")
    rc = s.exit_code(proc)
    check(rc == 0, "exit status %d after Escape, expected 0" % rc)


# ---- tests -------------------------------------------------------------------

def test_imports(s):
    gui = {"kestrane.exe", "kestrane-opaque.exe"}
    for name in ("kestrane.exe", "kestrane-opaque.exe", "kestrane-convert.exe",
                 "kestrane-encode.exe", "kestrane-info.exe"):
        out = subprocess.run([s.args.objdump, "-p", os.path.join(s.args.win32, name)],
                             capture_output=True, text=True, timeout=30)
        check(out.returncode == 0, "objdump cannot read %s" % name)
        check("file format pei-i386" in out.stdout, "%s is not a 32-bit x86 program" % name)
        dlls = [line.split(":", 1)[1].strip() for line in out.stdout.splitlines()
                if line.strip().startswith("DLL Name:")]
        check(dlls, "%s imports no DLL at all: the table was not read" % name)
        foreign = [d for d in dlls
                   if d.lower() not in WINDOWS_DLLS and not d.lower().startswith("api-ms-win-")]
        check(not foreign, "%s imports DLLs that Windows does not have: %s" % (name, foreign))
        subsystem = [line for line in out.stdout.splitlines() if line.startswith("Subsystem")]
        want = "(Windows GUI)" if name in gui else "(Windows CUI)"
        check(subsystem and want in subsystem[0], "%s: %s, expected %s" %
              (name, subsystem[0] if subsystem else "no subsystem", want))


def test_window_fits_and_keys_out_magenta(s):
    d = s.folder("keyed")
    shutil.copy(s.texture("window.pvr"), d)
    proc = s.viewer("kestrane.exe", ["window.pvr"], d)
    reference = converted_natively(s, s.texture("window.pvr"))
    width, height, pixels = read_bitmap(reference)
    check(width >= 112, "the test image must be at least 112 wide")
    keyed = magenta_pixels(pixels)
    check(0 < len(keyed) < width * height, "the test image needs keyed and opaque pixels")
    near = [p for row in pixels for p in row if p != MAGENTA and p[0] >= 0xF0 and p[2] >= 0xF0
            and p[1] == 0]
    check(near, "the test image needs near-magenta pixels, which stay opaque")
    window = wait_fitted(s, proc, width, height)
    check(same_bytes(os.path.join(d, "out.bmp"), reference),
          "the viewer's out.bmp differs from the Linux converter's")

    # The client area's origin inside the X window, from the holes' offset.
    min_key = min(keyed, key=lambda p: (p[1], p[0]))
    state = {}

    def shape_matches():
        holes = s.holes(window)
        state["holes"] = len(holes)
        if not holes:
            return None
        first = min(holes, key=lambda p: (p[1], p[0]))
        dx, dy = first[0] - min_key[0], first[1] - min_key[1]
        state["offset"] = (dx, dy)
        return (dx, dy) if holes == {(x + dx, y + dy) for x, y in keyed} else None
    dx, dy = wait_for_state("the Shape region to leave out the %d magenta pixels" % len(keyed),
                            shape_matches, state, 10)
    check((dx, dy) == CLIENT, "client area at %d,%d in the window, expected %s" % (dx, dy, CLIENT))

    def expected(x, y):
        return BACKGROUND if (x, y) in keyed else pixels[y][x]
    wait_screen_shows(s, 100 + dx, 100 + dy, width, height, expected)
    close_with_escape(s, proc, window)


def wait_for_state(what, probe, state, timeout):
    try:
        return wait_for(what, probe, timeout)
    except Failure as failure:
        raise Failure("%s; last seen %s" % (failure, state))


def wait_screen_shows(s, left, top, width, height, expected):
    state = {}

    def matches():
        shot = s.screenshot(left, top, width, height)
        wrong = [(x, y) for y in range(height) for x in range(width)
                 if shot.getpixel((x, y)) != expected(x, y)]
        state["wrong pixels"] = len(wrong)
        if wrong:
            x, y = wrong[0]
            state["first"] = ((x, y), shot.getpixel((x, y)), expected(x, y))
            shot.save(os.path.join(s.tmp, "screen-%d.png" % s.counter))
        return not wrong
    wait_for_state("the screen to show the image", matches, state, 10)


def test_opaque_shows_every_pixel(s):
    d = s.folder("opaque")
    shutil.copy(s.texture("window.pvr"), d)
    proc = s.viewer("kestrane-opaque.exe", ["window.pvr"], d)
    reference = converted_natively(s, s.texture("window.pvr"), "--opaque")
    width, height, pixels = read_bitmap(reference)
    check(not magenta_pixels(pixels), "the opaque image holds magenta")
    window = wait_fitted(s, proc, width, height)
    check(same_bytes(os.path.join(d, "out.bmp"), reference),
          "kestrane-opaque's out.bmp differs from the Linux converter's --opaque one")
    check(not s.holes(window), "kestrane-opaque's window has holes")
    wait_screen_shows(s, 100 + CLIENT[0], 100 + CLIENT[1], width, height,
                      lambda x, y: pixels[y][x])
    close_with_escape(s, proc, window)


def test_drag_moves_window(s):
    d = s.folder("drag")
    shutil.copy(s.texture("linear.pvr"), d)
    proc = s.viewer("kestrane.exe", ["linear.pvr"], d)
    width, height, _ = read_bitmap(converted_natively(s, s.texture("linear.pvr")))
    window = wait_fitted(s, proc, width, height)
    left, top = 100, 100
    # Start points across the image: near its corners and its middle.
    for (x, y), (mx, my) in (((1, 1), (37, 23)), ((width - 2, height - 2), (-51, 12)),
                             ((width // 2, height // 3), (14, -30))):
        sx, sy = left + CLIENT[0] + x, top + CLIENT[1] + y
        s.xdotool("mousemove", str(sx), str(sy), "mousedown", "1",
                  "mousemove", str(sx + mx), str(sy + my), "mouseup", "1")
        left, top = left + mx, top + my
        want = (left, top, width + 16, height + 39)
        wait_for("the window at %s after a drag from image pixel %d,%d (have %s)" %
                 (want, x, y, s.geometry(window)), lambda: s.geometry(window) == want, 10)
    close_with_escape(s, proc, window)


def check_mid_screen(s, box):
    """Windows centres a message box on the screen, whatever its owner (the
    viewer's window is at 100, 100): the X11 build's boxes follow this."""
    screen = s.x.screen()

    def placed():
        x, y, width, height = s.geometry(box)
        return (x, y), ((screen.width_in_pixels - width) // 2, (screen.height_in_pixels - height) // 2)
    try:
        wait_for("the box to be mid-screen", lambda: placed()[0] == placed()[1], 10)
    except Failure:
        raise Failure("the box is at %s, not mid-screen at %s" % placed())


def test_space_shows_about_box(s):
    d = s.folder("about")
    shutil.copy(s.texture("linear.pvr"), d)
    proc = s.viewer("kestrane.exe", ["linear.pvr"], d)
    window = s.one_window("Kestrane", proc)
    s.press(window, "space")
    text, owner, _ = s.read_box("About", press=False)
    check(text.strip() and "\n" not in text, "the about text is not one line: %r" % text)
    check(owner == "kestrane", "the About box is owned by %s, not the main window" % owner)
    box = s.one_window("About", proc)
    check_mid_screen(s, box)
    s.press(box, "Return")
    wait_for("the About box to close", lambda: not s.visible("About"), 10)
    check(proc.poll() is None, "the viewer ended with the About box")
    check(s.visible("Kestrane") == [window], "the viewer window went with the About box")
    close_with_escape(s, proc, window)


def test_no_argument(s):
    d = s.folder("no-argument")
    stale = os.path.join(d, "out.bmp")
    shutil.copy(converted_natively(s, s.texture("linear.pvr")), stale)
    before = open(stale, "rb").read()
    proc = s.viewer("kestrane.exe", [], d)
    text, owner, viewer = s.read_box("Error")
    check(text == NO_ARGUMENT_TEXT, "box text %r" % text)
    check(owner == "none", "the box has the owner %s" % owner)
    check(viewer == "absent", "a viewer window was made without an argument")
    rc = s.exit_code(proc)
    check(rc == 255, "exit status %d, expected 255 (-1)" % rc)
    check(open(stale, "rb").read() == before, "out.bmp was touched")


def test_quoted_path_with_blanks(s):
    d = s.folder("blanks")
    os.mkdir(os.path.join(d, "dir with blanks"))
    shutil.copy(s.texture("linear.pvr"), os.path.join(d, "dir with blanks", "my texture.pvr"))
    # A second file, as when two are dropped at once, is ignored.
    proc = s.viewer("kestrane.exe", ["dir with blanks/my texture.pvr", "ignored.pvr"], d)
    window = s.one_window("Kestrane", proc)
    check(same_bytes(os.path.join(d, "out.bmp"), converted_natively(s, s.texture("linear.pvr"))),
          "out.bmp is not the texture's")
    close_with_escape(s, proc, window)


def test_unopenable_source(s):
    d = s.folder("invalid")
    path = "missing dir/no such texture.pvr"
    proc = s.viewer("kestrane.exe", [path], d)
    text, owner, _ = s.read_box("INVALID")
    check(text == path, "INVALID box text %r, expected the path %r" % (text, path))
    check(owner == "none", "the INVALID box has the owner %s" % owner)
    text, owner, _ = s.read_box("Error")
    check(text == "Failed to load image", "then a box with %r" % text)
    rc = s.exit_code(proc)
    check(rc == 255, "exit status %d, expected 255 (-1)" % rc)
    check(not os.path.exists(os.path.join(d, "out.bmp")), "an out.bmp was written")


def test_not_a_texture_keeps_stale_bitmap_hidden(s):
    d = s.folder("not-texture")
    stale = os.path.join(d, "out.bmp")
    shutil.copy(converted_natively(s, s.texture("linear.pvr")), stale)
    before = open(stale, "rb").read()
    with open(os.path.join(d, "notes.txt"), "wb") as f:
        f.write(b"PVRX this is no texture, only some text that is long enough\n")
    proc = s.viewer("kestrane.exe", ["notes.txt"], d)
    text, owner, viewer = s.read_box("Error", press=False)
    check(text == "Failed to load image", "box text %r" % text)
    check(owner == "kestrane", "the box is owned by %s, not the window being created" % owner)
    check(viewer == "present", "no viewer window exists while its creation shows the box")
    check(not s.visible("Kestrane"), "a window shows while the box is up")
    s.read_box("Error")
    rc = s.exit_code(proc)
    check(rc == 255, "exit status %d, expected 255 (-1)" % rc)
    check(open(stale, "rb").read() == before, "the stale out.bmp was changed")


def test_convert_matches_linux(s):
    table = os.path.join(s.args.textures, "table")
    cases = sorted(os.listdir(table))
    check(len(cases) >= 10, "the texture table is missing")
    extra = s.folder("broken")
    # 16 bytes of header that ask for a bitmap of 4 GiB, which no bfSize states.
    huge = b"PVRT" + bytes([8, 0, 0, 0, 1, 0, 0, 0]) + (21846).to_bytes(2, "little") + \
        (65532).to_bytes(2, "little")
    broken = {"empty.pvr": b"", "short.pvr": b"PVRT\0\0\0\0", "too-large.pvr": huge,
              "no-magic.pvr": b"GBIX\4\0\0\0abcdPVRX" + bytes(40),
              "truncated.pvr": open(os.path.join(table, cases[0]), "rb").read()[:40]}
    for name, data in broken.items():
        with open(os.path.join(extra, name), "wb") as f:
            f.write(data)
    sources = [os.path.join(table, c) for c in cases] + [os.path.join(extra, n) for n in broken]
    failures = []
    for source in sources:
        name = os.path.basename(source)
        linux, windows = s.folder("linux-" + name), s.folder("windows-" + name)
        linux_rc = s.native_convert(source, linux)
        windows_rc = s.run(["wine", os.path.join(s.bin, "kestrane-convert.exe"), source], 30,
                           cwd=windows)
        a, b = os.path.join(linux, "out.bmp"), os.path.join(windows, "out.bmp")
        if linux_rc != windows_rc:
            failures.append("%s: exit %d on Linux, %d under Wine" % (name, linux_rc, windows_rc))
        elif os.path.exists(a) != os.path.exists(b):
            failures.append("%s: out.bmp written on one side only" % name)
        elif os.path.exists(a) and not same_bytes(a, b):
            failures.append("%s: out.bmp differs" % name)
        elif name in broken and (linux_rc == 0 or os.path.exists(a)):
            failures.append("%s: a broken file converted" % name)
        elif name not in broken and linux_rc != 0:
            failures.append("%s: did not convert" % name)
    check(not failures, "; ".join(failures))


def made_picture(path, width, height, alpha):
    """A picture with smooth ramps, hard edges and hashed noise; with alpha,
    a disc, a half-transparent ring and see-through corners."""
    image = Image.new("RGBA", (width, height))
    cx, cy = width / 2, height / 2
    for y in range(height):
        for x in range(width):
            noise = ((x * 7919 + y * 104729) ^ (x * y * 31)) & 63
            d = (x - cx) ** 2 + (y - cy) ** 2
            a = 255 if not alpha or d < (width / 3) ** 2 else 128 if d < (width / 2.5) ** 2 else 0
            image.putpixel((x, y), ((x * 255 // width + noise) & 255, y * 255 // height,
                                    (noise * 4) & 255 if d < (width / 4) ** 2 else 40, a))
    image.save(path)


def test_info_matches_linux(s):
    """kestrane-info.exe says what the Linux build says of every texture of
    the table, as JSON, line for line (the Windows line ends aside), and
    exits alike; a scan's list likewise."""
    table = os.path.join(s.args.textures, "table")
    names = sorted(os.listdir(table))
    linux_info = os.path.join(os.path.dirname(os.path.abspath(s.args.convert)), "kestrane-info")
    runs = {
        "info": ([linux_info, "--json"], [os.path.join(s.bin, "kestrane-info.exe"), "--json"], names),
        "scan list": ([s.args.convert, "--scan", "--list", "--json"],
                      [os.path.join(s.bin, "kestrane-convert.exe"), "--scan", "--list", "--json"], names),
    }
    failures = []
    for what, (linux, windows, files) in runs.items():
        a = subprocess.run(linux + files, cwd=table, capture_output=True, timeout=60)
        b = subprocess.run(["wine"] + windows + files, cwd=table, env=s.env, capture_output=True, timeout=120)
        if a.returncode != b.returncode:
            failures.append("%s: exit %d on Linux, %d under Wine" % (what, a.returncode, b.returncode))
        if a.stdout.count(b"\n") != len(files):
            failures.append("%s: %d lines on Linux for %d files" % (what, a.stdout.count(b"\n"), len(files)))
        if a.stdout != b.stdout.replace(b"\r\n", b"\n"):
            failures.append("%s: the JSON differs" % what)
    # A file that is not there: the same exit status; the reason's words
    # are each system's own.
    missing = subprocess.run(["wine", os.path.join(s.bin, "kestrane-info.exe"), "--json", "missing.pvr"],
                             cwd=table, env=s.env, capture_output=True, timeout=120)
    if missing.returncode != 1 or b'"reason":"cannot be opened: ' not in missing.stdout:
        failures.append("a missing file: exit %d, %r" % (missing.returncode, missing.stdout[:200]))
    check(not failures, "; ".join(failures))


def tga_of(png, path):
    """The picture as an uncompressed 32-bit top-down TGA, written from the
    format's rules: the 18-byte header, then blue, green, red, alpha."""
    image = Image.open(png).convert("RGBA")
    w, h = image.size
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, w, h, 32, 0x28)
    pixels = b"".join(bytes((b, g, r, a)) for r, g, b, a in image.getdata())
    with open(path, "wb") as f:
        f.write(header + pixels)


def test_encode_matches_linux(s):
    """kestrane-encode.exe writes the same bytes as the Linux build: the
    codebook and palette training gives the same codes on either compiler."""
    d = s.folder("encode")
    made_picture(os.path.join(d, "sprite.png"), 128, 64, True)
    made_picture(os.path.join(d, "square.png"), 64, 64, False)
    made_picture(os.path.join(d, "odd.png"), 96, 64, False)
    tga_of(os.path.join(d, "sprite.png"), os.path.join(d, "sprite.tga"))
    cases = {
        "vq": ["--layout", "vq", "sprite.png"],
        "vq-max-mips": ["--layout", "vq", "--mips", "--effort", "max", "--pixel", "1555", "square.png"],
        "small-vq": ["--layout", "small-vq", "sprite.png"],
        "twiddled": ["--mips", "--gbix", "0x1234", "square.png"],
        "rectangle-yuv": ["--pixel", "yuv422", "sprite.png"],
        "tga": ["sprite.tga"],
        "index8": ["--pixel", "index8", "--dither", "square.png"],
        "refused": ["--mips", "sprite.png"],
        "refused-sides": ["odd.png"],
    }
    failures = []
    for name, argv in cases.items():
        linux_rc = s.run([s.args.encode] + argv + ["linux-%s.pvr" % name], 60, cwd=d)
        windows_rc = s.run(["wine", os.path.join(s.bin, "kestrane-encode.exe")] + argv +
                           ["windows-%s.pvr" % name], 60, cwd=d)
        if linux_rc != windows_rc or linux_rc != (1 if name.startswith("refused") else 0):
            failures.append("%s: exit %d on Linux, %d under Wine" % (name, linux_rc, windows_rc))
            continue
        for ext in (".pvr", ".pvp"):
            a, b = (os.path.join(d, "%s-%s%s" % (side, name, ext)) for side in ("linux", "windows"))
            if os.path.exists(a) != os.path.exists(b):
                failures.append("%s%s written on one side only" % (name, ext))
            elif os.path.exists(a) and not same_bytes(a, b):
                failures.append("%s%s differs" % (name, ext))
        if name == "index8" and not os.path.exists(os.path.join(d, "windows-index8.pvp")):
            failures.append("index8: no palette")
        if name.startswith("refused") and os.path.exists(os.path.join(d, "windows-%s.pvr" % name)):
            failures.append("%s: a texture was written" % name)
    check(not failures, "; ".join(failures))


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))


def png_rows(width, height, interlace, row):
    """The image data before compression: each row of each pass (Adam7's
    seven, or the whole picture) as filter byte 0 and row(y, xs)."""
    passes = ADAM7 if interlace else ((0, 0, 1, 1),)
    out = b""
    for x0, y0, dx, dy in passes:
        if x0 < width:
            out += b"".join(b"\0" + row(y, range(x0, width, dx)) for y in range(y0, height, dy))
    return out


def png_file(width, height, depth, colour, data, before=(), interlace=0):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + b"".join(before) +
            png_chunk(b"IDAT", data) + png_chunk(b"IEND", b""))


def png_kinds():
    """PNG files of the kinds and chunk layouts the two builds' readers
    (libpng; stb_image behind the project's check) must read alike, and
    files both must refuse: name, bytes, refused."""
    h = lambda x, y, c: (x * 2654435761 + y * 40503 + c * 977) >> 7
    # 8 x 8: the twiddled index texture they go into is square, its side a
    # power of two.
    grey16 = png_rows(8, 8, 0, lambda y, xs: b"".join(struct.pack(">H", h(x, y, 0) & 0xFFFF) for x in xs))
    rgba16 = png_rows(8, 8, 1, lambda y, xs: b"".join(
        struct.pack(">HHHH", *(h(x, y, c) & 0xFFFF for c in range(4))) for x in xs))
    grey2 = png_rows(8, 8, 1, lambda y, xs: bytes(
        sum((h(x, y, 0) & 3) << (6 - 2 * (i % 4)) for i, x in enumerate(xs) if i // 4 == k)
        for k in range((len(xs) + 3) // 4)))
    pal4 = png_rows(8, 8, 0, lambda y, xs: bytes(
        (h(xs[i], y, 0) % 12) << 4 | h(xs[i + 1], y, 0) % 12 for i in range(0, len(xs), 2)))
    plte = png_chunk(b"PLTE", bytes(range(7, 7 + 36)))
    rgba8 = png_rows(4, 4, 0, lambda y, xs: bytes(h(x, y, c) & 255 for x in xs for c in range(4)))
    z = zlib.compress
    return [
        ("grey16-trns", png_file(8, 8, 16, 0, z(grey16), [png_chunk(b"tRNS", grey16[3:5])]), False),
        ("rgba16-adam7", png_file(8, 8, 16, 6, z(rgba16), interlace=1), False),
        ("grey2-adam7", png_file(8, 8, 2, 0, z(grey2), interlace=1), False),
        ("palette4-trns", png_file(8, 8, 4, 3, z(pal4), [plte, png_chunk(b"tRNS", b"\0\x40\x80")]), False),
        ("empty-idat", png_file(4, 4, 8, 6, z(rgba8), [png_chunk(b"IDAT", b"")]), False),
        ("cgbi", png_file(4, 4, 8, 6, z(rgba8), [png_chunk(b"CgBI", b"\x50\0\x20\x06")]), True),
        ("crc", png_file(4, 4, 8, 6, z(rgba8))[:-13] + b"\0" + png_file(4, 4, 8, 6, z(rgba8))[-12:], True),
    ]


def test_encode_reads_png_as_linux(s):
    """kestrane-encode.exe reads PNG of every kind as the Linux build does,
    through its own reader, and refuses what it refuses: an 8-bit index
    texture with an 8-8-8-8 palette holds these few colours exactly."""
    d = s.folder("encode-png")
    failures = []
    for name, data, refused in png_kinds():
        with open(os.path.join(d, name + ".png"), "wb") as f:
            f.write(data)
        argv = ["--pixel", "index8", "--palette-encoding", "8888", name + ".png"]
        linux_rc = s.run([s.args.encode] + argv + ["linux-%s.pvr" % name], 60, cwd=d)
        windows_rc = s.run(["wine", os.path.join(s.bin, "kestrane-encode.exe")] + argv +
                           ["windows-%s.pvr" % name], 60, cwd=d)
        if linux_rc != windows_rc or linux_rc != (1 if refused else 0):
            failures.append("%s: exit %d on Linux, %d under Wine" % (name, linux_rc, windows_rc))
            continue
        for ext in (".pvr", ".pvp"):
            a, b = (os.path.join(d, "%s-%s%s" % (side, name, ext)) for side in ("linux", "windows"))
            if refused and (os.path.exists(a) or os.path.exists(b)):
                failures.append("%s%s written for a refused picture" % (name, ext))
            elif not refused and not (os.path.exists(a) and same_bytes(a, b)):
                failures.append("%s%s differs" % (name, ext))
    check(not failures, "; ".join(failures))


def test_eight_viewers_in_one_folder(s):
    """Eight viewers started together in one folder, as a file manager opens
    eight selected files: each window shows its own texture, and Escape on a
    window ends the viewer that was given that texture."""
    d = s.folder("eight")
    names = ["%d.pvr" % i for i in range(8)]
    wanted = {}
    for i, name in enumerate(names):
        shutil.copy(os.path.join(s.args.textures, "eight", name), d)
        width, height, pixels = read_bitmap(converted_natively(s, os.path.join(d, name)))
        check((width, height) not in wanted, "two of the eight textures have one size")
        wanted[(width, height)] = (i, pixels)
    logs = [open(os.path.join(d, "wine-%d.log" % i), "w") for i in range(8)]
    viewers = [s.start(["wine", os.path.join(s.bin, "kestrane.exe"), name], cwd=d, log=logs[i])
               for i, name in enumerate(names)]
    for log in logs:
        log.close()

    def all_shown():
        check(not s.visible("Error"), 'a viewer showed an "Error" box')
        ended = [i for i, proc in enumerate(viewers) if proc.poll() is not None]
        check(not ended, "viewers %s ended before their windows showed" % ended)
        found = s.visible("Kestrane")
        return found if len(found) == 8 else None
    windows = wait_for("eight viewer windows", all_shown, 60)

    def client_sizes():
        return sorted((g[2] - 16, g[3] - 39) for g in map(s.geometry, windows))
    try:
        wait_for("the eight windows to take their bitmaps' sizes",
                 lambda: client_sizes() == sorted(wanted), 20)
    except Failure:
        raise Failure("the windows show bitmaps of %s; the textures are %s" %
                      (client_sizes(), sorted(wanted)))
    running = set(range(8))
    for window in windows:
        x, y, outer_width, outer_height = s.geometry(window)
        width, height = outer_width - 16, outer_height - 39
        index, pixels = wanted[(width, height)]
        keyed = {(px + CLIENT[0], py + CLIENT[1]) for px, py in magenta_pixels(pixels)}
        wait_for("window %d's Shape region to leave out its texture's magenta pixels" % index,
                 lambda: s.holes(window) == keyed, 10)
        s.x.create_resource_object("window", window).configure(stack_mode=X.Above)
        s.x.sync()

        def wrong():
            shot = s.screenshot(x + CLIENT[0], y + CLIENT[1], width, height)
            return [(px, py) for py in range(height) for px in range(width)
                    if pixels[py][px] != MAGENTA and shot.getpixel((px, py)) != pixels[py][px]]
        try:
            wait_for("window %d to show its texture's opaque pixels" % index, lambda: not wrong(), 10)
        except Failure:
            raise Failure("%d opaque pixels of texture %d differ on screen" % (len(wrong()), index))
        # Wine takes keys in the window it has made active: a click on an
        # opaque pixel (a hole would pass it on to the window beneath) makes it so.
        px, py = next((px, py) for py in range(height) for px in range(width)
                      if pixels[py][px] != MAGENTA)
        s.xdotool("mousemove", str(x + CLIENT[0] + px), str(y + CLIENT[1] + py), "click", "1")
        s.press(window, "Escape")
        ended = wait_for("a viewer to end on Escape",
                         lambda: [i for i in running if viewers[i].poll() is not None], 15)
        check(ended == [index], "Escape on the window of texture %d ended viewer %s" % (index, ended))
        check(viewers[index].returncode == 0, "exit status %d after Escape" % viewers[index].returncode)
        running.discard(index)
    s.no_viewer_left()


def test_converters_together_in_one_folder(s):
    """Eight kestrane-convert.exe runs started together into one out.bmp: each
    succeeds, out.bmp is one whole bitmap of theirs, nothing else is left."""
    sources = [os.path.join(s.args.textures, "eight", "%d.pvr" % i) for i in range(8)]
    wanted = [open(converted_natively(s, source), "rb").read() for source in sources]
    for round in range(3):
        d = s.folder("converters-%d" % round)
        runs = [s.start(["wine", os.path.join(s.bin, "kestrane-convert.exe"), source], cwd=d)
                for source in sources]
        codes = [s.exit_code(run, 60) for run in runs]
        check(codes == [0] * 8, "round %d: exit statuses %s" % (round, codes))
        check(sorted(os.listdir(d)) == ["out.bmp"], "round %d: left %s" % (round, os.listdir(d)))
        out = open(os.path.join(d, "out.bmp"), "rb").read()
        check(wanted.count(out) == 1, "round %d: out.bmp is none of the bitmaps" % round)


def test_links_named_out_bmp_are_replaced(s):
    """kestrane-convert.exe replaces a symbolic, dangling or hard link named
    out.bmp with its bitmap and leaves what the link led to alone."""
    texture = s.texture("linear.pvr")
    want = open(converted_natively(s, texture), "rb").read()
    elsewhere = s.folder("link-targets")
    for kind in ("symbolic", "dangling", "hard"):
        d = s.folder("link-" + kind)
        target = os.path.join(elsewhere, kind)
        if kind != "dangling":
            with open(target, "wb") as f:
                f.write(b"target of the link")
        (os.link if kind == "hard" else os.symlink)(target, os.path.join(d, "out.bmp"))
        rc = s.run(["wine", os.path.join(s.bin, "kestrane-convert.exe"), texture], 30, cwd=d)
        check(rc == 0, "%s link: exit %d" % (kind, rc))
        out = os.path.join(d, "out.bmp")
        check(not os.path.islink(out) and os.stat(out).st_nlink == 1,
              "%s link: out.bmp is still the link" % kind)
        check(open(out, "rb").read() == want, "%s link: out.bmp is not the bitmap" % kind)
        if kind == "dangling":
            check(not os.path.exists(target), "the dangling link's target was created")
        else:
            check(open(target, "rb").read() == b"target of the link",
                  "%s link: written through to its target" % kind)
        check(sorted(os.listdir(d)) == ["out.bmp"], "%s link: left %s" % (kind, os.listdir(d)))


def test_outputs_never_replace_what_the_run_reads(s):
    """The Windows file identities: kestrane-encode.exe refuses to write its
    picture under its own name, another spelling or a hard link of it, and
    kestrane-convert.exe's folder walk leaves its own output folder out."""
    d = s.folder("reads")
    made_picture(os.path.join(d, "pic.png"), 8, 8, False)
    os.link(os.path.join(d, "pic.png"), os.path.join(d, "hard.pvr"))
    picture = open(os.path.join(d, "pic.png"), "rb").read()
    for output in ("pic.png", "sub\\..\\pic.png", "hard.pvr"):
        os.makedirs(os.path.join(d, "sub"), exist_ok=True)
        rc = s.run(["wine", os.path.join(s.bin, "kestrane-encode.exe"), "pic.png", output], 30, cwd=d)
        check(rc == 1, "%s: exit %d, not 1" % (output, rc))
        check(open(os.path.join(d, "pic.png"), "rb").read() == picture, "%s: the picture was replaced" % output)
    texture = open(s.texture("linear.pvr"), "rb").read()
    for folder in ("tree", "tree/sub", "tree/out"):
        os.mkdir(os.path.join(d, folder))
    for name in ("tree/a.pvr", "tree/sub/b.pvr"):
        with open(os.path.join(d, name), "wb") as f:
            f.write(texture)
    for run in range(2):
        rc = s.run(["wine", os.path.join(s.bin, "kestrane-convert.exe"), "-r", "-o", "tree\\out", "tree"], 30,
                   cwd=d)
        check(rc == 0, "walk %d: exit %d" % (run, rc))
        found = sorted(os.path.relpath(os.path.join(root, f), os.path.join(d, "tree/out"))
                       for root, dirs, files in os.walk(os.path.join(d, "tree/out")) for f in files)
        check(found == ["a.bmp", "sub/b.bmp"], "walk %d wrote %s" % (run, found))


def test_messages_carry_the_systems_reason(s):
    """A file that Windows refuses is named with Windows' own reason after
    the program's words (FormatMessageW's text, which differs between Wine
    and Windows: only that there is one is checked)."""
    d = s.folder("messages")
    shutil.copy(s.texture("linear.pvr"), os.path.join(d, "t.pvr"))
    cases = [
        (["kestrane-convert.exe", "missing.pvr"], "kestrane-convert: missing.pvr: cannot be opened: "),
        (["kestrane-convert.exe", "t.pvr", "no such folder\\out.bmp"],
         "kestrane-convert: no such folder\\out.bmp: cannot be written: "),
        (["kestrane-encode.exe", "missing.png", "o.pvr"], "kestrane-encode: missing.png: cannot be opened: "),
    ]
    for argv, start in cases:
        log_path = os.path.join(s.tmp, "messages.log")
        with open(log_path, "w") as log:
            proc = s.start(["wine", os.path.join(s.bin, argv[0])] + argv[1:], cwd=d, log=log)
            rc = proc.wait(30)
        lines = [line.rstrip("\r\n") for line in open(log_path, errors="replace")]
        said = [line for line in lines if line.startswith(start)]
        check(rc == 1, "%s: exit %d, not 1" % (argv, rc))
        check(len(said) == 1 and len(said[0]) > len(start) and not said[0].endswith("."),
              "%s: no line %r and a reason in %r" % (argv, start, lines))
    check(sorted(os.listdir(d)) == ["t.pvr"], "left %s" % os.listdir(d))


def test_close_from_window_manager(s):
    s.set_managed(True)
    wm = s.start(["openbox", "--sm-disable"])
    check_atom = s.x.intern_atom("_NET_SUPPORTING_WM_CHECK")

    def wm_ready():
        check(wm.poll() is None, "openbox ended")
        return s.root.get_full_property(check_atom, X.AnyPropertyType)
    wait_for("openbox to manage the screen", wm_ready, 20)
    d = s.folder("wmctrl")
    shutil.copy(s.texture("window.pvr"), d)
    proc = s.viewer("kestrane.exe", ["window.pvr"], d)
    s.one_window("Kestrane", proc)

    def listed():
        out = subprocess.run(["wmctrl", "-l"], env=s.env, capture_output=True, text=True,
                             timeout=10).stdout
        return any(line.endswith(" Kestrane") for line in out.splitlines())
    wait_for("openbox to list the Kestrane window", listed, 10)
    check(subprocess.run(["wmctrl", "-c", "Kestrane"], env=s.env, timeout=10).returncode == 0,
          "wmctrl -c failed")
    rc = s.exit_code(proc)
    check(rc == 0, "exit status %d after the close request, expected 0" % rc)


def program_flushes(s, program, argv, cwd):
    """The FlushFileBuffers calls and MoveFileExW flags of one run, from
    Wine's relay trace: only calls made from the program's own image (its
    return address below 0x01000000), not those of Wine's own processes."""
    trace = os.path.join(cwd, "relay.log")
    s.env["WINEDEBUG"] = "+relay"
    try:
        with open(trace, "w") as log:
            proc = s.start(["wine", os.path.join(s.bin, program)] + argv, cwd=cwd, log=log)
            rc = proc.wait(120)
    finally:
        del s.env["WINEDEBUG"]
    calls = []
    call = re.compile(r"Call KERNEL32\.(FlushFileBuffers|MoveFileExW)\((.*)\) ret=([0-9a-f]+)")
    with open(trace, errors="replace") as f:
        for line in f:
            m = call.search(line)
            if m and int(m.group(3), 16) < 0x01000000:
                calls.append("flush" if m.group(1) == "FlushFileBuffers" else "move " + m.group(2)[-8:])
    os.remove(trace)
    return rc, calls


def test_flushes_only_with_sync(s):
    """Outputs are renamed into place but flushed only with --sync: then a
    single output is flushed and moved through to the disk, and a batch,
    which Windows cannot flush in one call at its end, flushes each."""
    d = s.folder("sync")
    os.mkdir(os.path.join(d, "out"))
    table = os.path.join(s.args.textures, "table")
    texture = os.path.join(table, sorted(os.listdir(table))[0])
    made_picture(os.path.join(d, "p.png"), 8, 8, False)
    unflushed, flushed = "move 00000001", "move 00000009"
    cases = [
        ("kestrane-convert.exe", [texture, "o.bmp"], [unflushed]),
        ("kestrane-convert.exe", ["--sync", texture, "o.bmp"], ["flush", flushed]),
        ("kestrane-convert.exe", ["-o", "out", texture], [unflushed]),
        ("kestrane-convert.exe", ["--sync", "-o", "out", texture], ["flush", flushed]),
        ("kestrane-encode.exe", ["--pixel", "index8", "p.png", "i.pvr"], [unflushed] * 2),
        ("kestrane-encode.exe", ["--sync", "--pixel", "index8", "p.png", "i.pvr"], ["flush", flushed] * 2),
    ]
    failures = []
    for program, argv, expected in cases:
        rc, calls = program_flushes(s, program, argv, d)
        if rc != 0 or calls != expected:
            failures.append("%s %s: exit %d, %s" % (program, " ".join(argv), rc, calls))
    check(not failures, "; ".join(failures))


def test_temporaries_of_ended_runs_are_removed(s):
    """kestrane-convert.exe removes, from the folder it writes, this host's
    temporaries whose process no longer runs (OpenProcess finds none), and
    leaves another host's, a name off the pattern and a folder."""
    host = socket.gethostname().split(".")[0].upper()[:15]  # Wine's computer name
    if not re.fullmatch(r"[A-Z0-9-]+", host):
        print("  (the host's name %r is not kept whole in the temporaries' names)" % host)
        return
    d = s.folder("left-temporaries")
    os.makedirs(os.path.join(d, "out"))
    ended = ".kestrane.%s.999996.0.tmp" % host  # no Windows process has that number
    kept = [".kestrane.OTHER-HOST.999996.0.tmp", ".kestrane.%s.0999996.0.tmp" % host,
            ".kestrane.%s.999996.0.tmp.bmp" % host]
    for name in [ended] + kept:
        with open(os.path.join(d, "out", name), "wb") as f:
            f.write(b"left")
    folder = ".kestrane.%s.999996.1.tmp" % host
    os.mkdir(os.path.join(d, "out", folder))
    shutil.copy(s.texture("linear.pvr"), os.path.join(d, "t.pvr"))
    rc = s.run(["wine", os.path.join(s.bin, "kestrane-convert.exe"), "t.pvr", "out\\t.bmp"], 30, cwd=d)
    check(rc == 0, "exit %d" % rc)
    check(sorted(os.listdir(os.path.join(d, "out"))) == sorted(kept + [folder, "t.bmp"]),
          "left %s" % sorted(os.listdir(os.path.join(d, "out"))))


TESTS = [
    test_imports,
    test_window_fits_and_keys_out_magenta,
    test_opaque_shows_every_pixel,
    test_drag_moves_window,
    test_space_shows_about_box,
    test_no_argument,
    test_quoted_path_with_blanks,
    test_unopenable_source,
    test_not_a_texture_keeps_stale_bitmap_hidden,
    test_convert_matches_linux,
    test_info_matches_linux,
    test_encode_matches_linux,
    test_encode_reads_png_as_linux,
    test_flushes_only_with_sync,
    test_eight_viewers_in_one_folder,
    test_converters_together_in_one_folder,
    test_links_named_out_bmp_are_replaced,
    test_temporaries_of_ended_runs_are_removed,
    test_outputs_never_replace_what_the_run_reads,
    test_messages_carry_the_systems_reason,
    test_close_from_window_manager,  # last: it leaves a window manager running
]


def main():
    parser = argparse.ArgumentParser()
    for name in ("win32", "convert", "encode", "boxreader", "textures", "objdump"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("-k", dest="only", help="run only tests whose name holds this")
    args = parser.parse_args()
    for name in ("win32", "convert", "encode", "boxreader", "textures"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    s = Session(args)
    passed, failed = 0, 0
    try:
        started = time.monotonic()
        s.start_x()
        s.start_wine()
        print("wine: prefix and X server ready in %.1f s" % (time.monotonic() - started))
        for test in TESTS:
            if args.only and args.only not in test.__name__:
                continue
            started = time.monotonic()
            first = len(s.processes)
            try:
                s.no_viewer_left()
                test(s)
                passed += 1
                print("ok   %s (%.1f s)" % (test.__name__, time.monotonic() - started))
            except Failure as failure:
                failed += 1
                print("FAIL %s: %s" % (test.__name__, failure))
            except Exception:
                failed += 1
                print("FAIL %s:\n%s" % (test.__name__, traceback.format_exc()))
            finally:
                # Whatever the test left running ends with it.
                for proc in s.processes[first:]:
                    s.end(proc)
            sys.stdout.flush()
    finally:
        s.close()
        if failed:
            print("wine: logs and screenshots kept in %s" % s.tmp)
        else:
            shutil.rmtree(s.tmp, ignore_errors=True)
    print("wine: %d passed, %d failed" % (passed, failed))
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    sys.exit(main())
