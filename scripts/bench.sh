#!/usr/bin/env bash
# Builds the benchmarks into build-bench/ and runs them: every decoder path
# beside memcpy of its output, the file-to-file conversion beside the raw
# I/O floor, as ratios from one run; the peak memory of kestrane-convert on
# each benchmark texture against its budget, and of kestrane-encode on
# crafted PNG files against 3 x RGBA + 64 MiB; the viewer's time to first
# picture beside feh under Xvfb; the encoder's time and PSNR at each effort;
# and one batch conversion by the native and the 32-bit Windows
# kestrane-convert under Wine (bench/wine_batch.sh). Not part of
# scripts/test.sh.
#   scripts/bench.sh [extra Google Benchmark flags]
#   scripts/bench.sh first-picture [--runs N]    # only the time to first picture
#   scripts/bench.sh encode [Google Benchmark flags]  # only the encoder
#   scripts/bench.sh wine-batch [COUNT]          # only the batch under Wine (400 textures)
#   scripts/bench.sh batch [COUNT] [SIZE_MIB] [ROUNDS]  # only -j, xargs and --scan, as ratios (bench/batch.sh)
#   scripts/bench.sh palette [COUNT] [PALETTE_MIB] [RUNS]  # only one large palette for a run (bench/palette.sh)
#   scripts/bench.sh png [BEFORE_CONVERT]        # only PNG output: against ImageMagick, thumbnails, and on
#                                                # real pictures against an earlier kestrane-convert and vips
#   scripts/bench.sh thumbnail-bounds            # only --thumbnail's memory and time on crafted files
#   scripts/bench.sh thumbnail-goals [RUNS]      # only --thumbnail of 2048 x 2048 textures: 16 MiB, 0.5 x gdk-pixbuf-thumbnailer
#   scripts/bench.sh encode-memory               # only kestrane-encode's peak on crafted PNG
#   scripts/bench.sh library-memory              # only each libkestrane call's peak on its worst inputs
#   scripts/bench.sh gimp-memory                 # only GIMP's peak opening a 16-byte 8192 x 8192 header
#   scripts/bench.sh loaders [RUNS]              # only the gdk-pixbuf loader and Python decode against PNG
#   scripts/bench.sh loader-bounds [LOADER.so LIBDIR]  # only the thumbnailer's peak over the loader on crafted files
#   scripts/bench.sh python-peaks [MODULE_DIR]   # only the Python module's peak memory on crafted files
#   scripts/bench.sh process [RUNS] [EARLIER_CONVERT]  # only whole-process bitmaps beside the I/O floor
#   scripts/bench.sh program-bounds [BIN_DIR]     # only the three tools' peaks on hostile files against 64 MiB + 2 x RGBA
# Exit status 1 when a target is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset bench >/dev/null
cmake --build build-bench -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target kestrane-benchmarks
first_picture() {
  /usr/bin/python3 bench/first_picture.py build-bench build-bench/bench/kestrane-bench-picture "$@"
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One run of each effort per picture: the slowest take seconds, and the
# goals compare efforts of the same run.
encode() {
  build-bench/bench/kestrane-bench-encode --benchmark_out="$work/encode.json" \
    --benchmark_out_format=json "$@" >/dev/null
  /usr/bin/python3 bench/encode_goals.py "$work/encode.json"
}
wine_batch() {
  bash scripts/build-win32.sh >/dev/null
  bash bench/wine_batch.sh build-bench/bench/kestrane-bench-batch build-bench/kestrane-convert \
    build-win32/kestrane-convert.exe "$work/wine-batch" "$@"
}
# Our PNG against bitmap + ImageMagick, on the drawn samples and on the
# large benchmark textures; then whole-process thumbnails of the largest
# crafted textures against gdk-pixbuf-thumbnailer.
png() {
  local big=$work/png-big
  mkdir -p "$big" "$work/png-samples" "$work/png-large"
  build-bench/bench/kestrane-bench-textures "$big"
  local s=0
  echo "-- the samples (examples/)"
  bash bench/png_vs_imagemagick.sh build-bench/kestrane-convert examples "$work/png-samples" || s=1
  echo "-- the benchmark textures (1024 and 2048 on a side, random texels)"
  bash bench/png_vs_imagemagick.sh build-bench/kestrane-convert "$big" "$work/png-large" || s=1
  echo "-- real pictures: time and size against ${1:-no earlier build}, level 12 against vips"
  bash bench/png_real.sh build-bench/kestrane-convert build-bench/kestrane-encode "${1:--}" "$work/png-real" || s=1
  echo "-- --thumbnail 256 of the largest textures, whole process, beside gdk-pixbuf-thumbnailer"
  thumbnail_goals || s=1
  return $s
}
# 16 MiB peak and half gdk-pixbuf-thumbnailer's time on the PNG of the same picture.
thumbnail_goals() {
  mkdir -p "$work/thumbnail-goals"
  build-bench/bench/kestrane-bench-thumbnail-cases "$work/thumbnail-goals"
  /usr/bin/python3 bench/thumbnail_goals.py build-bench/kestrane-convert "$work/thumbnail-goals" "$@"
}
thumbnail_bounds() {
  bash bench/thumbnail_bounds.sh build-bench/kestrane-convert build-bench/bench/kestrane-bench-thumbnail-cases \
    "$work/thumbnail-bounds"
}
batch() { bash bench/batch.sh build-bench/kestrane-convert build-bench/bench/kestrane-bench-cpu-floor "$work/batch" "$@"; }
palette() { bash bench/palette.sh build-bench/kestrane-convert "$work/palette" "$@"; }
encode_memory() { bash bench/encode_memory.sh build-bench "$work/encode-memory"; }
library_memory() { bash bench/library_memory.sh build-bench; }
gimp_memory() { bash bench/gimp_memory.sh build-bench/gimp/file-kestrane "$work/gimp-memory"; }
loaders() { /usr/bin/python3 bench/loaders.py build-bench "$work/loaders" "$@"; }
loader_bounds() { /usr/bin/python3 bench/loader_bounds.py build-bench "$work/loader-bounds" "$@"; }
# The worst files for kestrane-convert, -encode and -info against 64 MiB +
# 2 x the RGBA of each picture in flight; BIN_DIR: another build's programs.
program_bounds() { /usr/bin/python3 bench/program_bounds.py "${1:-build-bench}" "$work/program-bounds"; }
python_peaks() {
  /usr/bin/python3 bench/python_peaks.py build-bench/lib/libkestrane.so.1 "${1:-python}" "$work/python-peaks"
}
# kestrane-convert TEXTURE out.bmp as a whole process, each layout at 1024
# and 2048, beside the C floor that reads and writes as much and decodes
# nothing; optionally an earlier build in the same turns.
process() {
  mkdir -p "$work/process"
  build-bench/bench/kestrane-bench-textures "$work/process" process
  /usr/bin/python3 bench/process.py build-bench/kestrane-convert build-bench/bench/kestrane-bench-io-floor \
    "$work/process" "$@"
}
case "${1:-}" in
batch) shift; batch "$@"; exit ;;
palette) shift; palette "$@"; exit ;;
png) shift; png "$@"; exit ;;
thumbnail-bounds) thumbnail_bounds; exit ;;
thumbnail-goals) shift; thumbnail_goals "$@"; exit ;;
encode-memory) encode_memory; exit ;;
library-memory) library_memory; exit ;;
gimp-memory) gimp_memory; exit ;;
loaders) shift; loaders "$@"; exit ;;
loader-bounds) shift; loader_bounds "$@"; exit ;;
program-bounds) shift; program_bounds "$@"; exit ;;
python-peaks) shift; python_peaks "$@"; exit ;;
process) shift; process "$@"; exit ;;
first-picture) shift; first_picture "$@"; exit ;;
encode) shift; encode "$@"; exit ;;
wine-batch) shift; wine_batch "$@"; exit ;;
esac
status=0
echo "== speed ($(nproc) cores)"
# Repetitions interleaved at random, medians compared: the ratios then
# hold on a busy machine.
build-bench/bench/kestrane-bench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.2 --benchmark_out="$work/run.json" --benchmark_out_format=json \
  --benchmark_report_aggregates_only=true "$@" >/dev/null
