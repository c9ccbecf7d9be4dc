#!/usr/bin/python3
"""Takes the README's screenshot: the viewer showing a sample texture over a
desktop, under Xvfb with openbox, saved as docs/screenshot.png.

    tools/screenshot.py BUILD_DIR TEXTURE OUTPUT.png
"""

import os
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageDraw
from Xlib import X, display

import xsession

SCREEN = (360, 300)
WAIT = 10.0


def wait_for(what, condition):
    return xsession.wait_until(condition, what, WAIT)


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
    with tempfile.TemporaryDirectory() as folder:
        _, name = xsession.start_xvfb(*SCREEN)
        env = dict(os.environ, DISPLAY=name)
        try:
            conn = display.Display(name)
            set_root_background(conn, desktop_background())
            xsession.start(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            xsession.wait_for_window_manager(conn)
            xsession.start([os.path.join(build, "kestrane"), texture], cwd=folder, env=env,
                           stderr=subprocess.DEVNULL)
            bitmap_path = os.path.join(folder, "out.bmp")
            wait_for("out.bmp", lambda: os.path.exists(bitmap_path))
            window = wait_for("the viewer window", lambda: find_viewer(conn))
            width = Image.open(bitmap_path).width
            wait_for("the first paint", lambda: window.get_geometry().width == width)
            time.sleep(0.3)  # openbox draws its frame after the resize; nothing to wait on
            shot = os.path.join(folder, "shot.png")
            subprocess.run(["import", "-window", "root", shot], env=env, check=True, timeout=WAIT)
            Image.open(shot).convert("RGB").save(output, optimize=True)
        finally:
            xsession.end_all()
    print(output)


if __name__ == "__main__":
    main()
