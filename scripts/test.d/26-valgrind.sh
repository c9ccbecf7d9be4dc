#!/usr/bin/env bash
# valgrind memcheck of build/kestrane-convert over the generated corpus,
# keyed and opaque: no error, no definite or indirect leak, and no
# uninitialised byte handed to write() (memcheck reports those as errors).
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -x build/kestrane-convert ] || bash scripts/build.sh
bash fuzz/build.sh kestrane-make-seeds >/dev/null
top=$PWD
work=$top/build-valgrind
rm -rf "$work" && mkdir -p "$work/seeds" "$work/keyed" "$work/opaque" "$work/single"
build-fuzz/fuzz/kestrane-make-seeds "$work/seeds" >/dev/null
good=() bad=()
for f in "$work"/seeds/*.pvr; do
  case $(basename "$f") in bad-*) bad+=("$f") ;; *) good+=("$f") ;; esac
done
# glibc picks its string routines by processor: the AVX2 and EVEX ones read
# whole vectors that may pass the end of a buffer within its page, and
# valgrind 3.19 does not replace all of them (wmemcmp among them), so
# whether memcheck reports such a read depends on the processor and on where
# the heap puts each string, which moves with the length of the clone's
# path. Under valgrind alone glibc is told to use its plain SSE2 routines;
# the program's own vector kernels choose for themselves and stay checked.
plain_glibc=glibc.cpu.hwcaps=-AVX2,-AVX512F,-AVX512VL,-AVX512BW,-MOVBE,-SSE4_1,-SSE4_2,-SSSE3
memcheck() {
  GLIBC_TUNABLES=${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}$plain_glibc valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    --show-leak-kinds=definite,indirect --track-origins=yes "$@"
}
expect() {  # expect STATUS LABEL COMMAND...
  local want=$1 label=$2 status=0
  shift 2
  memcheck "$@" 2>"$work/$label.err" || status=$?
  if [ "$status" -ne "$want" ]; then
    cat "$work/$label.err"
    echo "valgrind $label: exit status $status, expected $want" >&2
    exit 1
  fi
}
expect 0 keyed build/kestrane-convert -o "$work/keyed" "${good[@]}"
expect 0 opaque build/kestrane-convert --opaque -o "$work/opaque" "${good[@]}"
expect 1 malformed build/kestrane-convert -o "$work/keyed" "${bad[@]}"
# The default output, out.bmp in the current directory, replacing one.
printf earlier >"$work/single/out.bmp"
(cd "$work/single" && expect 0 single "$top/build/kestrane-convert" "${good[0]}")
[ "$(ls "$work/keyed"/*.bmp | wc -l)" -eq "${#good[@]}" ]
# --thumbnail reads by offsets into the file: one texture of each format
# pair (a mip level, a whole image or bands of rows), and the malformed ones.
thumbs=0
for f in "$work"/seeds/*-8x8-gbix.pvr; do
  expect 0 "thumbnail-$(basename "$f" .pvr)" build/kestrane-convert --thumbnail 4 "$f" "$work/thumbnail.png"
  thumbs=$((thumbs + 1))
done
for f in "${bad[@]}"; do
  expect 1 "thumbnail-$(basename "$f" .pvr)" build/kestrane-convert --thumbnail 4 "$f" "$work/thumbnail.png"
done
echo "valgrind: ${#good[@]} textures keyed and opaque, ${#bad[@]} malformed, $thumbs thumbnails: clean"
