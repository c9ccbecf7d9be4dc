#!/usr/bin/env bash
# End-to-end tests of the 32-bit Windows programs under Wine in Xvfb: the
# import tables, the viewer window (size, colour key, keys, boxes, drag,
# close), and kestrane-convert.exe and kestrane-encode.exe against the Linux
# build, byte for byte. Brings build-win32/ up to date, and builds build/
# (for the Linux programs) when they are missing.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
{ [ -x build/kestrane-convert ] && [ -x build/kestrane-encode ]; } || bash scripts/build.sh
bash scripts/build-win32.sh >/dev/null  # incremental: quick when up to date

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrane-wine-tools.XXXXXX")
trap 'rm -rf "$work"' EXIT
here=tests/e2e/wine
i686-w64-mingw32-g++ -O1 -Wall -Wextra -Werror -static -static-libgcc -static-libstdc++ \
  -o "$work/boxreader.exe" "$here/boxreader.cpp" -lshell32
g++ -std=c++17 -O1 -Wall -Wextra -Werror -I. -o "$work/make_textures" \
  "$here/make_textures.cpp" tools/texture_encoder.cpp decode/*.cpp
# The decoders as the 32-bit Windows build compiles them (its own compiler,
# stack alignment and run-time choice of SIMD tiles) against the reference.
i686-w64-mingw32-g++ -std=c++17 -O2 -msse2 -I. -static -o "$work/twiddled_check.exe" \
  tests/decode_golden/twiddled_check.cpp tests/decode_golden/reference.cpp decode/*.cpp
mkdir -p "$work/textures/table" "$work/textures/eight"
"$work/make_textures" "$work/textures"

/usr/bin/python3 "$here/run_tests.py" --win32 build-win32 --convert build/kestrane-convert \
  --encode build/kestrane-encode \
  --boxreader "$work/boxreader.exe" --textures "$work/textures" \
  --objdump i686-w64-mingw32-objdump "$@"

# A prefix of its own, so the check never touches the user's Wine setup.
WINEPREFIX="$work/check-prefix" WINEDEBUG=-all wine "$work/twiddled_check.exe" </dev/null \
  >"$work/twiddled_check.log" 2>&1 || { cat "$work/twiddled_check.log"; exit 1; }
WINEPREFIX="$work/check-prefix" wineserver -k 2>/dev/null || true
grep -q ' 0 wrong' "$work/twiddled_check.log" || { cat "$work/twiddled_check.log"; exit 1; }
grep -E '^(avx2|[0-9]+ cases)' "$work/twiddled_check.log" | sed 's/^/win32 decoders: /'