/usr/bin/python3 bench/ratios.py "$work/run.json" || status=1
echo "== whole-process bitmap conversion beside the I/O floor"
process || status=1
echo "== peak memory"
bash bench/peak_memory.sh build-bench "$work" || status=1
echo "== peak memory of kestrane-encode on crafted PNG"
encode_memory || status=1
echo "== peak memory of each libkestrane call (64 MiB + 2 x RGBA)"
library_memory || status=1
echo "== thumbnails of a 2048x2048 image"
build-bench/bench/kestrane-bench-thumbnail --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  | grep median || status=1
echo "== one thumbnail of crafted files (64 MiB, 1 s)"
thumbnail_bounds || status=1
echo "== time to first picture"
first_picture || status=1
echo "== encoder efforts (1024 x 1024, one core)"
encode || status=1
echo "== PNG output against bitmap + ImageMagick, and thumbnails"
png || status=1
echo "== the gdk-pixbuf loader and Python decode against PNG of the same picture"
loaders || status=1
echo "== gdk-pixbuf-thumbnailer over the loader on crafted files (64 MiB + 2 x RGBA)"
loader_bounds || status=1
echo "== kestrane-convert, -encode and -info on hostile files (64 MiB + 2 x RGBA)"
program_bounds || status=1
echo "== the Python module's and Pillow's peak memory on crafted files"
python_peaks || status=1
echo "== batch conversion, native and Windows under Wine"
wine_batch || status=1
exit $status
