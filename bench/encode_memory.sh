#!/usr/bin/env bash
# Peak memory of kestrane-encode on crafted PNG and TGA files
# (bench/hostile_pictures.py: a CgBI deflate bomb, a huge IHDR over a few
# bytes, 320 MiB of image data past a 1 x 1 picture, 16-bit interlaced, the
# largest 16-bit picture, the largest file a picture may take, chunks to
# skip, a noise picture for the vector quantiser, and TGA run-length packets
# that unpack to the largest picture, or state it over a few bytes), against the bound 3 x the stated picture's RGBA
# size + 64 MiB. Each line: the peak (maximum resident set, GNU time), the
# bound, the exit status and the first line the program printed.
#   bench/encode_memory.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$(cd "$1" && pwd) work=$2
mkdir -p "$work"
status=0
while read -r name width height layout; do
  rm -f "$work/out.pvr"
  picture=$(ls "$work/$name".*)
  /usr/bin/time -f '%M %x' -o "$work/time" "$build/kestrane-encode" --layout "$layout" \
    "$picture" "$work/out.pvr" >/dev/null 2>"$work/message" || true
  read -r peak exit < <(tail -n 1 "$work/time")  # after "Command exited with ..."
  bound=$(( (3 * width * height * 4 + (64 << 20)) / 1024 ))
  verdict=ok
  [ "$peak" -le "$bound" ] || { verdict=MISSES; status=1; }
  printf '%-17s %9d KiB  bound %9d KiB  exit %d  %-6s %s\n' "$name" "$peak" "$bound" "$exit" \
    "$verdict" "$(head -n 1 "$work/message" | sed 's/^kestrane-encode: [^:]*: //')"
  rm -f "$picture"
done < <(/usr/bin/python3 "$(dirname "$0")/hostile_pictures.py" "$work")
exit $status
