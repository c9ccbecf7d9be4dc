#!/usr/bin/python3
"""End-to-end tests of the native viewers under Xvfb, without and with a
window manager (openbox).

    run_e2e.py BUILD_DIR [--only TEXT] [--repeat N]

--only runs the cases whose label holds TEXT; --repeat runs them N times.

Each case runs build/kestrane or build/kestrane-opaque in a fresh folder and
checks what an X client can see: the window, its icon and its Shape region, a
screenshot of the root window over a known background, the message boxes by
title, size and place, their texts on standard error, keys typed and keys
sent by xdotool key --window, and the exit status. Screens
of 24, 16 (TrueColor 5-6-5) and 8 bits (PseudoColor) are tried. Every wait
is for a condition and bounded; every process started here is ended by its
pid.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import Image
from Xlib import X, display, error as xerror
from Xlib.ext import shape, xtest
from Xlib.protocol import event as xevent

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "tools"))
import xsession  # noqa: E402
from xsession import STARTED, Failure, end, start  # noqa: E402

BACKGROUND = (32, 96, 160)  # the root colour the key lets through
MAGENTA = (255, 0, 255)
NEAR_MAGENTA = (248, 0, 248)  # opaque: only the key itself is see-through
TEXTURE_SIZE = (45, 30)  # odd width, not square
WAIT = 10.0  # seconds any one condition may take
NO_ARGUMENT_TEXT = ("Unable to parse command line\nor No .PVR supplied\n\n"
                    "Drag and Drop a PVR onto this EXE")



def wait_until(condition, what, timeout=WAIT):
    return xsession.wait_until(condition, what, timeout)


def check(condition, message):
    if not condition:
        raise Failure(message)


class Desktop:
    """One Xvfb, with the known background and optionally openbox."""

    def __init__(self, workdir, depth=24):
        self.xvfb, self.name = xsession.start_xvfb(1024, 768, depth=depth)
        self.env = dict(os.environ, DISPLAY=self.name)
        self.x = display.Display(self.name)
        screen = self.x.screen()
        self.root = screen.root
        self.screen_size = (screen.width_in_pixels, screen.height_in_pixels)
        self.colormap = screen.default_colormap
        self.visual = [v for d in screen.allowed_depths for v in d.visuals
                       if v.visual_id == screen.root_visual][0]
        self.format = [f for f in self.x.display.info.pixmap_formats
                       if f.depth == screen.root_depth][0]
        self.workdir = workdir
        self.wm = None
        self.run(["xsetroot", "-solid", "#%02x%02x%02x" % BACKGROUND])
        # What the screen makes of the background, as keyed pixels show it.
        self.background = self.screen_pixels(0, 0, 1, 1)[0]

    def run(self, argv):
        return subprocess.run(argv, env=self.env, check=True, timeout=WAIT,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True).stdout

    def start_openbox(self):
        home = os.path.join(self.workdir, "openbox-home")
        os.makedirs(home, exist_ok=True)
        env = dict(self.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        self.wm = start(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
        wait_until(self.wm_running, "openbox to claim the screen")
        xsession.wait_for_window_manager(self.x)

    def wm_running(self):
        check_atom = self.x.intern_atom("_NET_SUPPORTING_WM_CHECK")
        prop = self.root.get_full_property(check_atom, X.AnyPropertyType)
        if prop is None or not prop.value:
            return False
        try:
            child = self.x.create_resource_object("window", prop.value[0])
            own = child.get_full_property(check_atom, X.AnyPropertyType)
        except xerror.XError:
            return False
        return own is not None and own.value and own.value[0] == prop.value[0]

    def close(self):
        if self.wm:
            end(self.wm)
        self.x.close()
        end(self.xvfb)

    # ---- windows -------------------------------------------------------------

    def visible(self, title):
        """Ids of the viewable windows with exactly this title."""
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                 "^%s$" % title], env=self.env, timeout=WAIT,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        return [int(line) for line in result.stdout.split()]

    def one_window(self, title):
        ids = wait_until(lambda: self.visible(title), 'a visible window "%s"' % title)
        check(len(ids) == 1, 'more than one window "%s": %s' % (title, ids))
        return self.x.create_resource_object("window", ids[0])

    def gone(self, window):
        return window.id not in self.visible_ids()

    def visible_ids(self):
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."],
                                env=self.env, timeout=WAIT, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)
        return [int(line) for line in result.stdout.split()]

    def origin(self, window):
        position = window.translate_coords(self.root, 0, 0)
        return -position.x, -position.y

    def size(self, window):
        geometry = window.get_geometry()
        return geometry.width, geometry.height

    def focus(self, window):
        if self.wm:
            self.run(["xdotool", "windowactivate", "--sync", str(window.id)])
        else:
            self.run(["xdotool", "windowfocus", "--sync", str(window.id)])

    def key(self, window, name):
        self.focus(window)
        self.run(["xdotool", "key", name])

    def request_close(self, window):
        """The desktop's close: the manager's where one runs, else WM_DELETE_WINDOW."""
        if self.wm:
            self.run(["wmctrl", "-i", "-c", hex(window.id)])
            return
        protocols = self.x.intern_atom("WM_PROTOCOLS")
        delete = self.x.intern_atom("WM_DELETE_WINDOW")
        message = xevent.ClientMessage(window=window, client_type=protocols,
                                       data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(message, event_mask=0)
        self.x.sync()

    def shape_mask(self, window, width, height):
        """Which client pixels the Bounding region covers, row-major."""
        covered = bytearray(width * height)
        for r in window.shape_get_rectangles(shape.SK.Bounding).rectangles:
            for y in range(max(0, r.y), min(height, r.y + r.height)):
                for x in range(max(0, r.x), min(width, r.x + r.width)):
                    covered[y * width + x] = 1
        return covered

    def screen_pixels(self, left, top, width, height):
        """The screen as the root window shows it, as (r, g, b) rows: true
        colours as their bits give them, mapped ones as the colormap holds
        them."""
        image = self.root.get_image(left, top, width, height, X.ZPixmap, 0xFFFFFFFF)
        data, bits, pad = image.data, self.format.bits_per_pixel, self.format.scanline_pad
        stride = (width * bits + pad - 1) // pad * pad // 8
        step = bits // 8
        values = [int.from_bytes(data[y * stride + x * step:y * stride + x * step + step], "little")
                  for y in range(height) for x in range(width)]
        if self.visual.visual_class in (X.TrueColor, X.DirectColor):
            masks = (self.visual.red_mask, self.visual.green_mask, self.visual.blue_mask)
            return [tuple(channel_value(v, m) for m in masks) for v in values]
        cells = sorted(set(values))
        colours = self.colormap.query_colors(cells)
        rgb = {p: (c.red >> 8, c.green >> 8, c.blue >> 8) for p, c in zip(cells, colours)}
        return [rgb[v] for v in values]

    def shows(self, shown, wanted):
        """Whether the screen shows colour `wanted` as `shown`: exactly the
        bits a true-colour screen keeps, or near enough on a mapped one,
        where a colour cube of at least 5 levels (64 apart) is found by
        bins of 16."""
        if self.visual.visual_class in (X.TrueColor, X.DirectColor):
            masks = (self.visual.red_mask, self.visual.green_mask, self.visual.blue_mask)
            return shown == tuple(keep_bits(c, m) for c, m in zip(wanted, masks))
        return all(abs(a - b) <= 40 for a, b in zip(shown, wanted))

    def frame_extents(self, window):
        """(left, right, top, bottom) of the manager's frame; none without one."""
        if not self.wm:
            return (0, 0, 0, 0)
        prop = window.get_full_property(self.x.intern_atom("_NET_FRAME_EXTENTS"), X.AnyPropertyType)
        return tuple(prop.value) if prop is not None and len(prop.value) == 4 else None

    def held_keys(self):
        """The keycodes the server holds down."""
        keymap = self.x.query_keymap()
        return [8 * i + bit for i, byte in enumerate(keymap) for bit in range(8) if byte >> bit & 1]

    def release_held_keys(self):
        for code in self.held_keys():
            xtest.fake_input(self.x, X.KeyRelease, code)
        self.x.sync()

    def fits_screen(self, window):
        left, top = self.origin(window)
        width, height = self.size(window)
        return (left >= 0 and top >= 0 and left + width <= self.screen_size[0] and
                top + height <= self.screen_size[1])


