#!/usr/bin/env bash
# Builds everything the packages hold with Debian's hardening flags
# (dpkg-buildflags, all of them) in build-deb/ and packs it as Debian splits
# a project: the programs (kestrane), the shared library (libkestrane1),
# what a build against it needs (libkestrane-dev), the GIMP plug-in
# (gimp-plugin-kestrane), the gdk-pixbuf loader (kestrane-pixbuf-loader) and
# the Python module (python3-kestrane), each from its install component, into build/NAME_VERSION_ARCH.deb. The dependencies come from
# the libraries each package's ELF files link (dpkg-shlibdeps, which finds
# libkestrane1's own symbols file among the packages built here); what the
# programs hold compiled in from another package is found in the programs
# themselves and named in Built-Using and in the copyright file
# (packaging/deb/). No maintainer scripts: ldconfig runs by its trigger, and
# Debian's shared-mime-info, desktop-file-utils, the icon cache and man-db
# refresh their caches by their own triggers on the folders the packages
# fill. Prints the path of each package, one a line.
#   scripts/package-deb.sh     (KESTRANE_MAINTAINER overrides the Maintainer field)
set -euo pipefail
cd "$(dirname "$0")/.."
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
KESTRANE_DEB_CXXFLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" KESTRANE_DEB_CFLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" \
  KESTRANE_DEB_LDFLAGS="$(flags LDFLAGS)" cmake --preset deb >/dev/null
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
# dpkg-shlibdeps and dpkg-gensymbols take the packages from debian/control
# and look for each one's files in debian/NAME.
mkdir -p "$stage/debian"
printf 'Source: kestrane\n' >"$stage/debian/control"
cp packaging/deb/changelog "$stage/debian/changelog"

# install_components PACKAGE COMPONENT...: its files as installed under /usr.
install_components() {
  local package=$1 component; shift
  printf '\nPackage: %s\nArchitecture: any\n' "$package" >>"$stage/debian/control"
  for component in "$@"; do
    DESTDIR="$stage/debian/$package" cmake --install build-deb --component "$component" >/dev/null
  done
}

# As Debian ships them: manual pages compressed, ELF files stripped. Sets
# elf (the package's ELF files) and built_in (stb, when one holds it).
strip_package() {
  local root=$1 f
  elf=() built_in=
  if [ -d "$root/usr/share/man" ]; then find "$root/usr/share/man" -name '*.[0-9]' -exec gzip -9n {} +; fi
  while IFS= read -r -d '' f; do
    [ "$(head -c 4 "$f" | od -An -tx1 | tr -d " ")" = 7f454c46 ] || continue
    # stb is compiled in where its functions are in the symbol table.
    if nm -C "$f" 2>/dev/null | grep ' stbi' >/dev/null; then built_in=stb; fi
    strip --strip-unneeded --remove-section=.comment --remove-section=.note "$f"
    elf+=("$f")
  done < <(find "$root" -type f -print0)
}

copyright() {
  cat packaging/deb/copyright
  printf '\nLicense: Expat\n'
  sed -n '/^Permission/,$p' LICENSE | sed 's/^$/./; s/^/ /'
  [ -z "$1" ] || cat packaging/deb/copyright-stb
}

