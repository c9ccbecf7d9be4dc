#!/usr/bin/env bash
# Cross-builds the 32-bit Windows programs into build-win32/:
# kestrane.exe, kestrane-opaque.exe (GUI), kestrane-convert.exe and
# kestrane-encode.exe (console).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DKESTRANE_WERROR=ON -DKESTRANE_TESTS=ON \
  -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$PWD/build-win32" >/dev/null
cmake --build build-win32 -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target kestrane kestrane-opaque kestrane-convert \
  kestrane-encode kestrane-twiddled-check boxreader  # the last two: helpers of the Wine tests
