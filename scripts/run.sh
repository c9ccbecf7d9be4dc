#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, and converts a texture (the
# bundled sample when none is given) into out.bmp in the current directory.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh"
texture=${1:-$top/examples/twiddled-argb4444.pvr}
"$top/build/kestrane-convert" "$texture"
echo "Wrote $(pwd)/out.bmp"
