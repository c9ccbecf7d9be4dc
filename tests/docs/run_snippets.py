#!/usr/bin/python3
"""Every command line and snippet of README.md and of the manual pages,
run as a user runs it.

    run_snippets.py SOURCE_DIR BUILD_DIR [--list]

Each fenced block of README.md (sh, python, cmake, scheme) and each example
block of docs/man/*.1 (.EX/.EE, .nf/.fi) is taken apart into its command
lines. Each block runs in a fresh folder laid out as the top of the
repository is: a copy of examples/ and docs/example/, `build` a link to the
build tree, and the files the documents name as a user's own (texture.pvr,
sky.png, font.pal, ...), made here. The commands run in order through bash
(with pipefail), the build tree's programs first on PATH, the Python module
through PYTHONPATH, the library through a prefix of its own where this
build's "library" and "development" components are installed, HOME a folder
of the run. Each must end with status 0, or the one the document gives;
where the document shows output (a comment line "# PROGRAM: ..." under the
command), that line must be among the command's lines on standard error or
output, "(...)" standing for any text. The viewer runs under Xvfb and is
closed with Escape. Python runs through Debian's python3, the cmake snippet
in a small project against the installed package, the scheme one through
gimp-console with this build's plug-in.

The few commands that cannot run inside the test suite (they install
packages, run the whole suite, build other trees or run for an hour) are
the EXCEPTIONS below, each with its reason and what is checked of it
instead. A command that is neither run nor an exception fails the test, as
does an entry of the tables below that no document line matches any more.
"""

import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SOURCE = os.path.abspath(sys.argv[1])
BUILD = os.path.abspath(sys.argv[2])
LIST_ONLY = "--list" in sys.argv[3:]
sys.dont_write_bytecode = True  # tools/ is imported from the source tree
sys.path.insert(0, os.path.join(SOURCE, "tools"))
failures = []
used_rules = set()


def fail(where, text):
    failures.append("%s: %s" % (where, text))


# ---------------------------------------------------------------- extraction

class Command:
    def __init__(self, where, text, comment):
        self.where = where
        self.text = text
        self.comment = comment  # the trailing comment and comment lines below it
        self.outputs = []       # lines the document shows the command printing


class Block:
    def __init__(self, where, kind, lines):
        self.where = where
        self.kind = kind
        self.lines = lines
        self.commands = []


def split_comment(line):
    """(code, comment) of a shell line: '#' outside quotes, at the start or
    after a blank, begins the comment."""
    quote = None
    for i, c in enumerate(line):
        if quote:
            if c == quote:
                quote = None
        elif c in "'\"":
            quote = c
        elif c == "#" and (i == 0 or line[i - 1] in " \t"):
            return line[:i].rstrip(), line[i + 1:].strip()
    return line.rstrip(), ""


OUTPUT_LINE = re.compile(r"^kestrane[a-z-]*: ")


def shell_commands(block):
    pending = ""
    first = None
    for number, raw in block.lines:
        code, comment = split_comment(raw)
        if not code and pending == "":
            if not block.commands:
                continue
            last = block.commands[-1]
            if OUTPUT_LINE.match(comment):
                last.outputs.append(comment)
            elif raw.lstrip().startswith("#") and re.match(r"^\s*#\s{2,}", raw) and last.outputs:
                last.outputs[-1] += " " + comment
            elif comment:
                last.comment += " " + comment
            continue
        if first is None:
            first = number
        if code.endswith("\\"):
            pending += code[:-1] + " "
            continue
        text = " ".join((pending + code).split())
        block.commands.append(Command("%s:%d" % (block.where.split(":")[0], first), text, comment))
        pending, first = "", None


def readme_blocks(path):
    blocks, lines, kind, start = [], None, None, 0
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            fence = re.match(r"^```(\w*)\s*$", line)
            if fence and lines is None:
                kind, lines, start = fence.group(1) or "text", [], number
            elif fence:
                blocks.append(Block("README.md:%d" % start, kind, lines))
                lines = None
            elif lines is not None:
                lines.append((number, line.rstrip("\n")))
    return blocks


