#!/usr/bin/env bash
# Checks an installed Kestrane as its users meet it: the programs, the
# manual pages, the shell completion, the thumbnailer entry, the icon, the
# desktop entry and the MIME type, and opening textures from the desktop
# under Xvfb. Run by the install test on a prefix and by the package test
# on /usr.
#   KESTRANE_PROGRAMS='...' tests/install/check_installed.sh PREFIX
# KESTRANE_PROGRAMS is the build's program list (BUILD/kestrane-project.env).
# With PREFIX other than /usr the desktop's lookups are pointed at
# PREFIX/share as a user's XDG_DATA_DIRS would be.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$1
programs="${KESTRANE_PROGRAMS:?the program list of BUILD/kestrane-project.env} kestrane-desktop"
share=$prefix/share
fail() { echo "installed files: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PATH="$prefix/bin:$PATH" LC_ALL=C.UTF-8
xdg_dirs=/usr/share
[ "$prefix" = /usr ] || xdg_dirs="$share:/usr/share"

# ---- programs --------------------------------------------------------------
for program in $programs; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program missing"
done
for viewer in kestrane kestrane-opaque; do
  status=0
  (cd "$work" && env -u DISPLAY "$prefix/bin/$viewer" 2>"$work/err") || status=$?
  [ "$status" = 255 ] || fail "$viewer without a texture ended with $status, not 255"
  grep -q 'No .PVR supplied' "$work/err" || fail "$viewer without a texture: $(cat "$work/err")"
done
# The desktop's launcher passes the viewer's status on and leaves no folder,
# also when the viewer cannot start.
mkdir -m 0700 "$work/runtime"
status=0
(cd "$work" && env -u DISPLAY XDG_RUNTIME_DIR="$work/runtime" kestrane-desktop x.pvr 2>"$work/err") || status=$?
[ "$status" = 255 ] || fail "kestrane-desktop without a display ended with $status, not 255"
[ -z "$(ls -A "$work/runtime")" ] || fail "kestrane-desktop left $(ls -A "$work/runtime")"
grep -q 'DISPLAY' "$work/err" || fail "kestrane-desktop without a display: $(cat "$work/err")"
# A linear 5-6-5 texture of 3 by 2: red, green, blue over white, black, grey.
printf 'PVRT\0\0\0\0\1\11\0\0\3\0\2\0\0\370\340\7\37\0\377\377\0\0\20\204' >"$work/tiny.pvr"
(cd "$work" && kestrane-convert tiny.pvr) || fail "kestrane-convert failed on a texture"
# Bottom row first, blue-green-red, rows padded to 12 bytes.
expected='f8 fc f8 00 00 00 80 80 80 00 00 00 00 00 f8 00 fc 00 f8 00 00 00 00 00'
got=$(tail -c +55 "$work/out.bmp" | od -An -v -tx1 | tr -s ' \n' ' ' | sed 's/^ //; s/ $//')
[ "$(head -c 2 "$work/out.bmp")" = BM ] || fail "kestrane-convert wrote no bitmap"
[ "$got" = "$expected" ] || fail "kestrane-convert's pixels: $got"

# ---- manual pages ----------------------------------------------------------
for page in $programs; do
  file=$(ls "$share/man/man1/$page.1"* 2>/dev/null | head -n 1)
  [ -n "$file" ] || fail "no manual page $page(1)"
  case $file in *.gz) zcat "$file" >"$work/$page.1" ;; *) cp "$file" "$work/$page.1" ;; esac
  warnings=$(groff -ww -man -z "$work/$page.1" 2>&1)
  [ -z "$warnings" ] || fail "$page(1): $warnings"
  text=$(MANWIDTH=80 man --warnings -l "$file" 2>"$work/man-err")
  [ ! -s "$work/man-err" ] || fail "man -l $page(1): $(cat "$work/man-err")"
  grep -q "^NAME" <<<"$text" && grep -q "$page" <<<"$text" || fail "man -l $page(1) shows no page"
  # Found by name, as `man kestrane` finds it.
  MANPATH="$share/man" MANWIDTH=80 man "$page" 2>/dev/null | grep "^NAME" >/dev/null ||
    fail "man $page finds no page"
done

# ---- shell completion ------------------------------------------------------
completion=$share/bash-completion/completions/kestrane-convert
[ -f "$completion" ] || fail "no bash completion for kestrane-convert"
mkdir -p "$work/files/sub dir"
touch "$work/files/a.pvr" "$work/files/B.PVR" "$work/files/c.Pvr" "$work/files/d.bmp" \
      "$work/files/e f.pvr" "$work/files/pvr.txt"
