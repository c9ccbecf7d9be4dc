#!/usr/bin/env bash
# Installs the library with the gdk-pixbuf loader and the Python module (the
# components "library", "gdkpixbuf" and "python") into a prefix of their own
# and uses that copy as a user would: the loader where pkg-config's
# gdk_pixbuf_moduledir puts it, registered in a loaders.cache of its own, and
# the module from the prefix's dist-packages, each on the installed
# libkestrane.so.1. Both must give textures' RGBA as the model does (the
# module an index texture's through the palette beside it, which the loader
# never sees).
#   tests/loaders/installed_loaders.sh BUILD_DIR SOURCE_DIR PYTHON
set -euo pipefail
build=$1 source=$2 python=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "installed loaders: $*" >&2; exit 1; }
prefix=$work/prefix
for component in library gdkpixbuf python; do
  cmake --install "$build" --prefix "$prefix" --component "$component" >/dev/null
done

moduledir=$(pkg-config --variable=gdk_pixbuf_moduledir gdk-pixbuf-2.0)
moduledir=$prefix/${moduledir#"$(pkg-config --variable=prefix gdk-pixbuf-2.0)"/}
loader=$moduledir/libpixbufloader-kestrane.so
[ -f "$loader" ] || fail "no loader in $moduledir"
packages=$prefix/lib/python3/dist-packages
for f in __init__.py _native.py pillow.py; do
  [ -f "$packages/kestrane/$f" ] || fail "no $f in $packages/kestrane"
done
so=$(find "$prefix" -name libkestrane.so.1)
[ -n "$so" ] || fail "no libkestrane.so.1"
libdir=$(dirname "$so")
[ ! -e "$prefix/bin" ] || fail "the components put programs in bin/"
LD_LIBRARY_PATH=$libdir ldd "$loader" | grep "libkestrane.so.1 => $libdir/" >/dev/null ||
  fail "the loader does not run on the installed library"

"$build/tests/loaders/kestrane-loader-fixtures" "$work" >/dev/null
cat >"$work/check.py" <<'PY'
import os, sys
tests, loader, work, mime, packages = sys.argv[1:]
sys.path.append(tests)  # the helper alone
import fixtures
fixtures.register_loader(loader, work, mime)
import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf
import kestrane, kestrane.pillow
from PIL import Image
assert kestrane.__file__.startswith(packages), kestrane.__file__
coloured = fixtures.through_palettes(work)
for name in ("vq-565", "index8-mips", "linear-4444"):
    stem = os.path.join(work, name)
    with open(stem + ".rgba", "rb") as f:
        want = f.read()
    assert GdkPixbuf.Pixbuf.new_from_file(stem + ".pvr").read_pixel_bytes().get_data() == want, name
    want = coloured.get(name, want)
    assert kestrane.decode(stem + ".pvr").tobytes() == want, name
    assert Image.open(stem + ".pvr").tobytes() == want, name
PY
env -u KESTRANE_LIBRARY LD_LIBRARY_PATH="$libdir" PYTHONPATH="$packages" "$python" "$work/check.py" \
  "$source/tests/loaders" "$loader" "$work" "$source/desktop/kestrane-mime.xml" "$packages" ||
  fail "the installed copy does not load textures"
