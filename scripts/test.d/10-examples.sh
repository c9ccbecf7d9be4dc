#!/usr/bin/env bash
# The committed sample textures are exactly what the generator writes, and
# every one of them converts.
set -euo pipefail
cd "$(dirname "$0")/../.."
fresh=$(mktemp -d)
trap 'rm -rf "$fresh"' EXIT
build/kestrane-make-examples "$fresh"
diff -r --exclude=README.md "$fresh" examples || { echo "examples/ is stale: run scripts/make-examples.sh" >&2; exit 1; }
for texture in examples/*.pvr; do
  build/kestrane-convert "$texture" "$fresh/$(basename "$texture" .pvr).bmp"
done
echo "examples ok"
