#!/usr/bin/env bash
# Peak memory of each libkestrane call on the worst inputs that can be made
# for it (bench/library_memory.c): what the call adds to a process holding
# its input, against 64 MiB + 2 x the RGBA of the picture in flight. Headers
# of 16 bytes that state the largest sides of layouts that decode nothing,
# the largest linear textures and pictures (64 Mi pixels), the vector
# quantisers' largest pictures at the most effort with mip levels, and the
# index formats with dithering. Exit status 1 when a call misses.
#   bench/library_memory.sh BUILD_DIR
set -euo pipefail
driver=$1/bench/kestrane-bench-library-memory
status=0
while read -r args; do
  [ -n "$args" ] || continue
  # shellcheck disable=SC2086
  line=$("$driver" $args)
  printf '%-34s %s\n' "$args" "$line"
  [[ $line != *MISSES* ]] || status=1
done <<'CASES'
probe 1 9 65535 65535
rgba 1 10 8192 8192
rgba-refuse 1 10 8192 8192
rgba 6 9 8192 8192
rgba-refuse 6 9 8192 8192
rgba 1 9 65535 1024
rgba 1 9 65535 1025
rgba 6 1 1024 1024
rgba 3 1 1024 1024
rgba 1 3 2048 2048
rgba 1 2 1024 1024 1
bitmap 1 10 65535 1024
bitmap 5 10 65535 8191
bitmap 1 2 1024 1024 1
write 1 10 65535 1024
write 5 10 65535 8191
write 1 4 2048 2048
encode 3 1 65535 1024 1 0 0
encode 3 3 65534 1024 1 0 0
encode 0 1 1024 1024 2 1 0
encode 0 6 1024 1024 2 1 1
encode 0 5 1024 1024 2 1 0
encode 1 1 2048 2048 2 1 0
encode 2 2 2048 2048 2 1 0
CASES
exit $status
