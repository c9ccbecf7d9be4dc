#!/usr/bin/env bash
# The committed icon files are exactly what scripts/make-icons.sh renders
# from desktop/icons/kestrane.svg, and each Windows program carries the
# icon, every size of it, as its group icon 1 (the one Explorer shows).
set -euo pipefail
cd "$(dirname "$0")/../.."
fail() { echo "icons: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash scripts/make-icons.sh "$work/fresh"
for f in desktop/icons/kestrane-{16,32,48,64,128,256}.png app/kestrane.ico; do
  cmp -s "$f" "$work/fresh/$f" || fail "$f is stale: run scripts/make-icons.sh"
done

# The images inside an .ico, one PNG a size, named alike whatever the file.
images() {
  mkdir -p "$2"
  cp "$1" "$2/icon.ico"
  icotool -x -o "$2" "$2/icon.ico"
  rm "$2/icon.ico"
}
images app/kestrane.ico "$work/committed"
[ "$(ls "$work/committed" | wc -l)" = 4 ] || fail "app/kestrane.ico does not hold four sizes"
bash scripts/build-win32.sh >/dev/null
. build-win32/kestrane-project.env
for program in $KESTRANE_ICON_PROGRAMS; do
  exe=build-win32/$program.exe
  wrestool -x --type=14 --name=1 -o "$work/$program.ico" "$exe" 2>/dev/null ||
    fail "$exe has no group icon 1"
  images "$work/$program.ico" "$work/$program"
  diff -r "$work/committed" "$work/$program" >/dev/null || fail "$exe carries another icon"
done
echo "icons ok"
