#!/usr/bin/python3
"""Takes the README's screenshot: the viewer showing a sample texture over a
desktop, under Xvfb with openbox, saved as docs/screenshot.png.

    tools/screenshot.py BUILD_DIR TEXTURE OUTPUT.png
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageDraw
from Xlib import X, display

SCREEN = (360, 300)
WAIT = 10.0


def wait_for(what, condition):
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.02)
    raise SystemExit("screenshot: timed out waiting for " + what)


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-noreset", "-screen", "0",
                             "%dx%dx24" % SCREEN, "-nolisten", "tcp"], pass_fds=(write_end,),
                            stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            raise SystemExit("screenshot: Xvfb did not start")
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


def set_root_background(conn, image):
    screen = conn.screen()
    pixmap = screen.root.create_pixmap(SCREEN[0], SCREEN[1], screen.root_depth)
    gc = pixmap.create_gc()
    pixmap.put_pil_image(gc, 0, 0, image)
    screen.root.change_attributes(background_pixmap=pixmap)
    screen.root.clear_area()
    conn.sync()


def desktop_background():
    """A desk-like backdrop: a soft gradient with a grid, so the see-through
    texels plainly show what lies behind the window."""
    image = Image.new("RGB", SCREEN)
    draw = ImageDraw.Draw(image)
    for y in range(SCREEN[1]):
        t = y / SCREEN[1]
        draw.line([(0, y), (SCREEN[0], y)], fill=(int(40 + 40 * t), int(70 + 60 * t), int(110 + 70 * t)))
    for x in range(0, SCREEN[0], 20):
        draw.line([(x, 0), (x, SCREEN[1])], fill=(90, 130, 170))
    for y in range(0, SCREEN[1], 20):
        draw.line([(0, y), (SCREEN[0], y)], fill=(90, 130, 170))
    return image


def wait_for_window_manager(conn):
    """openbox announces itself before it handles map requests: wait until it
    has framed a probe window."""
    root = conn.screen().root
    probe = root.create_window(0, 0, 10, 10, 0, conn.screen().root_depth)
    probe.map()
    conn.sync()
    wait_for("the window manager", lambda: probe.query_tree().parent != root)
    probe.destroy()
    conn.sync()


def find_viewer(conn):
    def search(window):
        for child in window.query_tree().children:
            try:
                if child.get_wm_name() == "Kestrane" and \
                        child.get_attributes().map_state == X.IsViewable:
                    return child
            except Exception:
                continue
            found = search(child)
            if found:
                return found
        return None
    return search(conn.screen().root)


def main():
    build, texture, output = sys.argv[1:4]
    build, texture, output = (os.path.abspath(p) for p in (build, texture, output))
    started = []
    with tempfile.TemporaryDirectory() as folder:
        xvfb, name = start_xvfb()
        started.append(xvfb)
        env = dict(os.environ, DISPLAY=name)
        try:
            conn = display.Display(name)
            set_root_background(conn, desktop_background())
            wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
            started.append(wm)
            wait_for_window_manager(conn)
            viewer = subprocess.Popen([os.path.join(build, "kestrane"), texture], cwd=folder,
                                      env=env, stderr=subprocess.DEVNULL)
            started.append(viewer)
            bitmap = Image.open(os.path.join(folder, "out.bmp")) if wait_for(
                "out.bmp", lambda: os.path.exists(os.path.join(folder, "out.bmp"))) else None
            window = wait_for("the viewer window", lambda: find_viewer(conn))
            wait_for("the first paint", lambda: window.get_geometry().width == bitmap.width)
            time.sleep(0.3)  # openbox draws its frame after the resize; nothing to wait on
            shot = os.path.join(folder, "shot.png")
            subprocess.run(["import", "-window", "root", shot], env=env, check=True, timeout=WAIT)
            Image.open(shot).convert("RGB").save(output, optimize=True)
        finally:
            for process in reversed(started):
                if process.poll() is None:
                    os.kill(process.pid, signal.SIGTERM)
                    process.wait(timeout=5)
    print(output)


if __name__ == "__main__":
    main()
