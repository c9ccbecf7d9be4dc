#!/usr/bin/python3
"""Opens textures the way a desktop does, through an installed desktop
entry, under Xvfb, and checks what the user's folders hold afterwards.

    desktop_session.py PREFIX

The entry's Exec line is expanded as freedesktop desktop entries are
(%F the files, %f one file, %U/%u their URIs, %i the icon, %c the name, %k
the entry's path) and run from the home folder of a made-up user, with that
user's XDG_RUNTIME_DIR, then without one (the cache folder instead). Each
viewer must run in a private folder of its own, made with mode 0700, hold
its out.bmp there, show the texture with the built-in window icon equal to
the installed PNGs, and leave no folder behind once Escape closes it; the
home folder never gets an out.bmp. Every process started is ended by its
pid, every wait is bounded.
"""

import os
import shlex
import stat
import struct
import subprocess
import sys
import tempfile
import urllib.parse

from PIL import Image
from Xlib import X, display

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import xsession  # noqa: E402
from xsession import Failure, end, start  # noqa: E402

WAIT = 10.0


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(condition, what, timeout=WAIT):
    return xsession.wait_until(condition, what, timeout)


def texture_bytes(width, height, shade):
    """A linear 5-6-5 texture (DataFormat 9) of a gradient."""
    texels = []
    for y in range(height):
        for x in range(width):
            red, green, blue = (x * 31 // width), (y * 63 // height), shade & 31
            texels.append(red << 11 | green << 5 | blue)
    header = b"PVRT" + struct.pack("<IBBHHH", 0, 1, 9, 0, width, height)
    return header + struct.pack("<%dH" % len(texels), *texels)


def desktop_entry(path):
    """The keys of the [Desktop Entry] group, escapes in Exec undone."""
    keys, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            if line.startswith("["):
                group = line
                continue
            if group == "[Desktop Entry]" and "=" in line:
                key, value = line.split("=", 1)
                keys[key.strip()] = value.strip()
    return keys


def expand_exec(entry, entry_path, files):
    """The argument vector a desktop builds from the Exec key for `files`."""
    argv = []
    for word in shlex.split(entry["Exec"]):
        if word == "%F":
            argv.extend(files)
        elif word == "%U":
            argv.extend("file://" + urllib.parse.quote(f) for f in files)
        elif word == "%f":
            argv.extend(files[:1])
        elif word == "%u":
            argv.extend("file://" + urllib.parse.quote(f) for f in files[:1])
        elif word == "%i":
            argv.extend(["--icon", entry["Icon"]] if "Icon" in entry else [])
        else:
            word = word.replace("%c", entry.get("Name", "")).replace("%k", entry_path)
            argv.append(word.replace("%%", "%"))
    return argv


class Session:
    def __init__(self, prefix, root):
        self.prefix = prefix
        self.xvfb, self.name = xsession.start_xvfb(1024, 768)
        self.x = display.Display(self.name)
        self.home = os.path.join(root, "home")
        self.runtime = os.path.join(root, "runtime")
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        path = os.path.join(prefix, "bin") + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")
        self.env = {"DISPLAY": self.name, "HOME": self.home, "PATH": path,
                    "XDG_RUNTIME_DIR": self.runtime, "LANG": "C.UTF-8"}

    def close(self):
        self.x.close()
        end(self.xvfb)
        xsession.end_all()

    def windows(self):
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Kestrane$"],
                                env=self.env, timeout=WAIT, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)
        return sorted(int(line) for line in result.stdout.split())

    def escape(self, window_id):
        subprocess.run(["xdotool", "windowfocus", "--sync", str(window_id)], env=self.env,
                       timeout=WAIT, check=True)
        subprocess.run(["xdotool", "key", "Escape"], env=self.env, timeout=WAIT, check=True)


def private_folders(parent):
    if not os.path.isdir(parent):
        return []
    return sorted(os.path.join(parent, name) for name in os.listdir(parent)
                  if name.startswith("kestrane."))


def installed_icon(prefix, size):
    path = os.path.join(prefix, "share", "icons", "hicolor", "%dx%d" % (size, size), "apps",
                        "kestrane.png")
    image = Image.open(path).convert("RGBA")
    check(image.size == (size, size), "%s is %s" % (path, image.size))
    return [a << 24 | r << 16 | g << 8 | b for r, g, b, a in image.getdata()]


