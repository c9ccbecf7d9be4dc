#!/usr/bin/env bash
# Runs one fuzz target from build-fuzz/ for SECONDS (default 60), starting
# from the generated seeds and growing build-fuzz/corpus/TARGET. Any crash,
# sanitizer report, leak, timeout or out-of-memory fails the run; the input
# that caused it is left in build-fuzz/artifacts/.
#   fuzz/run.sh TARGET [SECONDS] [extra libFuzzer flags...]
set -euo pipefail
cd "$(dirname "$0")/.."
target=$1
seconds=${2:-60}
shift $(( $# >= 2 ? 2 : 1 ))
seeds=build-fuzz/seeds/$target
rm -rf "$seeds" && mkdir -p "$seeds" build-fuzz/corpus/"$target" build-fuzz/artifacts
dict=fuzz/pvr.dict
if [ "$target" = palette_fuzzer ]; then
  dict=fuzz/palette.dict
  build-fuzz/fuzz/kestrane-make-format-seeds palettes "$seeds" >/dev/null
elif [ "$target" = tga ]; then
  dict=fuzz/tga.dict
  build-fuzz/fuzz/kestrane-make-format-seeds tgas "$seeds" >/dev/null
else
  build-fuzz/fuzz/kestrane-make-seeds "$seeds" >/dev/null
fi
image=false
case "$target" in image_fuzzer | image_stb_fuzzer) image=true ;; esac
if [ "$target" = bitmap_fuzzer ] || $image; then
  # The readers' seeds are the bitmaps the converter writes from the
  # texture seeds, keyed and opaque, at every depth; the image reader's
  # also the PNG files the project writes.
  dict=fuzz/bmp.dict
  if $image; then
    dict=fuzz/png.dict
    build-fuzz/fuzz/kestrane-make-format-seeds images "$seeds" >/dev/null
  fi
  for texture in "$seeds"/*.pvr; do
    build-fuzz/kestrane-convert "$texture" "${texture%.pvr}.bmp" 2>/dev/null || true
    build-fuzz/kestrane-convert --opaque "$texture" "${texture%.pvr}-opaque.bmp" 2>/dev/null || true
    rm -f "$texture"
  done
fi
build-fuzz/fuzz/"$target" -max_total_time="$seconds" -dict="$dict" -max_len=16384 \
  -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 \
  -artifact_prefix=build-fuzz/artifacts/ "$@" build-fuzz/corpus/"$target" "$seeds"
