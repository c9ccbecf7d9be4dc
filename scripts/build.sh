#!/usr/bin/env bash
# Configures and builds the native programs into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKESTRANE_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)"
