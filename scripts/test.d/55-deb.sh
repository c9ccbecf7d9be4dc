#!/usr/bin/env bash
# The Debian packages: built by scripts/package-deb.sh, each checked by
# lintian (no error, warning or info tag; pedantic ones are shown), installed
# together on this machine with apt-get as a user installs them, the
# programs' copyright file read as machine-readable and held against what the
# programs hold built in (tests/install/check_copyright.py), each part checked
# where it runs: the programs through the installed files as a desktop uses
# them (tests/install/check_installed.sh /usr, with the system's own MIME,
# desktop and icon databases as the packages' triggers left them), the
# library by building against it (tests/install/check_library.sh /usr), the
# GIMP plug-in through GIMP (tests/gimp/gimp_test.py --installed), the
# gdk-pixbuf loader and the Python module as a desktop and a script use them
# (tests/install/check_loaders_installed.py);
# then all purged, after which none of their files and none of their entries
# in those databases remain. Needs root, or sudo.
set -euo pipefail
cd "$(dirname "$0")/../.."
fail() { echo "package test: $*" >&2; exit 1; }
sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo
expected="kestrane libkestrane1 libkestrane-dev gimp-plugin-kestrane kestrane-pixbuf-loader python3-kestrane"
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for package in $expected; do
  ! installed "$package" || fail "$package is already installed here; remove it first (apt-get purge $package)"
done

built=$(bash scripts/package-deb.sh) || fail "scripts/package-deb.sh failed"
mapfile -t debs <<<"$built"
. build-deb/kestrane-project.env
arch=$(dpkg --print-architecture)
packages=()
for deb in "${debs[@]}"; do
  [ -f "$deb" ] || fail "scripts/package-deb.sh printed $deb, which is no file"
  name=${deb#build/}
  [[ $name == *_"$KESTRANE_VERSION"_"$arch".deb ]] || fail "package named $deb"
  packages+=("${name%%_*}")
done
[ "$(printf '%s\n' "${packages[@]}" | sort | xargs)" = "$(printf '%s\n' $expected | sort | xargs)" ] ||
  fail "built ${packages[*]}, not $expected"
work=$(mktemp -d)
for deb in "${debs[@]}"; do
  # lintian warns that it runs as root; that line is no finding.
  lintian --fail-on error,warning,info --display-info --pedantic "$deb" >"$work/lintian" 2>&1 ||
    fail "lintian $deb: $(grep -v 'running with root privileges' "$work/lintian")"
  grep -v 'running with root privileges' "$work/lintian" || true
done
any_installed() { local p; for p in "${packages[@]}"; do installed "$p" && return 0; done; return 1; }
# Whatever fails from here on, the machine is left without the packages.
trap 'any_installed && DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -q "${packages[@]}" >/dev/null 2>&1; rm -rf "$work"' EXIT

DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q -o DPkg::Lock::Timeout=300 --no-install-recommends \
  "${debs[@]/#/./}" >"$work/apt.log" 2>&1 || fail "apt-get install: $(tail -n 5 "$work/apt.log")"
for package in "${packages[@]}"; do
  installed "$package" || fail "$package is not installed after apt-get install"
  dpkg-query -L "$package" >>"$work/listed"
  # No maintainer scripts: the triggers of the packages that own the caches do it.
  for script in preinst postinst prerm postrm; do
    [ ! -e "/var/lib/dpkg/info/$package.$script" ] && [ ! -e "/var/lib/dpkg/info/$package:$arch.$script" ] ||
      fail "$package has a $script"
  done
done
while read -r path; do
  if [ -d "$path" ] && [ ! -L "$path" ]; then echo "$path" >>"$work/dirs"; else echo "$path" >>"$work/files"; fi
done <"$work/listed"
grep -qx /usr/bin/kestrane "$work/files" || fail "dpkg -L does not list /usr/bin/kestrane"
while read -r path; do [ -e "$path" ] || fail "$path listed but not installed"; done <"$work/files"

KESTRANE_PROGRAMS=$KESTRANE_PROGRAMS bash tests/install/check_installed.sh /usr
bash tests/install/check_library.sh /usr "$PWD"
# Each symbol's minimum version is the release that brought it.
symbols=/var/lib/dpkg/info/libkestrane1:$arch.symbols
grep -qx ' kestrane_probe@KESTRANE_1 1.0.0' "$symbols" || fail "kestrane_probe's minimum version in $symbols: $(grep kestrane_probe@ "$symbols")"
grep -qx ' kestrane_rgba_reason@KESTRANE_1.1 1.1.0' "$symbols" || fail "kestrane_rgba_reason's minimum version in $symbols: $(grep kestrane_rgba_reason "$symbols")"
grep -qx ' kestrane_decode_rgba@KESTRANE_1 1.1.0' "$symbols" || fail "kestrane_decode_rgba's minimum version in $symbols: $(grep kestrane_decode_rgba@ "$symbols")"
/usr/bin/python3 tests/gimp/gimp_test.py --installed
env -u PYTHONPATH /usr/bin/python3 tests/install/check_loaders_installed.py
/usr/bin/python3 tests/install/check_copyright.py /usr/share/doc/kestrane/copyright LICENSE \
  "$(dpkg-query -W -f='${Built-Using}' kestrane)" \
  $(printf 'build-deb/%s ' $KESTRANE_PROGRAMS)

DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -q -o DPkg::Lock::Timeout=300 "${packages[@]}" >"$work/apt.log" 2>&1 ||
  fail "apt-get purge: $(tail -n 5 "$work/apt.log")"
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  case $status in '' | *' not-installed') ;; *) fail "after apt-get purge $package is '$status'" ;; esac
  [ ! -e "/usr/share/doc/$package" ] || fail "/usr/share/doc/$package is left after the purge"
done
while read -r path; do [ ! -e "$path" ] && [ ! -L "$path" ] || fail "$path is left after the purge"; done <"$work/files"
printf 'PVRT\0\0\0\0\1\1\0\0\2\0\2\0' >"$work/x.pvr"
[ "$(env -u XDG_DATA_HOME XDG_DATA_DIRS=/usr/share mimetype -b "$work/x.pvr")" != image/x-pvr ] ||
  fail "the system's MIME database still knows image/x-pvr"
! grep -q 'kestrane.desktop' /usr/share/applications/mimeinfo.cache 2>/dev/null ||
  fail "the desktop database still offers the viewer"
! grep -q -a kestrane /usr/share/icons/hicolor/icon-theme.cache 2>/dev/null ||
  fail "the icon cache still holds the icon"
echo "package test passed: ${debs[*]}"
