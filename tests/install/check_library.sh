#!/usr/bin/env bash
# Checks an installed libkestrane as a user builds against it: the shared
# library, its name and what it exports, then the C example of
# docs/example built with pkg-config and as a CMake project through
# find_package. Each build must run on the installed libkestrane.so.1 and
# decode a texture made here to the pixels the format's rules give. Run by
# tests/lib/installed_example.sh on a prefix of its own and by the package
# test on /usr.
#   tests/install/check_library.sh PREFIX SOURCE_DIR
set -euo pipefail
prefix=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "installed library: $*" >&2; exit 1; }
pc=$(find "$prefix" -path "*/pkgconfig/kestrane.pc" -print -quit)
[ -n "$pc" ] || fail "no kestrane.pc installed"
lib=$(dirname "$(dirname "$pc")")
so=$lib/libkestrane.so.1
[ -e "$so" ] || fail "no libkestrane.so.1 beside kestrane.pc"
soname=$(readelf -d "$so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libkestrane.so.1 ] || fail "SONAME is '$soname'"
exported=$(nm -D --defined-only "$so" | awk '$2 ~ /^[TDBRW]$/ { print $3 }' | sed 's/@.*//' | sort -u)
others=$(grep -v '^kestrane_' <<<"$exported" || true)
[ -z "$others" ] || fail "exports more than the C interface: $(head -5 <<<"$others")"
for f in probe decode_rgba decode_bitmap encode free strerror version; do
  grep -qx "kestrane_$f" <<<"$exported" || fail "kestrane_$f is not exported"
done
# Each name under the version that brought it: 1.1.0's calls under its own.
versions=$(nm -D --defined-only "$so" | awk '$2 ~ /^[TDBRW]$/ && $3 ~ /^kestrane_/ { print $3 }')
since_1_1=(kestrane_rgba_reason kestrane_count_key_mismatches kestrane_key_counts_init_sized kestrane_match_key
           kestrane_probe_within kestrane_probe_mip_level_within
           kestrane_rgba_header_verdict kestrane_encode_check
           kestrane_pixel_format_name kestrane_data_format_name)
for name in "${since_1_1[@]}"; do
  grep -qx "$name@@KESTRANE_1.1" <<<"$versions" || fail "$name is not under KESTRANE_1.1"
done
stray=$(grep -v -e '@@KESTRANE_1$' $(printf -- "-e ^%s@@KESTRANE_1.1$ " "${since_1_1[@]}") <<<"$versions" || true)
[ -z "$stray" ] || fail "names under no version or the wrong one: $(head -5 <<<"$stray")"

# Linear 5-6-5, 3 x 2: red, green, blue over white, black, grey (0x8410:
# red 16, green 32, blue 16, widened (v << 3) | (v >> 2) and (v << 2) | (v >> 4)).
printf 'PVRT\0\0\0\0\1\11\0\0\3\0\2\0\0\370\340\7\37\0\377\377\0\0\20\204' >"$work/tiny.pvr"
expected=$'3 x 2\nff0000ff\n00ff00ff\n0000ffff\nffffffff\n000000ff\n848284ff'
head -c 27 "$work/tiny.pvr" >"$work/cut.pvr"

check() {  # PROGRAM [ENV...]: the pixels, a refusal, and the library it ran on
  local program=$1; shift
  out=$(env "$@" "$program" "$work/tiny.pvr") || fail "$program failed on a valid texture"
  [ "$out" = "$expected" ] || fail "$program printed: $out"
  status=0
  err=$(env "$@" "$program" "$work/cut.pvr" 2>&1) || status=$?
  [ "$status" = 1 ] || fail "$program on a cut texture ended with $status"
  grep -q 'data ends before the texture does' <<<"$err" || fail "$program on a cut texture: $err"
  # /lib may be /usr/lib by another name: compare the files, not the names.
  loaded=$(env "$@" ldd "$program" | sed -n 's/.*libkestrane\.so\.1 => \([^ ]*\).*/\1/p')
  [ -n "$loaded" ] && [ "$(readlink -f "$loaded")" = "$(readlink -f "$so")" ] ||
    fail "$program does not load the installed copy (it loads '${loaded}')"
}

# A texture of 2 MiB, read whole: linear 5-6-5, 1024 x 1024, white but
# for its last texel, black. Then a user's faults: no argument, no file.
{ printf 'PVRT\10\0\040\0\1\11\0\0\0\4\0\4'
  head -c $((2 * 1024 * 1024 - 2)) /dev/zero | tr '\0' '\377'; printf '\0\0'; } >"$work/large.pvr"
check_large() {  # PROGRAM [ENV...]
  local program=$1; shift
  env "$@" "$program" "$work/large.pvr" >"$work/large.txt" || fail "$program failed on a 2 MiB texture"
  [ "$(head -n 1 "$work/large.txt")" = "1024 x 1024" ] && [ "$(wc -l <"$work/large.txt")" = 1048577 ] &&
    [ "$(tail -n 1 "$work/large.txt")" = 000000ff ] &&
    [ "$(sed '1d;$d' "$work/large.txt" | sort -u)" = ffffffff ] || fail "$program misread a 2 MiB texture"
  status=0
  err=$(env "$@" "$program" 2>&1) || status=$?
  [ "$status" = 2 ] && grep -q '^usage: .* TEXTURE\.pvr$' <<<"$err" || fail "$program without a file: $status, $err"
  status=0
  err=$(env "$@" "$program" "$work/none.pvr" 2>&1) || status=$?
  [ "$status" = 2 ] && [ "$err" = "$work/none.pvr: cannot be opened: No such file or directory" ] ||
    fail "$program on a missing file: $status, $err"
}

export PKG_CONFIG_PATH=$(dirname "$pc")
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -pedantic -Werror "$source/docs/example/decode_rgba.c" \
  $(pkg-config --cflags --libs kestrane) -o "$work/by-pkg-config"
check "$work/by-pkg-config" LD_LIBRARY_PATH="$lib"
check_large "$work/by-pkg-config" LD_LIBRARY_PATH="$lib"
unset PKG_CONFIG_PATH

cmake -S "$source/docs/example" -B "$work/by-cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -pedantic -Werror" >/dev/null
cmake --build "$work/by-cmake" >/dev/null
check "$work/by-cmake/decode_rgba"
check_large "$work/by-cmake/decode_rgba"
echo "installed library: pkg-config and CMake builds of the example pass"
