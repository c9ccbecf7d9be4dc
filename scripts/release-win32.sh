#!/usr/bin/env bash
# Builds the 32-bit Windows programs and packs them, with a short text on
# how to use them, the licence and the notices of what they hold built in,
# into build-win32/kestrane-VERSION-win32.zip.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build-win32.sh
. build-win32/kestrane-project.env
name=kestrane-$KESTRANE_VERSION-win32
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
for program in $KESTRANE_PROGRAMS; do
  cp "build-win32/$program.exe" "$stage/$name/"
done
# Notepad wants CRLF. The licence, and the notices of what the programs
# hold built in (stb and zlib, compiled in statically).
sed 's/$/\r/' docs/WINDOWS-README.txt >"$stage/$name/README.txt"
sed 's/$/\r/' LICENSE >"$stage/$name/LICENSE.txt"
sed 's/$/\r/' docs/WINDOWS-NOTICES.txt >"$stage/$name/NOTICES.txt"
rm -f "build-win32/$name.zip"
(cd "$stage" && zip -q -r -X "$OLDPWD/build-win32/$name.zip" "$name")
echo "build-win32/$name.zip"