def mask_bits(mask):
    shift = (mask & -mask).bit_length() - 1
    return shift, bin(mask).count("1")


def channel_value(pixel, mask):
    shift, bits = mask_bits(mask)
    return ((pixel & mask) >> shift) << (8 - bits) if bits <= 8 else (pixel & mask) >> (shift + bits - 8)


def keep_bits(value, mask):
    _, bits = mask_bits(mask)
    return value >> (8 - bits) << (8 - bits) if bits < 8 else value


# ---- the viewer -----------------------------------------------------------------


class Viewer:
    def __init__(self, desktop, program, folder, args):
        self.folder = folder
        self.stderr_path = os.path.join(folder, "stderr.txt")
        with open(self.stderr_path, "w") as err:
            self.process = start([program] + args, cwd=folder, env=desktop.env,
                                 stdout=subprocess.DEVNULL, stderr=err)

    def stderr(self):
        with open(self.stderr_path) as f:
            return f.read()

    def exit_status(self):
        try:
            return self.process.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            raise Failure("the viewer did not end")
        finally:
            end(self.process)

    def running(self):
        return self.process.poll() is None


def make_texture(build, path, size=TEXTURE_SIZE, kind="picture"):
    tool = os.path.join(build, "tests", "x11", "kestrane-x11-texture")
    subprocess.run([tool, path, str(size[0]), str(size[1]), kind], check=True, timeout=WAIT)


