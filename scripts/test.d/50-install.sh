#!/usr/bin/env bash
# Installs into a temporary prefix and checks what lands there: the
# programs of the build's list, a valid desktop entry, and a MIME type that
# file managers can match by name and by content; then everything else a
# desktop uses, as it uses it (tests/install/check_installed.sh), with the
# caches the install itself refreshed. A staged install (DESTDIR) refreshes
# none.
set -euo pipefail
cd "$(dirname "$0")/../.."
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install build --prefix "$prefix" >/dev/null 2>&1

fail() { echo "install test: $*" >&2; exit 1; }
. build/kestrane-project.env
KESTRANE_PROGRAMS=$KESTRANE_PROGRAMS bash tests/install/check_installed.sh "$prefix"
DESTDIR="$prefix/staged" cmake --install build --prefix /usr >/dev/null
for cache in share/mime/mime.cache share/applications/mimeinfo.cache share/icons/hicolor/icon-theme.cache; do
  [ ! -e "$prefix/staged/usr/$cache" ] || fail "a staged install wrote $cache"
done
[ -f "$prefix/staged/usr/share/mime/packages/kestrane.xml" ] || fail "the staged install is missing files"
desktop="$prefix/share/applications/kestrane.desktop"
desktop-file-validate "$desktop" || fail "desktop entry does not validate"
grep -qx 'Exec=kestrane-desktop %F' "$desktop" || fail "desktop entry does not open files through the launcher"
grep -qx 'Exec=kestrane-desktop --opaque %F' "$desktop" || fail "desktop entry has no action opening kestrane-opaque"

# update-mime-database rejects a malformed package with an error.
out=$(update-mime-database -V "$prefix/share/mime" 2>&1) || fail "update-mime-database: $out"
if grep -qi -E 'error|invalid' <<<"$out"; then fail "update-mime-database: $out"; fi

samples=$(mktemp -d)
trap 'rm -rf "$prefix" "$samples"' EXIT
printf 'PVRT\0\0\0\0\1\1\0\0\2\0\2\0' >"$samples/texture.pvr"
printf 'PVRT\0\0\0\0\1\1\0\0\2\0\2\0' >"$samples/no-extension"
printf 'GBIX\0\0\0\0PVRT\0\0\0\0\1\1\0\0\2\0\2\0' >"$samples/gbix-no-extension"
printf 'not a texture' >"$samples/plain.txt"
query() { XDG_DATA_HOME="$prefix/share" XDG_DATA_DIRS=/usr/share mimetype -b "$@"; }
[ "$(query "$samples/texture.pvr")" = image/x-pvr ] || fail "*.pvr not recognised"
[ "$(query -M "$samples/no-extension")" = image/x-pvr ] || fail "PVRT magic not recognised"
[ "$(query -M "$samples/gbix-no-extension")" = image/x-pvr ] || fail "GBIX magic not recognised"
[ "$(query "$samples/plain.txt")" != image/x-pvr ] || fail "a text file taken for a texture"
echo "install test passed"
