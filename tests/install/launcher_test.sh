#!/usr/bin/env bash
# Where kestrane-desktop makes the viewer's private folder, and that the
# folder and its out.bmp are gone afterwards, whatever the environment names.
# The launcher runs the `kestrane` beside it: here a stand-in that records
# the folder it was started in and writes out.bmp there, as the viewer does.
#   tests/install/launcher_test.sh LAUNCHER relative   XDG values that are relative
#   tests/install/launcher_test.sh LAUNCHER full       places without a free inode
#   tests/install/launcher_test.sh LAUNCHER viewers    which viewer each option starts
# The second makes full file systems in a mount namespace of its own
# (unshare), and exits 77 (skipped) where none can be made.
set -euo pipefail
launcher=$1 mode=$2
fail() { echo "launcher test: $*" >&2; exit 1; }

if [ "$mode" = full ] && [ -z "${KESTRANE_IN_NAMESPACE-}" ]; then
  unshare -rm true 2>/dev/null || { echo "no mount namespace here: skipped"; exit 77; }
  KESTRANE_IN_NAMESPACE=1 exec unshare -rm bash "$0" "$@"
fi

work=$(mktemp -d)
trap 'umount "$work"/full-* 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/home" "$work/tmp" "$work/runtime" "$work/cwd"
cp "$launcher" "$work/bin/kestrane-desktop"
for viewer in kestrane kestrane-opaque; do
  cat >"$work/bin/$viewer" <<VIEWER
#!/bin/sh
pwd >"\$KESTRANE_TEST_LOG"
stat -c %a . >>"\$KESTRANE_TEST_LOG"
echo $viewer "\$@" >>"\$KESTRANE_TEST_LOG"
printf BM >out.bmp
exit 3
VIEWER
  chmod +x "$work/bin/$viewer"
done
chmod +x "$work/bin/kestrane-desktop"
printf 'PVRT' >"$work/cwd/t.pvr"
full_folder() {  # a folder on a file system with no inode left
  mkdir -p "$work/full-$1"
  mount -t tmpfs -o nr_inodes=1,size=64k tmpfs "$work/full-$1"
  ! mkdir "$work/full-$1/probe" 2>/dev/null || fail "the tmpfs of $1 is not full"
}

# check NAME EXPECTED-PARENT VAR=VALUE...: runs the launcher from cwd/ with
# exactly those variables (and PATH) and checks where the viewer ran.
check() {
  local name=$1 parent=$2 status=0
  shift 2
  (cd "$work/cwd" && env -i PATH="$PATH" KESTRANE_TEST_LOG="$work/log" "$@" \
    "$work/bin/kestrane-desktop" t.pvr) 2>"$work/err" || status=$?
  [ "$status" = 3 ] || fail "$name: exit status $status, not the viewer's 3: $(cat "$work/err")"
  local folder mode
  folder=$(sed -n 1p "$work/log") mode=$(sed -n 2p "$work/log")
  [ "$(dirname "$folder")" = "$parent" ] || fail "$name: the viewer ran in $folder, not in $parent"
  [ "$mode" = 700 ] || fail "$name: the folder had mode $mode"
  [ ! -e "$folder" ] || fail "$name: $folder is left behind"
  [ "$(ls -A "$work/cwd")" = t.pvr ] || fail "$name: the working folder now holds $(ls -A "$work/cwd")"
  left=$(find "$work" -path "$work/full-*" -prune -o -name out.bmp -print)
  [ -z "$left" ] || fail "$name: left $left"
  rm -f "$work/log"
}

# viewer_for ARGS... EXPECTED: the viewer and arguments the launcher ran.
viewer_for() {
  local expected=${*: -1} status=0
  (cd "$work/cwd" && env -i PATH="$PATH" KESTRANE_TEST_LOG="$work/log" XDG_RUNTIME_DIR="$work/runtime" \
    "$work/bin/kestrane-desktop" "${@:1:$#-1}") 2>"$work/err" || status=$?
  [ "$status" = 3 ] || fail "${*:1:$#-1}: exit status $status: $(cat "$work/err")"
  [ "$(sed -n 3p "$work/log")" = "$expected" ] || fail "${*:1:$#-1}: ran '$(sed -n 3p "$work/log")', not '$expected'"
  rm -f "$work/log"
}

if [ "$mode" = viewers ]; then
  viewer_for t.pvr "kestrane $work/cwd/t.pvr"
  viewer_for --opaque t.pvr "kestrane-opaque $work/cwd/t.pvr"
  viewer_for --opaque -- t.pvr "kestrane-opaque $work/cwd/t.pvr"
  viewer_for -- t.pvr "kestrane $work/cwd/t.pvr"
  viewer_for --opaque "kestrane-opaque"
  echo "launcher test passed: --opaque starts kestrane-opaque"
elif [ "$mode" = relative ]; then
  check "an absolute runtime folder" "$work/runtime" XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home"
  check "a relative runtime folder" "$work/home/.cache/kestrane" XDG_RUNTIME_DIR=. HOME="$work/home"
  check "a relative cache folder" "$work/home/.cache/kestrane" XDG_CACHE_HOME=. HOME="$work/home"
  check "a relative home and cache" "$work/tmp" XDG_RUNTIME_DIR=. XDG_CACHE_HOME=. HOME=. TMPDIR="$work/tmp"
  check "every value relative" /tmp XDG_RUNTIME_DIR=. XDG_CACHE_HOME=cache HOME=. TMPDIR=.
  echo "launcher test passed: relative values are ignored"
else
  full_folder runtime
  full_folder cache
  check "a full runtime folder" "$work/home/.cache/kestrane" XDG_RUNTIME_DIR="$work/full-runtime" HOME="$work/home"
  check "a full runtime and cache folder" "$work/tmp" XDG_RUNTIME_DIR="$work/full-runtime" \
    XDG_CACHE_HOME="$work/full-cache" TMPDIR="$work/tmp"
  full_folder tmp
  check "every place full but /tmp" /tmp XDG_RUNTIME_DIR="$work/full-runtime" \
    XDG_CACHE_HOME="$work/full-cache" TMPDIR="$work/full-tmp"
  echo "launcher test passed: a full place gives way to the next"
fi
