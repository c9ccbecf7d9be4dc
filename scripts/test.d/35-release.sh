#!/usr/bin/env bash
# The Windows release archive builds and holds the four programs, the text
# that explains them, the licence and the notices of what they hold built
# in: a notice for each library whose code is in the programs.
set -euo pipefail
cd "$(dirname "$0")/../.."
zip=$(bash scripts/release-win32.sh | tail -n 1)
. build-win32/kestrane-project.env
listing=$(unzip -Z1 "$zip")
for f in $(printf '%s.exe ' $KESTRANE_PROGRAMS) README.txt LICENSE.txt NOTICES.txt; do
  grep -q "/$f\$" <<<"$listing" || { echo "release: $f missing from $zip" >&2; exit 1; }
done
notices=$(unzip -p "$zip" "*/NOTICES.txt")
grep -q 'MIT License' <<<"$(unzip -p "$zip" "*/LICENSE.txt")" || { echo "release: LICENSE.txt is not the MIT licence" >&2; exit 1; }
# stb's and zlib's own strings mark their code in a program (grep reads
# it all: an early exit would end unzip on a broken pipe).
check_notice() {  # check_notice NAME STRING-IN-ITS-CODE HEADING-IN-NOTICES
  if unzip -p "$zip" "*.exe" | grep -a "$2" >/dev/null; then
    grep -q "^$3" <<<"$notices" || { echo "release: $1 is built in, NOTICES.txt has no notice for it" >&2; exit 1; }
  fi
}
check_notice stb 'bad zlib header' 'stb_image '
check_notice zlib 'Jean-loup Gailly' 'zlib [0-9]'
echo "release archive ok: $zip"