def unroff(line):
    for escape, text in (("\\-", "-"), ("\\(rs", "\\"), ("\\e", "\\"), ("\\(lq", '"'), ("\\(rq", '"'),
                         ("\\&", ""), ("\\ ", " ")):
        line = line.replace(escape, text)
    return re.sub(r"\\f[BIRP]", "", line)


def man_blocks(path):
    blocks, lines, start = [], None, 0
    name = os.path.relpath(path, SOURCE)
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line in (".EX", ".nf") and lines is None:
                lines, start = [], number
            elif line in (".EE", ".fi") and lines is not None:
                # A block of program messages is what a failure prints, not a
                # command line.
                kind = "messages" if lines and OUTPUT_LINE.match(lines[0][1]) else "sh"
                blocks.append(Block("%s:%d" % (name, start), kind, lines))
                lines = None
            elif lines is not None and not line.startswith("."):
                lines.append((number, unroff(line)))
    return blocks


def all_blocks():
    blocks = readme_blocks(os.path.join(SOURCE, "README.md"))
    man = os.path.join(SOURCE, "docs", "man")
    for page in sorted(os.listdir(man)):
        if page.endswith(".1"):
            blocks += man_blocks(os.path.join(man, page))
    for block in blocks:
        if block.kind == "sh":
            shell_commands(block)
    return blocks


# ------------------------------------------------------------ the user's files

def png(path, width, height, pixel):
    """An RGBA PNG of pixel(x, y) -> (r, g, b, a), written here."""
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def disc(x, y):
    """A red disc with soft edges: its 332 pixels within 10.2 of the centre
    opaque (4-4-4-4 0xFF00, which the keyed viewer keys), a rim at half
    alpha, transparent black around."""
    d = ((x + 0.5 - 16) ** 2 + (y + 0.5 - 16) ** 2) ** 0.5
    return (255, 0, 0, 255) if d <= 10.2 else (255, 0, 0, 128) if d <= 13 else (0, 0, 0, 0)


USER_FILES = {  # name in the documents: a sample, or how it is made
    "texture.pvr": "twiddled-argb4444.pvr", "tex.pvr": "twiddled-argb4444.pvr",
    "in.pvr": "twiddled-argb4444.pvr", "title.pvr": "twiddled-rgb565-mips.pvr",
    "wall.pvr": "vq.pvr", "font.pvr": "index4-mips.pvr",
    "textures/a.pvr": "vq.pvr", "textures/b.pvr": "linear-rgb565.pvr",
}


