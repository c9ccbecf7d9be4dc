#!/usr/bin/env bash
# Cross-builds the 32-bit Windows programs (the "mingw" preset) into
# build-win32/: every program of the project's list, as NAME.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset mingw >/dev/null
cmake --build build-win32 -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target kestrane-programs \
  kestrane-twiddled-check boxreader  # the last two: helpers of the Wine tests