def bitmap_pixels(path):
    image = Image.open(path).convert("RGB")
    return image.size, list(image.getdata())


ICONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "desktop", "icons")


def check_window_icon(desktop, window):
    """_NET_WM_ICON holds the pixels of the installed icon's 16, 32 and 48
    files, smallest first, as PIL reads them from desktop/icons/."""
    wanted = []
    for side in (16, 32, 48):
        image = Image.open(os.path.join(ICONS, "kestrane-%d.png" % side)).convert("RGBA")
        wanted += [side, side] + [a << 24 | r << 16 | g << 8 | b for r, g, b, a in image.getdata()]
    atom = desktop.x.intern_atom("_NET_WM_ICON")

    def icon():
        prop = window.get_full_property(atom, X.AnyPropertyType)
        return list(prop.value) if prop is not None and prop.format == 32 else None
    wait_until(lambda: icon() is not None, "the window to have a _NET_WM_ICON")
    shown = icon()
    check(shown == wanted, "_NET_WM_ICON is not the icon files' pixels (%d values, %d wanted; "
          "first sizes %s)" % (len(shown), len(wanted), shown[:2]))


def check_region(desktop, window, size, pixels, timeout=WAIT):
    """The Shape region leaves out exactly the magenta pixels of out.bmp."""
    width, height = size
    expected_shape = bytearray(0 if p == MAGENTA else 1 for p in pixels)
    wait_until(lambda: desktop.shape_mask(window, width, height) == expected_shape,
               "the Shape region to leave out exactly the magenta pixels", timeout)


def check_image_on_screen(desktop, window, size, pixels):
    """Shape region and root screenshot against out.bmp, once painted."""
    width, height = size
    check_region(desktop, window, size, pixels)
    expected_screen = [None if p == MAGENTA else p for p in pixels]

    def right(shown, wanted):
        return shown == desktop.background if wanted is None else desktop.shows(shown, wanted)

    def wrong_pixels():
        left, top = desktop.origin(window)
        shown = desktop.screen_pixels(left, top, width, height)
        return shown, [i for i in range(len(shown)) if not right(shown[i], expected_screen[i])]

    try:
        wait_until(lambda: not wrong_pixels()[1], "the screen to show the bitmap and the background")
    except Failure:
        shown, wrong = wrong_pixels()
        if not wrong:
            return
        i = wrong[0]
        raise Failure("%d of %d pixels differ; first at (%d, %d): %s, wanted %s" % (
            len(wrong), len(shown), i % width, i // width, shown[i],
            expected_screen[i] or "the background %s" % (desktop.background,)))