def make_template(folder):
    shutil.copytree(os.path.join(SOURCE, "examples"), os.path.join(folder, "examples"))
    shutil.copytree(os.path.join(SOURCE, "docs", "example"), os.path.join(folder, "docs", "example"))
    os.symlink(BUILD, os.path.join(folder, "build"))
    os.makedirs(os.path.join(folder, "textures"))
    for name, sample in USER_FILES.items():
        shutil.copy(os.path.join(SOURCE, "examples", sample), os.path.join(folder, name))
    with open(os.path.join(folder, "ui.gpl"), "w") as f:  # three banks of 16
        f.write("GIMP Palette\nName: ui\n#\n")
        f.writelines("%d %d %d\tc%d\n" % (i * 5, 255 - i * 5, i * 3, i) for i in range(48))
    with open(os.path.join(folder, "font.pal"), "w") as f:
        f.write("JASC-PAL\r\n0100\r\n16\r\n")
        f.writelines("%d %d %d\r\n" % (i * 17, i * 17, 255 - i * 17) for i in range(16))
    png(os.path.join(folder, "disc.png"), 32, 32, disc)
    png(os.path.join(folder, "sprite.png"), 32, 32, lambda x, y: (x * 8, y * 8, 128, (x * y) % 256))
    png(os.path.join(folder, "sky.png"), 64, 64, lambda x, y: (x * 4, 128, 255 - y * 4, 255))
    png(os.path.join(folder, "icon.png"), 32, 32, lambda x, y: (255 * ((x // 4 + y // 4) % 2), 64, 32, 255))
    png(os.path.join(folder, "font.png"), 32, 32, lambda x, y: (0, 0, 0, 255) if (x ^ y) & 4 else (255, 255, 255, 255))
    os.makedirs(os.path.join(folder, "home"))


# ------------------------------------------------------------------ the world

class World:
    """What the blocks share: the template folder, the library's prefix, one
    Xvfb started on first need."""

    def __init__(self, top):
        self.top = top
        self.template = os.path.join(top, "template")
        os.makedirs(self.template)
        make_template(self.template)
        self.prefix = None
        self.display = None
        self.xvfb = None
        self.count = 0

    def library_prefix(self):
        if self.prefix is None:
            self.prefix = os.path.join(self.top, "prefix")
            for component in ("library", "development"):
                subprocess.run(["cmake", "--install", BUILD, "--prefix", self.prefix, "--component", component],
                               check=True, stdout=subprocess.DEVNULL)
        return self.prefix

    def x_display(self):
        if self.display is None:
            import xsession
            self.xvfb, self.display = xsession.start_xvfb(1024, 768)
        return self.display

    def close(self):
        if self.xvfb is not None:
            import xsession
            xsession.end(self.xvfb)

    def fresh_folder(self):
        self.count += 1
        folder = os.path.join(self.top, "block%02d" % self.count)
        shutil.copytree(self.template, folder, symlinks=True)
        return folder

    def environment(self, folder):
        env = dict(os.environ, HOME=os.path.join(folder, "home"), LC_ALL="C.UTF-8",
                   PATH=BUILD + os.pathsep + os.environ.get("PATH", ""),
                   PYTHONPATH=os.path.join(SOURCE, "python"), PYTHONDONTWRITEBYTECODE="1",
                   KESTRANE_LIBRARY=os.path.join(BUILD, "lib", "libkestrane.so.1"))
        prefix = self.library_prefix()
        pc = subprocess.run(["find", prefix, "-name", "kestrane.pc"], capture_output=True, text=True).stdout.split()
        env["PKG_CONFIG_PATH"] = os.path.dirname(pc[0])
        env["CMAKE_PREFIX_PATH"] = prefix
        env.pop("DISPLAY", None)
        return env


# ------------------------------------------------------------------- running

def shell(text, folder, env, timeout=300):
    return subprocess.run(["bash", "-o", "pipefail", "-c", text], cwd=folder, env=env,
                          capture_output=True, text=True, timeout=timeout)


def shown(expected, lines):
    pattern = ".*".join(re.escape(part) for part in expected.split("(...)"))
    return any(re.fullmatch(pattern, line) for line in lines)


def check_run(command, done, status=0):
    if done.returncode != status:
        fail(command.where, "%r ended with status %d, not %d:\n%s%s" % (
            command.text, done.returncode, status, done.stdout[-2000:], done.stderr[-2000:]))
        return
    lines = (done.stdout + "\n" + done.stderr).splitlines()
    for expected in command.outputs:
        if not shown(expected, lines):
            fail(command.where, "%r did not print %r; it printed:\n%s" % (command.text, expected, done.stderr))


def run_command(world, command, folder, env):
    text = command.text
    if "/tmp/" in text:  # a path of the user's /tmp goes into the block's folder
        os.makedirs(os.path.join(folder, "tmp"), exist_ok=True)
        text = text.replace("/tmp/", os.path.join(folder, "tmp") + "/")
    check_run(command, shell(text, folder, env))


def run_viewer(world, command, folder, env):
    """The viewer on a display of its own: its window appears, Escape
    closes it, status 0, and out.bmp is the bitmap kestrane-convert writes
    with the viewer's options."""
    import xsession
    env = dict(env, DISPLAY=world.x_display())
    argv = shlex.split(command.text)
    viewer = xsession.start(argv, cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        def window():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], env=env,
                                   capture_output=True, text=True).stdout.split()
            return found[0] if found else None
        try:
            wid = xsession.wait_until(window, "the viewer's window", timeout=20)
        except xsession.Failure as e:
            fail(command.where, "%r: %s" % (command.text, e))
            return
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], env=env, check=True)
        subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
        try:
            out, err = viewer.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            fail(command.where, "%r: the window did not close on Escape" % command.text)
            return
        check_run(command, subprocess.CompletedProcess(argv, viewer.returncode, out.decode(), err.decode()))
        expected = shell("kestrane-convert %s %s expected.bmp" % (VIEWERS[os.path.basename(argv[0])],
                                                                 shlex.quote(argv[1])), folder, env)
        with open(os.path.join(folder, "out.bmp"), "rb") as a, open(os.path.join(folder, "expected.bmp"), "rb") as b:
            if expected.returncode or a.read() != b.read():
                fail(command.where, "%r: out.bmp is not the bitmap kestrane-convert writes" % command.text)
    finally:
        xsession.end(viewer)


def refused_thumbnail(world, command, folder, env):
    """The prose says: any other name is refused with exit status 2 and
    nothing written."""
    check_run(command, shell(command.text, folder, env), status=2)
    if os.path.exists(os.path.join(folder, "wall-thumb.bmp")):
        fail(command.where, "%r wrote wall-thumb.bmp" % command.text)


def in_source(world, command, folder, env):
    """A command run from the top of the repository on its own build/ tree,
    as the document says: the build is the one the suite made, so the
    configure and build have nothing to change."""
    if os.path.realpath(BUILD) != os.path.realpath(os.path.join(SOURCE, "build")):
        fail(command.where, "%r runs on SOURCE/build, and this run's build is %s" % (command.text, BUILD))
        return
    check_run(command, shell(command.text, SOURCE, env))


def through_thumbnailer(world, command, folder, env):
    """eog is no dependency of the project: the cache the line above made
    opens texture.pvr through gdk-pixbuf-thumbnailer instead, with the
    project's MIME type installed in a data folder of the run (the README
    says it must be installed), and the thumbnail has the texture's size."""
    mime = os.path.join(folder, "share", "mime")
    os.makedirs(os.path.join(mime, "packages"))
    shutil.copy(os.path.join(SOURCE, "desktop", "kestrane-mime.xml"), os.path.join(mime, "packages"))
    subprocess.run(["update-mime-database", mime], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    env = dict(env, XDG_DATA_DIRS=os.path.join(folder, "share") + ":/usr/share")
    text = command.text.replace("eog texture.pvr", "gdk-pixbuf-thumbnailer -s 128 texture.pvr shown.png")
    check_run(command, shell(text, folder, env))
    from PIL import Image
    shell("kestrane-convert texture.pvr expected.png", folder, env)
    pictures = [os.path.join(folder, name) for name in ("shown.png", "expected.png")]
    if not all(map(os.path.exists, pictures)) or len({Image.open(p).convert("RGBA").tobytes() for p in pictures}) != 1:
        fail(command.where, "%r: texture.pvr did not open through my.cache as kestrane-convert decodes it"
             % command.text)


VIEWERS = {"kestrane": "", "kestrane-opaque": "--opaque"}  # and kestrane-convert's options for their out.bmp

SPECIAL = {  # command line: how it runs, where running it as it is cannot do
    "build/kestrane-convert --thumbnail 128 wall.pvr wall-thumb.bmp": refused_thumbnail,
    "cmake -S . -B build -DCMAKE_BUILD_TYPE=Release": in_source,
    "cmake --build build -j": in_source,
    "GDK_PIXBUF_MODULE_FILE=my.cache eog texture.pvr": through_thumbnailer,
}


# ---------------------------------------------------------------- exceptions

def project_env():
    values = {}
    with open(os.path.join(BUILD, "kestrane-project.env")) as f:
        for line in f:
            m = re.match(r"^(\w+)='(.*)'$", line.strip())
            if m:
                values[m.group(1)] = m.group(2)
    return values


def deb_packages():
    """The packages scripts/package-deb.sh makes, in the order it packs them."""
    with open(os.path.join(SOURCE, "scripts", "package-deb.sh")) as f:
        return re.findall(r"^pack (\S+) ", f.read(), re.M)


def words(command):
    return shlex.split(command.text)


def scripts_exist(command):
    """Every repository file the line names exists, and every shell script
    among them parses (bash -n); the line itself parses."""
    if subprocess.run(["bash", "-n", "-c", command.text]).returncode:
        fail(command.where, "%r is no shell line" % command.text)
    for word in words(command):
        if re.match(r"^(scripts|fuzz|tools)/", word):
            path = os.path.join(SOURCE, word)
            if not os.path.isfile(path):
                fail(command.where, "%r names %s, which is no file" % (command.text, word))
            elif word.endswith(".sh") and subprocess.run(["bash", "-n", path]).returncode:
                fail(command.where, "%s does not parse" % word)


def run_sh_args(command):
    scripts_exist(command)
    with open(os.path.join(SOURCE, "scripts", "run.sh")) as f:
        if len(words(command)) > 1 and "${1" not in f.read():
            fail(command.where, "scripts/run.sh takes no texture argument")


def windows_programs(command):
    """The comment names the programs build-win32.sh makes: the project's list."""
    scripts_exist(command)
    if "build-win32.sh" in command.text:
        named = re.findall(r"([\w-]+)\.exe", command.comment)
        wanted = project_env()["KESTRANE_PROGRAMS"].split()
        if named != wanted:
            fail(command.where, "names %s; the programs are %s" % (named, wanted))
    else:
        version = project_env()["KESTRANE_VERSION"]
        with open(os.path.join(SOURCE, "scripts", "release-win32.sh")) as f:
            if "name=kestrane-$KESTRANE_VERSION-win32" not in f.read():
                fail(command.where, "release-win32.sh no longer writes kestrane-VERSION-win32.zip")
        if "kestrane-VERSION-win32.zip" not in command.comment:
            fail(command.where, "the comment does not name kestrane-VERSION-win32.zip (%s)" % version)


def deb_install(command):
    """The package file is one package-deb.sh makes: its name, the
    project's version, this machine's architecture."""
    scripts_exist(command)
    arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip()
    version = project_env()["KESTRANE_VERSION"]
    for word in words(command):
        m = re.match(r"^\./build/([^_]+)_([^_]+)_([^_]+)\.deb$", word)
        if m and (m.group(1) not in deb_packages() or m.group(2) != version or m.group(3) != arch):
            fail(command.where, "%s: the packages are build/NAME_%s_%s.deb, NAME one of %s" % (
                word, version, arch, deb_packages()))


def deb_purge(command):
    """The purge names exactly the packages package-deb.sh makes."""
    names = [w for w in words(command)[3:] if not w.startswith("-")]
    if sorted(names) != sorted(deb_packages()):
        fail(command.where, "purges %s; scripts/package-deb.sh makes %s" % (names, deb_packages()))


def whole_suite(command):
    """ctest with the option given, over the build tree's tests."""
    scripts_exist(command)
    options = subprocess.run(["ctest", "--help"], capture_output=True, text=True).stdout
    for word in words(command):
        word = word.strip("()")
        if word.startswith("--") and word not in options:
            fail(command.where, "ctest has no option %s" % word)
    if not os.path.exists(os.path.join(BUILD, "CTestTestfile.cmake")):
        fail(command.where, "the build tree holds no tests")


def fuzz_target(command):
    """The target is one of fuzz/CMakeLists.txt's, and run.sh takes its
    seconds as the next argument."""
    scripts_exist(command)
    with open(os.path.join(SOURCE, "fuzz", "CMakeLists.txt")) as f:
        targets = re.findall(r"^kestrane_fuzzer\((\w+) ", f.read(), re.M)
    w = words(command)
    if "fuzz/run.sh" in w:
        target = w[w.index("fuzz/run.sh") + 1]
        if target not in targets:
            fail(command.where, "no fuzz target %s (there are %s)" % (target, targets))
        with open(os.path.join(SOURCE, "fuzz", "run.sh")) as f:
            script = f.read()
            if "$2" not in script and "${2" not in script:
                fail(command.where, "fuzz/run.sh takes no seconds argument")


EXCEPTIONS = [  # (command line pattern, why it cannot run in the suite, what is checked instead)
    (r"^scripts/run\.sh( \S+)?$", "installs Debian packages (install-deps.sh build viewer) and builds in the "
     "source tree", run_sh_args),
    (r"^scripts/test\.sh$", "is the whole test suite", scripts_exist),
    (r"^\(cd build && ctest .*\)$", "is the whole test suite", whole_suite),
    (r"^scripts/(build|release)-win32\.sh$", "build the whole Windows tree (release-win32.sh also installs "
     "every package list); stages 30-wine and 35-release run both", windows_programs),
    (r"^scripts/package-deb\.sh$", "builds the whole build-deb/ tree; stage 55-deb runs it", scripts_exist),
    (r"^sudo apt-get install \./build/\S+\.deb$", "installs packages system-wide; stage 55-deb does",
     deb_install),
    (r"^sudo apt-get purge ", "removes packages system-wide; stage 55-deb does", deb_purge),
    (r"^bash fuzz/build\.sh$", "builds the whole fuzzing tree; stage 25-fuzz runs it", scripts_exist),
    (r"^bash fuzz/run\.sh \w+ 3600\b", "runs for an hour; stage 25-fuzz runs each target for a minute",
     fuzz_target),
]


def exception_for(command):
    for pattern, reason, check in EXCEPTIONS:
        if re.search(pattern, command.text):
            used_rules.add(pattern)
            return reason, check
    return None


# ------------------------------------------------------------------ synopses

SYNOPSIS = re.compile(r"\[[^\]]+\]|\.\.\.(\s|$)")


def check_synopsis(command):
    """A usage form: the program is built and its --help names every option
    the form gives."""
    w = command.text.split()
    program = os.path.join(BUILD, os.path.basename(w[0]))
    if not w[0].startswith("build/") or not os.access(program, os.X_OK):
        fail(command.where, "%r: %s is not a program of the build" % (command.text, w[0]))
        return
    done = subprocess.run([program, "--help"], capture_output=True, text=True)
    if done.returncode:
        fail(command.where, "%s --help ended with status %d" % (w[0], done.returncode))
    known = set(re.findall(r"(?<![\w-])(--?[a-z][\w-]*)", done.stdout))
    for option in re.findall(r"(?<![\w-])(--?[a-z][\w-]*)", " ".join(w[1:])):
        if option not in known:
            fail(command.where, "%r: %s --help knows no %s" % (command.text, w[0], option))


# ------------------------------------------------------------------ snippets

def run_python(world, block, folder, env):
    path = os.path.join(folder, "snippet.py")
    with open(path, "w") as f:
        f.write("\n".join(t for _, t in block.lines) + "\n")
    done = subprocess.run(["/usr/bin/python3", path], cwd=folder, env=env, capture_output=True, text=True,
                          timeout=300)
    if done.returncode:
        fail(block.where, "the Python snippet failed:\n" + done.stderr[-3000:])


def run_cmake(world, block, folder, env):
    """The snippet in a user's CMakeLists.txt, over the library's C example,
    against the installed package; the program it builds decodes a sample."""
    project = os.path.join(folder, "my-program")
    os.makedirs(project)
    shutil.copy(os.path.join(SOURCE, "docs", "example", "decode_rgba.c"), project)
    with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
        f.write("cmake_minimum_required(VERSION 3.16)\nproject(my-program C)\n"
                "add_executable(my-program decode_rgba.c)\n")
        f.write("\n".join(t for _, t in block.lines) + "\n")
    steps = [["cmake", "-S", project, "-B", os.path.join(project, "build")],
             ["cmake", "--build", os.path.join(project, "build")],
             [os.path.join(project, "build", "my-program"), "examples/vq.pvr"]]
    for step in steps:
        done = subprocess.run(step, cwd=folder, env=env, capture_output=True, text=True, timeout=300)
        if done.returncode:
            fail(block.where, "%s failed:\n%s%s" % (" ".join(step), done.stdout[-2000:], done.stderr[-2000:]))
            return
    if done.stdout.splitlines()[0] != "128 x 128":
        fail(block.where, "the program the snippet builds printed %r" % done.stdout[:100])


def scheme_forms(text):
    """The top-level forms of a Script-Fu text, its comments left out."""
    forms, depth, start, quote, comment = [], 0, None, False, False
    for i, c in enumerate(text):
        if comment:
            comment = c != "\n"
        elif quote:
            quote = c != '"'
        elif c == '"':
            quote = True
        elif c == ";":
            comment = True
        elif c == "(":
            if depth == 0:
                start = i
            depth += 1
        elif c == ")":
            depth -= 1
            if depth == 0:
                forms.append(" ".join(text[start:i + 1].split()))
    return forms


def run_scheme(world, block, folder, env):
    """Through gimp-console with this build's plug-in in a profile of its
    own, as tests/gimp does: the load's image (and its layer, the drawable)
    is what the export takes; the export must write a texture that decodes."""
    plugin = os.path.join(BUILD, "gimp", "file-kestrane")
    if not shutil.which("gimp-console-2.10") or not os.path.exists(plugin):
        fail(block.where, "the scheme snippet needs gimp-console-2.10 and the plug-in (%s)" % plugin)
        return
    forms = scheme_forms("\n".join(t for _, t in block.lines))
    if len(forms) != 2 or not forms[0].startswith("(file-pvr-load "):
        fail(block.where, "the scheme snippet is no longer a load and an export: %s" % forms)
        return
    script = ("(let* ((image (car %s)) (drawable (car (gimp-image-get-active-layer image)))) %s)"
              % (forms[0], forms[1]))
    profile = os.path.join(folder, "profile")
    os.makedirs(os.path.join(profile, "plug-ins", "file-kestrane"))
    os.makedirs(os.path.join(profile, "gradients"))
    shutil.copy(plugin, os.path.join(profile, "plug-ins", "file-kestrane"))
    genv = dict(env, GIMP2_DIRECTORY=profile)
    done = subprocess.run(["gimp-console-2.10", "-i", "-d", "-f", "--no-splash", "-b", script,
                           "-b", "(gimp-quit 0)"], cwd=folder, env=genv, capture_output=True, text=True,
                          timeout=600)
    said = done.stdout + done.stderr
    info = shell("kestrane-info --json out.pvr", folder, env)
    if "error" in said.lower() or info.returncode or '"decodes":true' not in info.stdout.replace(" ", ""):
        fail(block.where, "the scheme snippet wrote no texture that decodes:\n%s\n%s" % (said[-2000:], info.stdout))


SNIPPETS = {"python": run_python, "cmake": run_cmake, "scheme": run_scheme}


# ------------------------------------------------------------------ messages

# Each message a manual page shows, and a run that gives it: (what to make
# first, the command, its status). The message must be among its lines.
MESSAGES = {
    "kestrane-convert: tex.pvr: data ends before the texture does":
        ("head -c 1000 examples/vq.pvr >tex.pvr", "kestrane-convert tex.pvr", 1),
    "kestrane-convert: a.pvr: cannot be opened: No such file or directory":
        ("", "kestrane-convert a.pvr", 1),
    "kestrane-convert: out.bmp: cannot be written: No space left on device":
        ("mkdir full", "unshare -r -m bash -c 'mount -t tmpfs -o size=8k tmpfs full && cd full && "
         "kestrane-convert ../examples/vq.pvr'", 1),
    "kestrane-convert: standard output: cannot be written: Broken pipe":
        ("", "trap '' PIPE; kestrane-convert examples/rectangle-rgb565.pvr - | true; exit ${PIPESTATUS[0]}", 1),
    "kestrane-convert: /dev/zero: not a regular file (a character device); only regular files are read":
        ("", "kestrane-convert /dev/zero", 1),
    "kestrane-convert: big.pvr: dimensions not supported by its layout: 2048 x 2048 is beyond the twiddled "
    "layouts' 1024 x 1024":
        (r"printf 'PVRT\10\0\0\0\1\1\0\0\0\10\0\10' >big.pvr", "kestrane-convert big.pvr", 1),
    "kestrane-convert: t.pvr: --bank 3 is past the palette's 2 banks of 16 entries":
        ("cp examples/index4-mips.pvr t.pvr; { echo 'GIMP Palette'; for i in $(seq 32); do echo '1 2 3'; done; }"
         " >t.pvp", "kestrane-convert --bank 3 t.pvr t.png", 1),
    "kestrane-convert: disc.img: texture at 0000012d: note: no palette found, indices shown as grey levels":
        ("{ head -c 301 /dev/zero; cat examples/index4-mips.pvr; } >disc.img",
         "kestrane-convert --format png --scan disc.img", 0),
    "kestrane-convert: tex.pvr: warning: PixelFormat 4 (bump map) is not decoded; the picture is black":
        (r"{ printf 'PVRT\210\0\0\0\4\1\0\0\10\0\10\0'; head -c 128 /dev/zero; } >tex.pvr",
         "kestrane-convert tex.pvr", 0),
    "kestrane-encode: disc.pvr: note: in the keyed viewer 0 transparent texels show and 332 opaque ones are "
    "see-through (it keys a texel by its high byte, not its alpha); --match-key changes them":
        ("", "kestrane-encode disc.png disc.pvr", 0),
}
used_messages = set()


def message_lines(block):
    """One message a line; a line that does not begin with a program's name
    goes on the one before (a message wrapped in .nf)."""
    lines = []
    for _, text in block.lines:
        if OUTPUT_LINE.match(text) or not lines:
            lines.append(text.strip())
        else:
            lines[-1] += " " + text.strip()
    return lines


def run_messages(world, block):
    for message in message_lines(block):
        if message not in MESSAGES:
            fail(block.where, "no run here gives the message %r: add one to MESSAGES" % message)
            continue
        used_messages.add(message)
        setup, text, status = MESSAGES[message]
        folder = world.fresh_folder()
        env = world.environment(folder)
        if setup and shell(setup, folder, env).returncode:
            fail(block.where, "could not make the files for %r" % message)
            continue
        command = Command(block.where, text, "")
        command.outputs = [message]
        check_run(command, shell(text, folder, env), status)


# ---------------------------------------------------------------------- main

def run_block(world, block):
    if block.kind == "messages":
        run_messages(world, block)
        return
    if block.kind in SNIPPETS:
        folder = world.fresh_folder()
        SNIPPETS[block.kind](world, block, folder, world.environment(folder))
        return
    if block.kind != "sh":
        fail(block.where, "a block of kind %r, which nothing here runs" % block.kind)
        return
    folder = world.fresh_folder()
    env = world.environment(folder)
    for command in block.commands:
        exception = exception_for(command)
        if exception:
            exception[1](command)
        elif SYNOPSIS.search(command.text):
            check_synopsis(command)
        elif os.path.basename(command.text.split()[0]) in VIEWERS:
            run_viewer(world, command, folder, env)
        elif command.text in SPECIAL:
            used_rules.add(command.text)
            SPECIAL[command.text](world, command, folder, env)
        else:
            run_command(world, command, folder, env)


def describe(block):
    if block.kind != "sh":
        return ["%s: %s block" % (block.where, block.kind)]
    out = []
    for command in block.commands:
        exception = exception_for(command)
        how = ("exception: " + exception[0] if exception else "synopsis" if SYNOPSIS.search(command.text)
               else "viewer" if os.path.basename(command.text.split()[0]) in VIEWERS
               else "special" if command.text in SPECIAL else "runs")
        out.append("%s: %s  [%s]" % (command.where, command.text, how))
        out += ["    shows: " + o for o in command.outputs]
    return out


def main():
    blocks = all_blocks()
    if LIST_ONLY:
        for block in blocks:
            print("\n".join(describe(block)))
        return 0
    top = tempfile.mkdtemp(prefix="kestrane-docs.")
    world = World(top)
    started = time.monotonic()
    try:
        for block in blocks:
            run_block(world, block)
    finally:
        world.close()
        shutil.rmtree(top, ignore_errors=True)
    for rule in [p for p, _, _ in EXCEPTIONS] + list(SPECIAL):
        if rule not in used_rules:
            fail("run_snippets.py", "no document line is %r any more: remove its rule" % rule)
    for message in MESSAGES:
        if message not in used_messages:
            fail("run_snippets.py", "no manual page shows %r any more: remove it" % message)
    commands = sum(len(b.commands) for b in blocks if b.kind == "sh")
    for line in failures:
        print("DRIFT " + line, file=sys.stderr)
    print("documents: %d blocks, %d command lines, %d failures, %.0f s" % (
        len(blocks), commands, len(failures), time.monotonic() - started))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
