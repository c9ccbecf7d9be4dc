#!/usr/bin/env bash
# Configures build/ and builds the native programs and the tests into it;
# given target names, builds only those (scripts/run.sh builds just the
# programs it runs). The configuration is the "release" preset of
# CMakePresets.json. CMAKE_BUILD_PARALLEL_LEVEL caps the jobs (default: one
# a processor).
#   scripts/build.sh [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
cmake --build build -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "${targets[@]}"
