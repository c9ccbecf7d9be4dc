#!/usr/bin/env bash
# Builds the native programs and packs them, with everything the install
# puts beside them, into build/kestrane_VERSION_ARCH.deb. The dependencies
# come from the libraries the programs link (dpkg-shlibdeps). No maintainer
# scripts: Debian's shared-mime-info, desktop-file-utils, the icon cache
# and man-db refresh their caches by their own triggers on the folders the
# package fills. Prints the path of the package.
#   scripts/package-deb.sh     (KESTRANE_MAINTAINER overrides the Maintainer field)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
version=$(sed -n 's/^project(Kestrane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
maintainer=${KESTRANE_MAINTAINER:-Kestrane maintainers <maintainers@kestrane.invalid>}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root=$stage/root
DESTDIR="$root" cmake --install build --prefix /usr >/dev/null

# As Debian ships them: manual pages compressed, programs stripped.
gzip -9n "$root"/usr/share/man/man1/*.1
programs=()
for f in "$root"/usr/bin/*; do
  if [ "$(head -c 4 "$f")" = $'\177ELF' ]; then
    strip --strip-unneeded --remove-section=.comment --remove-section=.note "$f"
    programs+=("$f")
  fi
done
mkdir -p "$root/usr/share/doc/kestrane"
gzip -9n -c README.md >"$root/usr/share/doc/kestrane/README.md.gz"

# dpkg-shlibdeps reads the package's name from a debian/control.
mkdir -p "$stage/debian"
printf 'Source: kestrane\n\nPackage: kestrane\nArchitecture: any\n' >"$stage/debian/control"
depends=$(cd "$stage" && dpkg-shlibdeps -O "${programs[@]#"$stage/"}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "package-deb: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

mkdir -p "$root/DEBIAN"
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
cat >"$root/DEBIAN/control" <<CONTROL
Package: kestrane
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -s -k --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends
Recommends: shared-mime-info, hicolor-icon-theme
Section: graphics
Priority: optional
Description: small, fast viewer for PVR textures
 Kestrane shows PVR textures (files with a "PVRT" block, optionally behind
 a "GBIX" block) in a window of their own size, the texels the texture
 marks as transparent see-through. It reads twiddled, vector-quantised and
 linear layouts with and without mip chains, in three 16-bit colour
 encodings and as 4-bit and 8-bit palette indices.
 .
 The package holds the viewer kestrane, kestrane-opaque (every texel
 shown opaque), kestrane-convert (the conversion into uncompressed
 bitmaps, for scripts), a desktop entry that opens each texture in a
 private working folder, the MIME type image/x-pvr, an icon, a thumbnailer
 entry, manual pages and bash completion.
CONTROL
out=build/kestrane_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$out" >/dev/null
echo "$out"
