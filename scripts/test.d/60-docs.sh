#!/usr/bin/env bash
# Every command line and snippet of README.md and of docs/man/*.1, run as a
# user runs them (tests/docs/run_snippets.py): a document that drifts from
# the programs fails here. A stage rather than a CTest test: it runs the
# README's own configure and build of build/ from the top of the tree, the
# viewer under Xvfb and the GIMP snippet through gimp-console. Needs the
# lists x11, gimp, loaders and docs of scripts/deps/.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/build.sh >/dev/null  # incremental: quick when up to date
exec /usr/bin/python3 tests/docs/run_snippets.py "$PWD" "$PWD/build"
