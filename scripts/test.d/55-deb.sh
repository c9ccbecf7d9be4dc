#!/usr/bin/env bash
# The Debian package: built by scripts/package-deb.sh, checked by lintian
# (no error, warning or info tag; pedantic ones are shown), installed on this
# machine with apt-get as a user installs it, its copyright file read as
# machine-readable and held against what the programs hold built in
# (tests/install/check_copyright.py), checked through the installed
# files as a desktop uses them (tests/install/check_installed.sh /usr, with
# the system's own MIME, desktop and icon databases as the package's
# triggers left them), then purged, after which none of its files and none
# of its entries in those databases remain. Needs root, or sudo.
set -euo pipefail
cd "$(dirname "$0")/../.."
fail() { echo "package test: $*" >&2; exit 1; }
sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo
installed() { dpkg-query -W -f='${Status}' kestrane 2>/dev/null | grep -q 'install ok installed'; }
installed && fail "a kestrane package is already installed here; remove it first (apt-get purge kestrane)"

deb=$(bash scripts/package-deb.sh | tail -n 1)
[ -f "$deb" ] || fail "scripts/package-deb.sh wrote no package"
. build-deb/kestrane-project.env
[[ $deb == build/kestrane_*_"$(dpkg --print-architecture)".deb ]] || fail "package named $deb"
work=$(mktemp -d)
# lintian warns that it runs as root; that line is no finding.
lintian --fail-on error,warning,info --display-info --pedantic "$deb" >"$work/lintian" 2>&1 ||
  fail "lintian: $(grep -v 'running with root privileges' "$work/lintian")"
grep -v 'running with root privileges' "$work/lintian" || true
# Whatever fails from here on, the machine is left without the package.
trap 'installed && DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -q kestrane >/dev/null 2>&1; rm -rf "$work"' EXIT

DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q -o DPkg::Lock::Timeout=300 --no-install-recommends "./$deb" >"$work/apt.log" 2>&1 ||
  fail "apt-get install: $(tail -n 5 "$work/apt.log")"
installed || fail "the package is not installed after apt-get install"
dpkg-query -L kestrane >"$work/listed"
while read -r path; do
  if [ -d "$path" ] && [ ! -L "$path" ]; then echo "$path" >>"$work/dirs"; else echo "$path" >>"$work/files"; fi
done <"$work/listed"
grep -qx /usr/bin/kestrane "$work/files" || fail "dpkg -L does not list /usr/bin/kestrane"
while read -r path; do [ -e "$path" ] || fail "$path listed but not installed"; done <"$work/files"
# No maintainer scripts: the triggers of the packages that own the caches do it.
for script in preinst postinst prerm postrm; do
  [ ! -e "/var/lib/dpkg/info/kestrane.$script" ] || fail "the package has a $script"
done

KESTRANE_PROGRAMS=$KESTRANE_PROGRAMS bash tests/install/check_installed.sh /usr
/usr/bin/python3 tests/install/check_copyright.py /usr/share/doc/kestrane/copyright LICENSE \
  "$(dpkg-query -W -f='${Built-Using}' kestrane)" \
  $(printf 'build-deb/%s ' $KESTRANE_PROGRAMS)

DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -q -o DPkg::Lock::Timeout=300 kestrane >"$work/apt.log" 2>&1 ||
  fail "apt-get purge: $(tail -n 5 "$work/apt.log")"
status=$(dpkg-query -W -f='${Status}' kestrane 2>/dev/null || true)
case $status in '' | *' not-installed') ;; *) fail "after apt-get purge the package is '$status'" ;; esac
while read -r path; do [ ! -e "$path" ] && [ ! -L "$path" ] || fail "$path is left after the purge"; done <"$work/files"
[ ! -e /usr/share/doc/kestrane ] || fail "/usr/share/doc/kestrane is left after the purge"
printf 'PVRT\0\0\0\0\1\1\0\0\2\0\2\0' >"$work/x.pvr"
[ "$(env -u XDG_DATA_HOME XDG_DATA_DIRS=/usr/share mimetype -b "$work/x.pvr")" != image/x-pvr ] ||
  fail "the system's MIME database still knows image/x-pvr"
! grep -q 'kestrane.desktop' /usr/share/applications/mimeinfo.cache 2>/dev/null ||
  fail "the desktop database still offers the viewer"
! grep -q -a kestrane /usr/share/icons/hicolor/icon-theme.cache 2>/dev/null ||
  fail "the icon cache still holds the icon"
echo "package test passed: $deb"
