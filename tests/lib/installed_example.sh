#!/usr/bin/env bash
# Installs the library alone (the components "library" and "development")
# into a prefix of its own and checks that copy as a user builds against it
# (tests/install/check_library.sh); the install puts nothing else there.
#   tests/lib/installed_example.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
for component in library development; do
  cmake --install "$build" --prefix "$prefix" --component $component >/dev/null
done
[ ! -e "$prefix/bin" ] || { echo "installed library: the library's install put programs in bin/" >&2; exit 1; }
bash "$source/tests/install/check_library.sh" "$prefix" "$source"
