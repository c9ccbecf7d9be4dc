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
# The test helpers are targets of the two builds: build-win32.sh above built
# boxreader.exe, which runs inside Wine, and the decoder check; the textures
# are written on this machine.
cmake --build build --target kestrane-wine-textures >/dev/null
# The decoders of the 32-bit Windows build against the reference: the
# programs' own decoder library, every kernel tier the processor runs.
checks="kestrane-twiddled-check"

# The shipped programs carry the vector tiles: SSE2 code, and the SSSE3 and
# AVX2 tiles that are chosen at run time.
for exe in kestrane kestrane-opaque kestrane-convert; do
  i686-w64-mingw32-objdump -d --no-show-raw-insn "build-win32/$exe.exe" | awk -v exe="$exe" '
    $2 ~ /^(pshufb|pmaddubsw)$/ { ssse3++; next }
    $2 !~ /^v/ && /%xmm/ { sse2++ }
    $2 ~ /^v/ && /%ymm/ { avx2++ }
    END {
      printf "%s.exe: %d SSE/SSE2, %d SSSE3, %d AVX2 instructions\n", exe, sse2, ssse3, avx2
      if (!sse2 || !ssse3 || !avx2) { print exe ".exe lacks vector code" > "/dev/stderr"; exit 1 }
    }'
done
mkdir -p "$work/textures/table" "$work/textures/eight"
build/tests/e2e/wine/kestrane-wine-textures "$work/textures"

/usr/bin/python3 "$here/run_tests.py" --win32 build-win32 --convert build/kestrane-convert \
  --encode build/kestrane-encode \
  --boxreader build-win32/boxreader.exe --textures "$work/textures" \
  --objdump i686-w64-mingw32-objdump "$@"

# A prefix of its own, so the checks never touch the user's Wine setup.
for check in $checks; do
  log="$work/$check.log"
  WINEPREFIX="$work/check-prefix" WINEDEBUG=-all wine "build-win32/$check.exe" </dev/null \
    >"$log" 2>&1 || { cat "$log"; exit 1; }
  grep -q ' 0 wrong' "$log" || { cat "$log"; exit 1; }
  echo "win32 decoders ($check): $(grep -E '^(tiers|[0-9]+ cases)' "$log" | tr -d '\r' | tr '\n' ' ')"
done
WINEPREFIX="$work/check-prefix" wineserver -k 2>/dev/null || true