def check_window_icon(session, window_id):
    """_NET_WM_ICON holds the 16, 32 and 48 pixel icons, equal to the PNGs."""
    window = session.x.create_resource_object("window", window_id)
    prop = window.get_full_property(session.x.intern_atom("_NET_WM_ICON"), X.AnyPropertyType)
    check(prop is not None and prop.format == 32, "no _NET_WM_ICON on the viewer's window")
    values, sizes = list(prop.value), []
    while values:
        check(len(values) >= 2, "_NET_WM_ICON ends inside a size")
        width, height = values[0], values[1]
        check(0 < width <= 256 and width == height and len(values) >= 2 + width * height,
              "_NET_WM_ICON holds a bad image of %dx%d" % (width, height))
        pixels = values[2:2 + width * height]
        check(pixels == installed_icon(session.prefix, width),
              "the %dx%d window icon differs from the installed one" % (width, height))
        sizes.append(width)
        values = values[2 + width * height:]
    check(sizes == [16, 32, 48], "_NET_WM_ICON sizes %s" % sizes)


def open_from_desktop(session, entry, entry_path, files):
    argv = expand_exec(entry, entry_path, files)
    log = open(os.path.join(session.home, ".launch-%d.txt" % len(os.listdir(session.home))), "w")
    return start(argv, cwd=session.home, env=session.env, stdout=log, stderr=log)


def case_two_viewers(session, entry, entry_path, textures, parent, from_terminal):
    """Two textures opened at once: two folders, two bitmaps, both gone after.
    With from_terminal the second is given to the launcher by a name
    relative to the folder it is started in."""
    first = open_from_desktop(session, entry, entry_path, [textures[0], textures[2]])
    wait_until(lambda: len(session.windows()) == 1, "the first viewer's window")
    if from_terminal:
        folder, name = os.path.split(textures[1])
        second = start([os.path.join(session.prefix, "bin", "kestrane-desktop"), name],
                       cwd=folder, env=session.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    else:
        second = open_from_desktop(session, entry, entry_path, [textures[1]])
    ids = wait_until(lambda: session.windows() if len(session.windows()) == 2 else None,
                     "the second viewer's window")
    folders = private_folders(parent)
    check(len(folders) == 2, "expected two private folders in %s, found %s" % (parent, folders))
    sizes = set()
    for folder in folders:
        mode = stat.S_IMODE(os.lstat(folder).st_mode)
        check(mode == 0o700, "%s has mode %o" % (folder, mode))
        bitmap = os.path.join(folder, "out.bmp")
        check(os.path.isfile(bitmap), "no out.bmp in " + folder)
        with Image.open(bitmap) as image:
            sizes.add(image.size)
    check(sizes == {(13, 7), (10, 9)}, "the viewers' bitmaps are %s" % sizes)
    check(not os.path.exists(os.path.join(session.home, "out.bmp")), "out.bmp in the home folder")
    for window_id in ids:
        check_window_icon(session, window_id)
    for window_id in ids:
        session.escape(window_id)
    for process in (first, second):
        try:
            status = process.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            raise Failure("a viewer did not end after Escape")
        finally:
            end(process)
        check(status == 0, "a viewer opened from the desktop ended with %d" % status)
    check(private_folders(parent) == [], "private folders left: %s" % private_folders(parent))
    check(not os.path.exists(os.path.join(session.home, "out.bmp")), "out.bmp in the home folder")


def main():
    prefix = os.path.abspath(sys.argv[1])
    entry_path = os.path.join(prefix, "share", "applications", "kestrane.desktop")
    entry = desktop_entry(entry_path)
    root = tempfile.mkdtemp(prefix="kestrane-desktop-")
    session = Session(prefix, root)
    try:
        textures = []
        for name, (width, height) in (("wall.pvr", (13, 7)), ("floor tile.pvr", (10, 9)),
                                      ("third.pvr", (8, 8))):
            path = os.path.join(root, name)
            with open(path, "wb") as f:
                f.write(texture_bytes(width, height, len(textures) * 9))
            textures.append(path)
        case_two_viewers(session, entry, entry_path, textures, session.runtime, False)
        print("ok   two viewers at once, each in a private folder under XDG_RUNTIME_DIR")
        del session.env["XDG_RUNTIME_DIR"]
        cache = os.path.join(session.home, ".cache", "kestrane")
        case_two_viewers(session, entry, entry_path, textures, cache, True)
        print("ok   the same under ~/.cache/kestrane without XDG_RUNTIME_DIR, one by a relative name")
        leftovers = [name for name in os.listdir(session.home) if not name.startswith(".")]
        check(leftovers == [], "the home folder holds %s" % leftovers)
    finally:
        session.close()
        subprocess.run(["rm", "-rf", root], check=False)


if __name__ == "__main__":
    try:
        main()
    except (Failure, subprocess.SubprocessError, OSError) as e:
        print("FAIL desktop session: %s" % e)
        sys.exit(1)
