#!/usr/bin/env bash
# Configures and builds build-fuzz/ (clang, libFuzzer, ASan + UBSan): the
# fuzz targets and the seed generator. Extra arguments name the targets.
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTRANE_FUZZ=ON -DKESTRANE_TESTS=OFF -DKESTRANE_VIEWER=OFF -DKESTRANE_WERROR=ON >/dev/null
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(convert_fuzzer bitmap_fuzzer palette_fuzzer image_fuzzer image_stb_fuzzer scan_fuzzer thumbnail_fuzzer kestrane-make-seeds
  kestrane-make-format-seeds kestrane-convert)
cmake --build build-fuzz -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target "${targets[@]}"
