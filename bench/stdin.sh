#!/usr/bin/env bash
# Standard input against a file: a 32 MiB texture through `cat |` and by
# its name (time and peak memory of the converter, the goal being within
# 1.5 x the file's, plus the texture's own bytes), and streams that are no
# texture or picture, which must be refused after their first bytes rather
# than read to the limit: 3 GiB and 1.9 GiB of zeros into kestrane-convert,
# 512 MiB of zeros into kestrane-encode. Nothing that big is written to the
# disk: the zeros come from head -c of /dev/zero.
#   bench/stdin.sh BUILD_DIR WORK_DIR [RUNS]
set -euo pipefail
build=$(cd "$1" && pwd) work=$2 runs=${3:-5}
convert=$build/kestrane-convert encode=$build/kestrane-encode
cd "$work"
# 4096 x 4096 linear 5-6-5 texels (DataFormat 9): 32 MiB behind the header.
{ printf 'PVRT\010\0\0\2\1\11\0\0\0\020\0\020'; head -c 33554432 /dev/urandom; } >tex32.pvr
measure() {  # LABEL COMMAND: the median wall seconds and peak KiB of RUNS runs
  local label=$1; shift
  : >run.times
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%e %M' -a -o run.times sh -c "$*" >/dev/null 2>run.err || true
  done
  sort -n run.times | awk -v label="$label" -v err="$(head -c 100 run.err)" \
    '{ t[NR] = $1; m[NR] = $2 } END { printf "%-30s %6.3f s %8d KiB  %s\n", label, t[int((NR + 1) / 2)], m[int((NR + 1) / 2)], err }'
}
measure "32 MiB texture, file" "'$convert' tex32.pvr f.bmp"
measure "32 MiB texture, cat |" "cat tex32.pvr | '$convert' - p.bmp"
cmp f.bmp p.bmp
measure "3 GiB of zeros, convert -" "head -c 3G /dev/zero | '$convert' - z.bmp"
measure "1.9 GiB of zeros, convert -" "head -c 1945M /dev/zero | '$convert' - z.bmp"
measure "512 MiB of zeros, encode -" "head -c 512M /dev/zero | '$encode' - z.pvr"
rm -f tex32.pvr f.bmp p.bmp run.times run.err z.bmp z.pvr