complete_with() {  # complete_with PROGRAM WORD...: the completions of the last word, one a line, sorted
  local program=$1
  shift
  (cd "$work/files" && bash -c '
    source "$0"
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    "_${1//-/_}"
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort' "$share/bash-completion/completions/$program" "$program" "$@")
}
complete_words() { complete_with kestrane-convert "$@"; }
[ "$(complete_words --op)" = --opaque ] || fail "completion of --op: $(complete_words --op)"
[ "$(complete_words - | tr '\n' ' ')" = "-- --all-mips --bank --extract --format --help --jobs --json --list --mip --no-clobber --opaque --output --palette --png-level --quiet --recursive --scan --strict --sync --thumbnail --verbose --version -h -j -n -o -q -r -v " ] ||
  fail "completion of -: $(complete_words - | tr '\n' ' ')"
[ "$(complete_words --png-level 1 | tr '\n' ' ')" = "1 10 11 12 " ] ||
  fail "completion of --png-level 1: $(complete_words --png-level 1 | tr '\n' ' ')"
[ "$(complete_words '' | tr '\n' '|')" = "B.PVR|a.pvr|c.Pvr|e f.pvr|sub dir|" ] ||
  fail "completion of a texture: $(complete_words '' | tr '\n' '|')"
[ "$(complete_words -o '' | tr '\n' '|')" = "B.PVR|a.pvr|c.Pvr|d.bmp|e f.pvr|pvr.txt|sub dir|" ] ||
  fail "completion after -o: $(complete_words -o '' | tr '\n' '|')"
[ "$(complete_words a.pvr d | tr '\n' '|')" = "d.bmp|" ] ||
  fail "completion of the output bitmap: $(complete_words a.pvr d | tr '\n' '|')"
[ "$(complete_words -o out a.pvr '' | tr '\n' '|')" = "B.PVR|a.pvr|c.Pvr|e f.pvr|sub dir|" ] ||
  fail "completion of a second texture after -o: $(complete_words -o out a.pvr '' | tr '\n' '|')"
[ "$(complete_words --format '' | tr '\n' '|')" = "bmp|png|" ] ||
  fail "completion after --format: $(complete_words --format '' | tr '\n' '|')"
touch "$work/files/g.pvp" "$work/files/h.PAL"
[ "$(complete_words --palette '' | tr '\n' '|')" = "g.pvp|h.PAL|sub dir|" ] ||
  fail "completion after --palette: $(complete_words --palette '' | tr '\n' '|')"
[ "$(complete_words --palette g.pvp a.pvr d | tr '\n' '|')" = "d.bmp|" ] ||
  fail "completion of the output after --palette: $(complete_words --palette g.pvp a.pvr d | tr '\n' '|')"

[ "$(complete_words --mip '' | tr '\n' '|')" = "|" ] ||
  fail "completion after --mip: $(complete_words --mip '' | tr '\n' '|')"

completion=$share/bash-completion/completions/kestrane-info
[ -f "$completion" ] || fail "no bash completion for kestrane-info"
[ "$(complete_with kestrane-info - | tr '\n' ' ')" = "-- --help --json --version " ] ||
  fail "completion of kestrane-info -: $(complete_with kestrane-info - | tr '\n' ' ')"
[ "$(complete_with kestrane-info --json '' | tr '\n' '|')" = "B.PVR|a.pvr|c.Pvr|e f.pvr|sub dir|" ] ||
  fail "completion of kestrane-info's texture: $(complete_with kestrane-info --json '' | tr '\n' '|')"

completion=$share/bash-completion/completions/kestrane-encode
[ -f "$completion" ] || fail "no bash completion for kestrane-encode"
touch "$work/files/i.png" "$work/files/J.BMP"
# WORD... | the completions expected of the last word
while IFS='|' read -r words expected; do
  read -r -a argv <<<"$words"
  [ "${words: -1}" = ' ' ] && argv+=('')
  got=$(complete_with kestrane-encode "${argv[@]}" | sed '/^$/d' | tr '\n' ' ')
  [ "$got" = "$expected" ] || fail "completion of kestrane-encode $words: '$got', not '$expected'"
done <<'CASES'
--l|--layout --like 
--layout |linear small-vq twiddled vq 
--pixel i|index4 index8 
--palette-encoding |1555 4444 565 8888 
--effort m|max 
--ma|--match-key 
--mips |J.BMP d.bmp i.png sub dir 
--like |B.PVR a.pvr c.Pvr e f.pvr sub dir 
--gbix |
--gbix 7 i.png d|d.bmp 
--layout vq i.png |B.PVR J.BMP a.pvr c.Pvr d.bmp e f.pvr g.pvp h.PAL i.png pvr.txt sub dir 
CASES

# ---- thumbnailer -----------------------------------------------------------
thumbnailer=$share/thumbnailers/kestrane.thumbnailer
[ -f "$thumbnailer" ] || fail "no thumbnailer entry"
[ "$(head -n 1 "$thumbnailer")" = '[Thumbnailer Entry]' ] || fail "thumbnailer: no [Thumbnailer Entry] group"
key() { sed -n "s/^$1=//p" "$thumbnailer"; }
[ "$(key TryExec)" = kestrane-convert ] && command -v "$(key TryExec)" >/dev/null ||
  fail "thumbnailer: TryExec '$(key TryExec)' is not an installed program"
[ "$(key Exec)" = 'kestrane-convert --format png --thumbnail %s %i %o' ] || fail "thumbnailer: Exec '$(key Exec)'"
[[ ";$(key MimeType)" == *";image/x-pvr;"* ]] || fail "thumbnailer: MimeType '$(key MimeType)'"
if kestrane-convert --help | grep -- --thumbnail >/dev/null; then
  # As a file manager runs it: %s the size, %i the input, %o the PNG to write.
  run_thumbnailer() {
    local -a argv
    read -r -a argv <<<"$(key Exec)"
    for i in "${!argv[@]}"; do
      case ${argv[$i]} in %s) argv[$i]=$1 ;; %i) argv[$i]=$2 ;; %o) argv[$i]=$3 ;; esac
    done
    "${argv[@]}"
  }
  run_thumbnailer 2 "$work/tiny.pvr" "$work/thumb.png" || fail "the thumbnailer failed on a texture"
  [ "$(head -c 8 "$work/thumb.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "the thumbnailer wrote no PNG"
  [ "$(od -An -j16 -N8 -tx1 "$work/thumb.png" | tr -d ' \n')" = 0000000200000001 ] ||
    fail "the thumbnail of a 3x2 texture at size 2 is not 2x1"
  # The file manager chooses %o's name, which need not end in .png.
  run_thumbnailer 2 "$work/tiny.pvr" "$work/thumb-XXXXXX" || fail "the thumbnailer failed on an output without .png"
  [ "$(head -c 8 "$work/thumb-XXXXXX" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "the thumbnailer wrote no PNG to an output without .png"
  status=0
  run_thumbnailer 128 "$work/files/d.bmp" "$work/bad.png" 2>/dev/null || status=$?
  [ "$status" = 1 ] && [ ! -e "$work/bad.png" ] || fail "a thumbnail of a non-texture: $status"
else
  echo "PENDING: the thumbnailer's Exec is run here once kestrane-convert has --thumbnail"
fi

# ---- icon ------------------------------------------------------------------
for size in 16 32 48 64 128 256; do
  png=$share/icons/hicolor/${size}x${size}/apps/kestrane.png
  [ "$(od -An -j16 -N8 -tx1 "$png" 2>/dev/null | tr -d ' \n')" = "$(printf '%08x%08x' "$size" "$size")" ] ||
    fail "no ${size}x${size} icon"
done
grep -q '<svg' "$share/icons/hicolor/scalable/apps/kestrane.svg" || fail "no scalable icon"
grep -q -a kestrane "$share/icons/hicolor/icon-theme.cache" 2>/dev/null ||
  fail "the icon cache does not hold the icon"

# ---- desktop entry and MIME type -------------------------------------------
desktop=$share/applications/kestrane.desktop
desktop-file-validate "$desktop" || fail "desktop entry does not validate"
grep -qx 'Icon=kestrane' "$desktop" || fail "desktop entry names no icon"
grep -qx 'MimeType=image/x-pvr;' "$desktop" || fail "desktop entry opens no textures"
grep -q '^image/x-pvr=.*kestrane.desktop' "$share/applications/mimeinfo.cache" ||
  fail "the desktop database does not offer the viewer for textures"
printf 'PVRT\0\0\0\0\1\1\0\0\2\0\2\0' >"$work/x.pvr"
printf 'PVRT\0\0\0\0\1\1\0\0\2\0\2\0' >"$work/no-extension"
[ "$(env -u XDG_DATA_HOME XDG_DATA_DIRS="$xdg_dirs" mimetype -b "$work/x.pvr")" = image/x-pvr ] ||
  fail "mimetype x.pvr is not image/x-pvr"
[ "$(env -u XDG_DATA_HOME XDG_DATA_DIRS="$xdg_dirs" mimetype -b -M "$work/no-extension")" = image/x-pvr ] ||
  fail "the PVRT magic is not recognised"

# ---- opened from the desktop -----------------------------------------------
/usr/bin/python3 "$here/desktop_session.py" "$prefix" || fail "opening textures from the desktop"
echo "installed files ok: $prefix"
