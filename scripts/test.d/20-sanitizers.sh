#!/usr/bin/env bash
# The whole unit and converter test suite again, built with AddressSanitizer
# and UndefinedBehaviorSanitizer (the "sanitizers" preset) into build-asan/;
# any report aborts its test.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset sanitizers >/dev/null
cmake --build build-asan -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}")