# pack PACKAGE SECTION DEPENDS FIELDS DESCRIPTION: the control file and the
# .deb. DEPENDS (may be empty) comes before what the package's ELF files
# link; FIELDS are further control lines, each ending in a newline.
pack() {
  local package=$1 section=$2 depends=$3 fields=$4 description=$5 root=$stage/debian/$1
  strip_package "$root"
  local doc=$root/usr/share/doc/$package
  mkdir -p "$doc"
  gzip -9n -c packaging/deb/changelog >"$doc/changelog.gz"
  copyright "$built_in" >"$doc/copyright"
  [ "$package" != kestrane ] || gzip -9n -c README.md >"$doc/README.md.gz"
  if [ -f "packaging/deb/lintian/$package" ]; then
    install -D -m 644 "packaging/deb/lintian/$package" "$root/usr/share/lintian/overrides/$package"
  fi
  if [ -n "$built_in" ]; then
    fields+="Built-Using: $(dpkg-query -W -f='${source:Package} (= ${source:Version})' libstb-dev)"$'\n'
  fi
  # dpkg-shlibdeps finds a package's root by its DEBIAN folder.
  mkdir -p "$root/DEBIAN"
  if [ ${#elf[@]} -gt 0 ]; then
    local linked
    linked=$(cd "$stage" && dpkg-shlibdeps -O "${elf[@]#"$stage/"}" |
      sed -n 's/^shlibs:Depends=//p')
    [ -n "$linked" ] || { echo "package-deb: dpkg-shlibdeps found no dependencies of $package" >&2; exit 1; }
    depends=${depends:+$depends, }$linked
  fi
  (cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
  {
    printf 'Package: %s\nVersion: %s\nArchitecture: %s\nMaintainer: %s\n' "$package" "$version" "$arch" "$maintainer"
    printf 'Installed-Size: %s\n' "$(du -s -k --exclude=DEBIAN "$root" | cut -f1)"
    [ -z "$depends" ] || printf 'Depends: %s\n' "$depends"
    printf '%s' "$fields"
    printf 'Section: %s\nPriority: optional\nDescription: %s\n' "$section" "$description"
  } >"$root/DEBIAN/control"
  local out=build/${package}_${version}_${arch}.deb
  dpkg-deb --root-owner-group -Zxz --build "$root" "$out" >/dev/null
  echo "$out"
}

# The library comes first: the packages after it depend on it through the
# symbols file it leaves in debian/libkestrane1/DEBIAN.
install_components libkestrane1 library
install_components libkestrane-dev development
install_components kestrane programs
install_components gimp-plugin-kestrane gimp
install_components kestrane-pixbuf-loader gdkpixbuf
install_components python3-kestrane python

library_package() {
  local root=$stage/debian/libkestrane1
  strip_package "$root"
  mkdir -p "$root/DEBIAN"
  (cd "$stage" && dpkg-gensymbols -plibkestrane1 -v"$version" -Pdebian/libkestrane1 \
    -Odebian/libkestrane1/DEBIAN/symbols -q) ||
    { echo "package-deb: dpkg-gensymbols failed" >&2; exit 1; }
  # A symbol needs no later library than the release that brought it, which
  # its version node names (KESTRANE_1 is 1.0.0, KESTRANE_1.1 is 1.1.0):
  # programs that call only older symbols keep their older dependency.
  sed -i -e 's/^\( [^ ]*@KESTRANE_\([0-9]*\)\) .*/\1 \2.0.0/' \
    -e 's/^\( [^ ]*@KESTRANE_\([0-9]*\)\.\([0-9]*\)\) .*/\1 \2.\3.0/' "$root/DEBIAN/symbols"
  # ...but for the older symbols whose records or answers grew: a caller of
  # 1.1.0's rgba options (the flag) needs a library that reads them.
  sed -i -e 's/^\( kestrane_\(decode_rgba\|rgba_options_init_sized\)@KESTRANE_1\) .*/\1 1.1.0/' \
    "$root/DEBIAN/symbols"
  # Packages built against it take their minimum version from the -dev one.
  sed -i '1a * Build-Depends-Package: libkestrane-dev' "$root/DEBIAN/symbols"
  printf 'libkestrane 1 libkestrane1 (>= %s)\n' "$version" >"$root/DEBIAN/shlibs"
  printf 'activate-noawait ldconfig\n' >"$root/DEBIAN/triggers"
}
library_package

pack libkestrane1 libs '' $'Multi-Arch: same\n' "library for reading and writing PVR textures
 libkestrane decodes PVR textures (files with a \"PVRT\" block, optionally
 behind a \"GBIX\" block) into RGBA pixels or the viewer's bitmap, tells
 what a texture holds, and encodes RGBA pictures back into textures, in
 every layout and pixel encoding Kestrane reads. Every size taken from a
 file is bounded before it is used, and the caller may supply the
 allocator.
 .
 This package holds the shared library."
pack libkestrane-dev libdevel "libkestrane1 (= $version)" $'Multi-Arch: same\n' "library for reading and writing PVR textures (development files)
 libkestrane decodes PVR textures into RGBA pixels and encodes RGBA
 pictures back into textures, behind a C interface.
 .
 This package holds the header, the link library, kestrane.pc for
 pkg-config and the CMake package Kestrane (find_package(Kestrane))."
pack kestrane graphics '' $'Recommends: shared-mime-info, hicolor-icon-theme\n' "small, fast viewer and converter for PVR textures
 Kestrane shows PVR textures (files with a \"PVRT\" block, optionally behind
 a \"GBIX\" block) in a window of their own size, the texels the texture
 marks as transparent see-through. It reads twiddled, vector-quantised and
 linear layouts with and without mip chains and rectangular twiddled
 ones, in three 16-bit colour encodings, YUV 4:2:2 and as 4-bit and 8-bit
 palette indices, with palettes in PVPL, JASC and GIMP files.
 .
 The package holds the viewer kestrane, kestrane-opaque (every texel
 shown opaque), kestrane-convert (the conversion into uncompressed
 bitmaps or PNG, thumbnails, and the search for textures inside other
 files, for scripts), kestrane-encode (PNG and TGA pictures and bitmaps
 back into textures, in any layout the viewer reads), kestrane-info (what
 a texture holds, as a table or JSON), a desktop entry that opens each
 texture in a private working folder, the MIME type image/x-pvr, an icon,
 a thumbnailer entry, manual pages and bash completion."
pack gimp-plugin-kestrane graphics "gimp (>= 2.10)" '' "GIMP plug-in for opening and exporting PVR textures
 Opens PVR textures in GIMP 2.10 (File > Open, with the palette beside an
 index texture, and a choice of the mip level to open) and exports images
 as textures (File > Export As .pvr) in every layout and pixel encoding
 libkestrane writes, starting from the settings of the texture the image
 was opened from. Both also run from scripts (file-pvr-load and
 file-pvr-export)."
pack kestrane-pixbuf-loader graphics "shared-mime-info" $'Multi-Arch: same\n' "gdk-pixbuf loader for PVR textures
 With it, every program that loads pictures through gdk-pixbuf opens PVR
 textures (image/x-pvr): GTK image viewers, file managers' thumbnails
 through gdk-pixbuf-thumbnailer, and GTK's file chooser preview. Every
 layout libkestrane decodes loads with its alpha, also incrementally. A
 loader sees only the bytes, not the file's name, so an index texture
 loads in grey levels there."
pack python3-kestrane python "python3, libkestrane1 (= $version)" $'Suggests: python3-pil, python3-numpy, python3-dask\n' "Python module for reading and writing PVR textures
 The module kestrane offers probe (a texture's facts as a dict), decode
 (RGBA, zero-copy through the buffer protocol, so a NumPy array without a
 copy) and encode (kestrane-encode's options as keyword arguments) over
 libkestrane; kestrane.pillow lets Pillow open and save textures."