def opaque_point(size, pixels):
    width, height = size
    for y in range(height // 2, height):
        for x in range(width * 3 // 4, width):
            if pixels[y * width + x] != MAGENTA:
                return x, y
    raise Failure("no opaque pixel to drag by")


def drag(desktop, window, size, pixels):
    """A left-button drag from inside the image moves the window by the distance."""
    px, py = opaque_point(size, pixels)
    left, top = desktop.origin(window)
    dx, dy = 37, 23
    start_x, start_y = left + px, top + py
    wanted = (left + dx, top + dy)
    desktop.run(["xdotool", "mousemove", str(start_x), str(start_y), "mousedown", "1"])
    try:
        # The move may begin only after the press has been handled (a
        # window manager grabs the pointer then): move until it follows.
        for attempt in range(20):
            nudge = attempt % 2
            desktop.run(["xdotool", "mousemove", str(start_x + dx + nudge), str(start_y + dy)])
            desktop.run(["xdotool", "mousemove", str(start_x + dx), str(start_y + dy)])
            try:
                wait_until(lambda: desktop.origin(window) == wanted, "the window to follow",
                           timeout=0.5)
                break
            except Failure:
                continue
    finally:
        desktop.run(["xdotool", "mouseup", "1"])
    wait_until(lambda: desktop.origin(window) == wanted,
               "the window to move by (%d, %d), from (%d, %d) to %s" % (dx, dy, left, top, wanted))


def check_box_centred(desktop, box):
    """Mid-screen, whatever its owner, as Windows puts a message box (under
    Wine too: the reference in tests/e2e/wine): the box, or with a window
    manager its frame, centred on the screen."""
    screen_width, screen_height = desktop.screen_size

    def placed():
        extents = desktop.frame_extents(box)
        if extents is None:
            return None
        left, right, top, bottom = extents
        x, y = desktop.origin(box)
        width, height = desktop.size(box)
        outer = (x - left, y - top, width + left + right, height + top + bottom)
        wanted = ((screen_width - outer[2]) // 2, (screen_height - outer[3]) // 2)
        return outer, wanted
    try:
        wait_until(lambda: placed() and placed()[0][:2] == placed()[1], "the box to be mid-screen")
    except Failure:
        raise Failure("the box (x, y, width, height with any frame) is at %s, not at %s" % (
            placed() or ("no frame extents",) * 2))


def about_box(desktop, viewer, window, size, pixels):
    """Space opens "About", owned by the window, which keeps painting; Return closes it."""
    desktop.key(window, "space")
    box = desktop.one_window("About")
    check(viewer.running(), "the viewer ended with the about box")
    transient = box.get_wm_transient_for()
    check(transient is not None and transient.id == window.id,
          "the about box is not transient for the main window")
    wait_until(lambda: "About: " in viewer.stderr(), "the about text on standard error")
    check_box_centred(desktop, box)
    # Move the box off the image: the part it covered must be painted
    # again while the box is still open.
    desktop.run(["xdotool", "windowmove", str(box.id), "700", "600"])
    check_image_on_screen(desktop, window, size, pixels)
    desktop.key(box, "Return")
    wait_until(lambda: desktop.gone(box), "the about box to close on Return")
    check(viewer.running(), "closing the about box ended the viewer")


def case_show(desktop, build, program, folder, close_by):
    texture = os.path.join(folder, "a texture with blanks.pvr")
    make_texture(build, texture)
    viewer = Viewer(desktop, program, folder, [texture])
    window = desktop.one_window("Kestrane")
    wait_until(lambda: desktop.size(window) == TEXTURE_SIZE,
               "the client area to take the bitmap's %dx%d" % TEXTURE_SIZE)
    size, pixels = bitmap_pixels(os.path.join(folder, "out.bmp"))
    check(size == TEXTURE_SIZE, "out.bmp is %dx%d" % size)
    # No sizing border: the user may not resize, the program still may.
    hints = window.get_wm_normal_hints()
    check((hints.min_width, hints.min_height) == TEXTURE_SIZE and
          (hints.max_width, hints.max_height) == TEXTURE_SIZE,
          "size hints do not hold the window at its size: %s" % hints)
    keyed = sum(1 for p in pixels if p == MAGENTA)
    check(NEAR_MAGENTA in pixels, "out.bmp has no near-magenta pixel to stay opaque")
    if program.endswith("-opaque"):
        check(keyed == 0, "kestrane-opaque wrote %d magenta pixels" % keyed)
    else:
        check(0 < keyed < len(pixels) // 2, "out.bmp has %d magenta pixels" % keyed)
    check_image_on_screen(desktop, window, size, pixels)
    check_window_icon(desktop, window)
    if close_by == "Escape":
        drag(desktop, window, size, pixels)
        check_image_on_screen(desktop, window, size, pixels)
        about_box(desktop, viewer, window, size, pixels)
        desktop.key(window, "Escape")
    else:
        desktop.request_close(window)
    status = viewer.exit_status()
    check(status == 0, "exit status %d after the close" % status)
    check(viewer.stderr().count("\n") <= 1, "unexpected output: %r" % viewer.stderr())


def close_error_box(desktop, viewer, caption, text):
    box = desktop.one_window(caption)
    check_box_centred(desktop, box)
    wait_until(lambda: "%s: %s\n" % (caption, text) in viewer.stderr(),
               'the text of "%s" on standard error' % caption)
    check(viewer.running(), "the viewer did not wait for the box")
    check(not desktop.visible("Kestrane"), "the main window shows under the error box")
    desktop.key(box, "Return")
    wait_until(lambda: desktop.gone(box), 'the box "%s" to close' % caption)


def case_no_argument(desktop, build, program, folder):
    viewer = Viewer(desktop, program, folder, [])
    close_error_box(desktop, viewer, "Error", NO_ARGUMENT_TEXT)
    status = viewer.exit_status()
    check(status == 255, "exit status %d without an argument" % status)
    check(viewer.stderr() == "Error: %s\n" % NO_ARGUMENT_TEXT, "stderr: %r" % viewer.stderr())
    check(not os.path.exists(os.path.join(folder, "out.bmp")), "out.bmp written")


def case_unopenable(desktop, build, program, folder):
    path = os.path.join(folder, "no such folder", "missing.pvr")
    viewer = Viewer(desktop, program, folder, [path])
    close_error_box(desktop, viewer, "INVALID", path)
    close_error_box(desktop, viewer, "Error", "Failed to load image")
    status = viewer.exit_status()
    check(status == 255, "exit status %d for an unopenable file" % status)


def case_not_texture(desktop, build, program, folder):
    path = os.path.join(folder, "not-a-texture.pvr")
    with open(path, "wb") as f:
        f.write(b"GBIX\x04\x00\x00\x00\x00\x00\x00\x00PVRX and nothing more")
    stale = os.path.join(folder, "out.bmp")
    Image.new("RGB", (21, 13), (200, 30, 40)).save(stale, "BMP")
    with open(stale, "rb") as f:
        stale_bytes = f.read()
    viewer = Viewer(desktop, program, folder, [path])
    close_error_box(desktop, viewer, "Error", "Failed to load image")
    status = viewer.exit_status()
    check(status == 255, "exit status %d for a file that is no texture" % status)
    check("INVALID" not in viewer.stderr(), "INVALID shown for a readable file")
    with open(stale, "rb") as f:
        check(f.read() == stale_bytes, "the stale out.bmp was changed")


def check_clean_exit(viewer, wanted):
    status = viewer.exit_status()
    check(status == wanted, "exit status %d, wanted %d" % (status, wanted))
    check("X error" not in viewer.stderr(), "X errors: %r" % viewer.stderr()[-2000:])


def case_many_rectangles(desktop, build, program, folder):
    """A see-through checker needs far more rectangles than one request of
    16-bit length holds: the region is still exact, and nothing breaks."""
    size = (1024, 1000)
    texture = os.path.join(folder, "checker.pvr")
    make_texture(build, texture, size, "checker")
    viewer = Viewer(desktop, program, folder, [texture])
    window = desktop.one_window("Kestrane")
    wait_until(lambda: desktop.size(window) == size, "the client area to take 1024x1000")
    _, pixels = bitmap_pixels(os.path.join(folder, "out.bmp"))
    check_region(desktop, window, size, pixels, timeout=60)
    rectangles = len(window.shape_get_rectangles(shape.SK.Bounding).rectangles)
    check(rectangles > 4 * 32767, "only %d rectangles in the region" % rectangles)
    check(viewer.running(), "the viewer ended")
    desktop.key(window, "Escape")
    check_clean_exit(viewer, 0)


def case_wide_bitmap(desktop, build, program, folder):
    """A bitmap wider than an X pixmap can be is a failed load."""
    texture = os.path.join(folder, "wide.pvr")
    make_texture(build, texture, (40000, 2), "linear")
    viewer = Viewer(desktop, program, folder, [texture])
    close_error_box(desktop, viewer, "Error", "Failed to load image")
    check_clean_exit(viewer, 255)
    size, _ = bitmap_pixels(os.path.join(folder, "out.bmp"))
    check(size == (40000, 2), "out.bmp is %dx%d" % size)


def long_path(folder, length):
    """A path of exactly `length` characters, in folders of 200-character names."""
    path = folder
    while len(path) < length:
        path = os.path.join(path, "long folder name, " * 11 + "x" * (199 - 18 * 11))
    return path[:length - 4] + ".pvr"


def case_long_path(desktop, build, program, folder):
    """The path the INVALID box shows is far wider than the screen: the box
    still fits it, and standard error has the path whole."""
    path = long_path(folder, 56168)
    viewer = Viewer(desktop, program, folder, [path])
    box = desktop.one_window("INVALID")
    wait_until(lambda: desktop.fits_screen(box), "the INVALID box to fit the screen: %s at %s" % (
        desktop.size(box), desktop.origin(box)))
    check(desktop.size(box)[0] > desktop.screen_size[0] // 2, "the box is %dx%d" % desktop.size(box))
    close_error_box(desktop, viewer, "INVALID", path)
    box = desktop.one_window("Error")
    check(desktop.fits_screen(box), "the Error box does not fit the screen")
    close_error_box(desktop, viewer, "Error", "Failed to load image")
    check_clean_exit(viewer, 255)


def case_hold_space(desktop, build, program, folder):
    """Space held down shows one About box, however often the key repeats."""
    texture = os.path.join(folder, "t.pvr")
    make_texture(build, texture)
    viewer = Viewer(desktop, program, folder, [texture])
    window = desktop.one_window("Kestrane")
    wait_until(lambda: desktop.size(window) == TEXTURE_SIZE, "the window to take the bitmap")
    # Repeats from 200 ms on, 40 a second.
    desktop.run(["xset", "r", "on", "r", "rate", "200", "40"])
    desktop.focus(window)
    desktop.run(["xdotool", "keydown", "space"])
    try:
        box = desktop.one_window("About")
        time.sleep(1.5)  # held: some 50 repeats, to the window or the box
        check(desktop.visible("About") == [box.id], "About boxes: %s" % desktop.visible("About"))
    finally:
        desktop.run(["xdotool", "keyup", "space"])
    time.sleep(0.3)  # a box that the release or a late repeat opens would show by now
    check(desktop.visible("About") == [box.id], "About boxes: %s" % desktop.visible("About"))
    check(viewer.stderr().count("About: ") == 1, "stderr: %r" % viewer.stderr())
    desktop.key(box, "Return")
    wait_until(lambda: desktop.gone(box), "the about box to close on Return")
    desktop.key(window, "Escape")
    check_clean_exit(viewer, 0)


def send_key(desktop, window, name, typed):
    """xdotool key --window: through XTEST when the window has the focus,
    else sent to it (XSendEvent, time 0). It exits 1 when the window closes
    before the release goes out, and a press it typed then stays held."""
    focus = desktop.x.get_input_focus().focus
    has_focus = not isinstance(focus, int) and focus.id == window.id
    check(has_focus == typed, "the viewer %s the focus" % ("lacks" if typed else "has"))
    subprocess.run(["xdotool", "key", "--window", str(window.id), name], env=desktop.env,
                   timeout=WAIT, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def focus_holder(desktop):
    """A window of the test's own, to take the focus from the viewer."""
    holder = desktop.root.create_window(600, 500, 40, 40, 0, X.CopyFromParent)
    holder.set_wm_name("focus holder")
    holder.map()
    desktop.x.sync()
    desktop.one_window("focus holder")
    return holder


def case_sent_keys(desktop, build, program, folder, route):
    """Keys from xdotool key --window act as keys typed into the window,
    each time: Space twice shows About twice, Escape then closes it with
    status 0. Route "typed": the window has the focus; "sent": another
    window has it. A key xdotool leaves held is released after each key,
    so that every press is a new one, as a user's is."""
    check(not desktop.held_keys(), "keys held before the case: %s" % desktop.held_keys())
    texture = os.path.join(folder, "t.pvr")
    make_texture(build, texture)
    viewer = Viewer(desktop, program, folder, [texture])
    window = desktop.one_window("Kestrane")
    wait_until(lambda: desktop.size(window) == TEXTURE_SIZE, "the window to take the bitmap")
    holder = focus_holder(desktop) if route == "sent" else window
    try:
        for attempt in (1, 2):
            desktop.focus(holder)
            send_key(desktop, window, "space", route == "typed")
            desktop.release_held_keys()
            box = desktop.one_window("About")
            # Closed without a key: the next Space comes right after this
            # one's release.
            desktop.request_close(box)
            wait_until(lambda: desktop.gone(box), "About %d to close" % attempt)
        desktop.focus(holder)
        send_key(desktop, window, "Escape", route == "typed")
        check_clean_exit(viewer, 0)
    finally:
        desktop.release_held_keys()
        if holder is not window:
            holder.destroy()
            desktop.x.sync()


def case_no_display(build, program, folder):
    texture = os.path.join(folder, "t.pvr")
    make_texture(build, texture)
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    with open(os.path.join(folder, "stderr.txt"), "w") as err:
        process = start([program, texture], cwd=folder, env=env, stdout=subprocess.DEVNULL,
                        stderr=err)
    try:
        status = process.wait(timeout=WAIT)
    except subprocess.TimeoutExpired:
        raise Failure("the viewer hangs without a display")
    finally:
        end(process)
    with open(os.path.join(folder, "stderr.txt")) as f:
        text = f.read()
    check(status == 255, "exit status %d without a display" % status)
    check("display" in text, "no reason on standard error: %r" % text)


def opaque_pixels_on_screen(desktop, window, size, pixels):
    """The shape leaves out exactly the magenta pixels and, raised, the window
    shows every other pixel; through its holes other windows may show."""
    width, height = size
    expected_shape = bytearray(0 if p == MAGENTA else 1 for p in pixels)
    wait_until(lambda: desktop.shape_mask(window, width, height) == expected_shape,
               "the Shape region to leave out exactly this texture's magenta pixels")
    if desktop.wm:
        desktop.focus(window)
    else:
        window.configure(stack_mode=X.Above)
        desktop.x.sync()

    def wrong():
        left, top = desktop.origin(window)
        shown = desktop.screen_pixels(left, top, width, height)
        return [i for i, p in enumerate(pixels) if p != MAGENTA and shown[i] != p]
    try:
        wait_until(lambda: not wrong(), "the window to show this texture's opaque pixels")
    except Failure:
        raise Failure("%d of %d opaque pixels differ" % (len(wrong()), len(pixels)))


def case_eight_together(desktop, build, program, folder):
    """Eight viewers started at once in one folder, as a file manager opens
    eight selected files: each window shows its own texture, and closing a
    window ends the viewer that was given that texture."""
    converter = os.path.join(build, "kestrane-convert")
    sizes = [(41 + 6 * i, 24 + 5 * i) for i in range(8)]  # each texture its own size
    textures, wanted = [], {}
    for i, size in enumerate(sizes):
        texture = os.path.join(folder, "texture %d.pvr" % i)
        make_texture(build, texture, size)
        reference = os.path.join(folder, "reference %d" % i)
        os.mkdir(reference)
        subprocess.run([converter] + (["--opaque"] if program.endswith("-opaque") else []) +
                       [texture], cwd=reference, check=True, timeout=WAIT)
        wanted[size] = (i, bitmap_pixels(os.path.join(reference, "out.bmp"))[1])
        textures.append(texture)
    errors = [open(os.path.join(folder, "stderr %d.txt" % i), "w") for i in range(8)]
    viewers = [start([program, textures[i]], cwd=folder, env=desktop.env, stdout=subprocess.DEVNULL,
                     stderr=errors[i]) for i in range(8)]
    for f in errors:
        f.close()

    def failed():
        texts = [open(os.path.join(folder, "stderr %d.txt" % i)).read() for i in range(8)]
        return [i for i in range(8) if "Failed to load image" in texts[i]]

    def all_shown():
        check(not failed(), "viewers %s showed \"Failed to load image\"" % failed())
        ids = desktop.visible("Kestrane")
        return ids if len(ids) == 8 else None
    ids = wait_until(all_shown, "eight viewer windows", timeout=3 * WAIT)
    windows = [desktop.x.create_resource_object("window", w) for w in ids]
    try:
        wait_until(lambda: sorted(desktop.size(w) for w in windows) == sorted(sizes),
                   "the eight windows to take their eight bitmaps' sizes")
    except Failure:
        shown = sorted(desktop.size(w) for w in windows)
        raise Failure("the windows show bitmaps of %s; the textures are %s" % (shown, sorted(sizes)))
    running = set(range(8))
    for window in windows:
        size = desktop.size(window)
        index, pixels = wanted[size]
        opaque_pixels_on_screen(desktop, window, size, pixels)
        desktop.key(window, "Escape")
        ended = wait_until(lambda: [i for i in running if viewers[i].poll() is not None],
                           "a viewer to end on Escape")
        check(ended == [index], "Escape on the window of texture %d ended viewer %s" % (index, ended))
        check(viewers[index].returncode == 0, "exit status %d" % viewers[index].returncode)
        running.discard(index)
        end(viewers[index])


def case_turn_not_had(desktop, build, program, folder):
    """A viewer whose folder's turn stays taken fails as a failed conversion
    does, after its bounded wait, and writes nothing."""
    texture = os.path.join(folder, "t.pvr")
    make_texture(build, texture)
    stale = os.path.join(folder, "out.bmp")
    Image.new("RGB", (21, 13), (200, 30, 40)).save(stale, "BMP")
    with open(stale, "rb") as f:
        stale_bytes = f.read()
    import fcntl
    held = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        fcntl.flock(held, fcntl.LOCK_EX)
        began = time.monotonic()
        viewer = Viewer(desktop, program, folder, [texture])
        wait_until(lambda: desktop.visible("Error"), 'the box "Error"', timeout=6 * WAIT)
        waited = time.monotonic() - began
        close_error_box(desktop, viewer, "Error", "Failed to load image")
    finally:
        os.close(held)
    status = viewer.exit_status()
    check(status == 255, "exit status %d without a turn" % status)
    check(waited >= 9.0, "the box came after %.1f s, before the turn's wait of 10 s ran out" % waited)
    with open(stale, "rb") as f:
        check(f.read() == stale_bytes, "out.bmp was written without the turn")


def main():
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--only", default="")
    parser.add_argument("--repeat", type=int, default=1)
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    programs = [os.path.join(build, name) for name in ("kestrane", "kestrane-opaque")]
    for program in programs:
        check(os.access(program, os.X_OK), program + " is not built")
    workdir = tempfile.mkdtemp(prefix="kestrane-x11-e2e-")
    failures, count = [], 0

    def run(label, function, *args):
        for _ in range(options.repeat):
            if options.only in label:
                run_once(label, function, *args)

    def run_once(label, function, *args):
        nonlocal count
        count += 1
        folder = tempfile.mkdtemp(dir=workdir)
        began = time.monotonic()
        try:
            function(*args, folder)
            print("ok   %s (%.1f s)" % (label, time.monotonic() - began), flush=True)
        except (Failure, subprocess.SubprocessError, xerror.XError, OSError) as e:
            failures.append(label)
            print("FAIL %s: %s" % (label, e), flush=True)
        finally:
            for process in list(STARTED):
                if process not in desktop_processes:
                    end(process)

    desktop_processes = []
    try:
        for program in programs:
            run("%s without a display" % os.path.basename(program), case_no_display, build,
                program)
        for manager, depth in ((False, 24), (True, 24), (False, 16), (False, 8)):
            desktop = Desktop(workdir, depth)
            if manager:
                desktop.start_openbox()
            desktop_processes[:] = [desktop.xvfb] + ([desktop.wm] if desktop.wm else [])
            where = "openbox" if manager else "no window manager"
            if depth != 24:
                where += ", %d-bit screen" % depth
            try:
                for program in programs:
                    name = os.path.basename(program)
                    for close_by in ("Escape", "close request"):
                        run("%s, %s: shows the texture, closed by %s" % (name, where, close_by),
                            lambda f, p=program, c=close_by: case_show(desktop, build, p, f, c))
                    if depth != 24:
                        continue
                    run("%s, %s: no argument" % (name, where),
                        lambda f, p=program: case_no_argument(desktop, build, p, f))
                    run("%s, %s: unopenable file" % (name, where),
                        lambda f, p=program: case_unopenable(desktop, build, p, f))
                    run("%s, %s: not a texture, stale out.bmp" % (name, where),
                        lambda f, p=program: case_not_texture(desktop, build, p, f))
                    run("%s, %s: a 40000x2 bitmap fails to load" % (name, where),
                        lambda f, p=program: case_wide_bitmap(desktop, build, p, f))
                    run("%s, %s: a 56168-character path" % (name, where),
                        lambda f, p=program: case_long_path(desktop, build, p, f))
                    run("%s, %s: Space held down" % (name, where),
                        lambda f, p=program: case_hold_space(desktop, build, p, f))
                    for route in ("typed", "sent"):
                        run("%s, %s: keys from xdotool key --window, %s" % (name, where, route),
                            lambda f, p=program, r=route: case_sent_keys(desktop, build, p, f, r))
                    run("%s, %s: eight viewers started together in one folder" % (name, where),
                        lambda f, p=program: case_eight_together(desktop, build, p, f))
                if depth == 24 and not manager:
                    run("kestrane, %s: a region of over 100000 rectangles" % where,
                        lambda f: case_many_rectangles(desktop, build, programs[0], f))
                    run("kestrane, %s: the folder's turn never comes" % where,
                        lambda f: case_turn_not_had(desktop, build, programs[0], f))
            finally:
                desktop.close()
    finally:
        for process in list(STARTED):
            end(process)
        shutil.rmtree(workdir, ignore_errors=True)
    print("%d of %d end-to-end cases passed" % (count - len(failures), count))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
