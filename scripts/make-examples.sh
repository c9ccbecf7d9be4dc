#!/usr/bin/env bash
# Regenerates the sample textures under examples/ with the project's own
# generator.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
build/kestrane-make-examples examples
ls examples/*.pvr examples/*.pvp
