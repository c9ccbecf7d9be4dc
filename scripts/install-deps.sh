#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/deps/*.txt that are not yet
# installed, with sudo when not run as root. Lists may name i386 packages
# (wine32:i386), for which the i386 architecture is added first.
#   install-deps.sh              every list
#   install-deps.sh build x11    only scripts/deps/build.txt and x11.txt
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=()
for name in "$@"; do
  [ -f "$here/deps/$name.txt" ] || { echo "install-deps.sh: no list scripts/deps/$name.txt" >&2; exit 2; }
  lists+=("$here/deps/$name.txt")
done
[ $# -gt 0 ] || lists=("$here"/deps/*.txt)
mapfile -t wanted < <(sed 's/#.*//' "${lists[@]}" | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
