#!/usr/bin/env bash
# End-to-end tests of the native viewers under Xvfb, without and with a
# window manager. Needs build/ (scripts/build.sh) and scripts/deps/x11.txt.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --build build --target kestrane-programs kestrane-x11-texture >/dev/null
exec /usr/bin/python3 tests/e2e/x11/run_e2e.py build
