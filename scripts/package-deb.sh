#!/usr/bin/env bash
# Builds the native programs with Debian's hardening flags (dpkg-buildflags,
# all of them) in build-deb/ and packs them, with everything the install
# puts beside them, into build/kestrane_VERSION_ARCH.deb. The dependencies
# come from the libraries the programs link (dpkg-shlibdeps); what they hold
# compiled in from another package is found in the programs themselves and
# named in Built-Using and in the copyright file (packaging/deb/). No
# maintainer scripts: Debian's shared-mime-info, desktop-file-utils, the
# icon cache and man-db refresh their caches by their own triggers on the
# folders the package fills. Prints the path of the package.
#   scripts/package-deb.sh     (KESTRANE_MAINTAINER overrides the Maintainer field)
set -euo pipefail
cd "$(dirname "$0")/.."
# The package holds the programs and their data; libkestrane, which they
# link statically, is not installed (the preset sets KESTRANE_INSTALL_LIBRARY
# off).
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
KESTRANE_DEB_CXXFLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" KESTRANE_DEB_LDFLAGS="$(flags LDFLAGS)" \
  cmake --preset deb >/dev/null
. build-deb/kestrane-project.env
version=$KESTRANE_VERSION
arch=$(dpkg --print-architecture)
maintainer=${KESTRANE_MAINTAINER:-Kestrane maintainers <maintainers@kestrane.invalid>}
logged=$(dpkg-parsechangelog -l packaging/deb/changelog -S Version)
[ "$logged" = "$version" ] ||
  { echo "package-deb: packaging/deb/changelog ends at $logged, the project is at $version" >&2; exit 1; }

cmake --build build-deb -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >/dev/null
mkdir -p build
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root=$stage/root
DESTDIR="$root" cmake --install build-deb --prefix /usr >/dev/null

# As Debian ships them: manual pages compressed, programs stripped.
gzip -9n "$root"/usr/share/man/man1/*.1
programs=() built_in=
for f in "$root"/usr/bin/*; do
  if [ "$(head -c 4 "$f")" = $'\177ELF' ]; then
    # stb is compiled in where its functions are in the symbol table.
    if nm -C "$f" | grep ' stbi' >/dev/null; then built_in=stb; fi
    strip --strip-unneeded --remove-section=.comment --remove-section=.note "$f"
    programs+=("$f")
  fi
done
doc=$root/usr/share/doc/kestrane
mkdir -p "$doc"
gzip -9n -c README.md >"$doc/README.md.gz"
gzip -9n -c packaging/deb/changelog >"$doc/changelog.gz"
{
  cat packaging/deb/copyright
  printf '\nLicense: Expat\n'
  sed -n '/^Permission/,$p' LICENSE | sed 's/^$/./; s/^/ /'
  [ -z "$built_in" ] || cat packaging/deb/copyright-stb
} >"$doc/copyright"
built_using=
if [ -n "$built_in" ]; then
  built_using="Built-Using: $(dpkg-query -W -f='${source:Package} (= ${source:Version})' libstb-dev)"
fi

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
${built_using:+$built_using
}Section: graphics
Priority: optional
Description: small, fast viewer and converter for PVR textures
 Kestrane shows PVR textures (files with a "PVRT" block, optionally behind
 a "GBIX" block) in a window of their own size, the texels the texture
 marks as transparent see-through. It reads twiddled, vector-quantised and
 linear layouts with and without mip chains, in three 16-bit colour
 encodings and as 4-bit and 8-bit palette indices, with palettes in PVPL,
 JASC and GIMP files.
 .
 The package holds the viewer kestrane, kestrane-opaque (every texel
 shown opaque), kestrane-convert (the conversion into uncompressed
 bitmaps or PNG, thumbnails, and the search for textures inside other
 files, for scripts), kestrane-encode (PNG pictures and bitmaps back into
 textures, in any layout the viewer reads), kestrane-info (what a texture
 holds, as a table or JSON), a desktop entry that opens
 each texture in a private working folder, the MIME type image/x-pvr, an
 icon, a thumbnailer entry, manual pages and bash completion.
CONTROL
out=build/kestrane_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$out" >/dev/null
echo "$out"
