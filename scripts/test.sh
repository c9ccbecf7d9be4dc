#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, and runs every test: the unit and
# converter tests under CTest, then each stage in scripts/test.d in order.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
(cd build && ctest --output-on-failure -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}")
for stage in scripts/test.d/*.sh; do
  [ -e "$stage" ] || continue
  echo "== $(basename "$stage")"
  bash "$stage"
done
echo "All tests passed."
