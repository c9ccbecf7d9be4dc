#!/usr/bin/env bash
# Configures and builds build-fuzz/ (the "fuzzing" preset: clang, libFuzzer,
# ASan + UBSan): every fuzz target fuzz/CMakeLists.txt registers, the seed
# generators and kestrane-convert. Extra arguments name other targets.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset fuzzing >/dev/null
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(kestrane-fuzzers)
cmake --build build-fuzz -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target "${targets[@]}"
