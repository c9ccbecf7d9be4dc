#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, and opens a texture (the bundled
# sample when none is given) in the viewer, converted into out.bmp in the
# current directory.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# Only what building and running needs; scripts/test.sh installs the rest.
bash "$top/scripts/install-deps.sh" build viewer
texture=${1:-$top/examples/twiddled-argb4444.pvr}
# Only the program that runs: the tests are built by scripts/test.sh.
if [ -n "${DISPLAY:-}" ]; then
  bash "$top/scripts/build.sh" kestrane
else
  bash "$top/scripts/build.sh" kestrane-convert
fi
# On a desktop the viewer shows it (writing out.bmp too); without one, the
# headless converter writes out.bmp alone.
if [ -n "${DISPLAY:-}" ] && [ -x "$top/build/kestrane" ]; then
  exec "$top/build/kestrane" "$texture"
fi
"$top/build/kestrane-convert" "$texture"
echo "Wrote $(pwd)/out.bmp"
