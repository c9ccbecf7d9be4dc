#!/usr/bin/env bash
# The Windows release archive builds and holds the four programs and the
# text that explains them.
set -euo pipefail
cd "$(dirname "$0")/../.."
zip=$(bash scripts/release-win32.sh | tail -n 1)
listing=$(unzip -Z1 "$zip")
for f in kestrane.exe kestrane-opaque.exe kestrane-convert.exe kestrane-encode.exe README.txt; do
  grep -q "/$f\$" <<<"$listing" || { echo "release: $f missing from $zip" >&2; exit 1; }
done
echo "release archive ok: $zip"
