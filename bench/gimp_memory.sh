#!/usr/bin/env bash
# Peak memory of GIMP opening a texture through the plug-in, headless: a
# 2 x 2 texture (GIMP's own baseline) and a 16-byte header stating
# 8192 x 8192 in DataFormat 10, whose texels are not decoded. Each line:
# GIMP's peak (GNU time: the largest of gimp-console and the plug-ins it
# waits for), the plug-in process's own peak while it opens the file, and
# what GIMP said. Each run starts in a HOME without babl's cache, which
# GIMP then makes: a plug-in that loads an existing one takes about 370 MB
# more, whatever it opens, and would hide the texture's own cost.
#   bench/gimp_memory.sh PLUGIN WORK_DIR
set -euo pipefail
plugin=$(readlink -f "$1") work=$2
mkdir -p "$work"
work=$(cd "$work" && pwd)
printf 'PVRT\10\0\0\0\1\11\0\0\2\0\2\0\0\0\0\0\0\0\0\0' >"$work/tiny.pvr"
printf 'PVRT\10\0\0\0\1\12\0\0\0\40\0\40' >"$work/dataformat10.pvr"
# The plug-in under GNU time of its own; GIMP passes its pipes through.
printf '#!/bin/sh\nexec /usr/bin/time -a -o "%s/plugin.time" -f %%M "%s" "$@"\n' "$work" "$plugin" >"$work/wrapped"
chmod +x "$work/wrapped"
for texture in tiny dataformat10; do
  profile=$work/profile
  rm -rf "$profile" "$work/plugin.time" "$work/.cache"
  mkdir -p "$profile/plug-ins/file-kestrane" "$profile/gradients"
  cp "$work/wrapped" "$profile/plug-ins/file-kestrane/file-kestrane"
  path=$work/$texture.pvr
  load="(gimp-image-delete (car (file-pvr-load RUN-NONINTERACTIVE \"$path\" \"$path\" 0)))"
  env -u DISPLAY GIMP2_DIRECTORY="$profile" HOME="$work" LC_ALL=C.UTF-8 \
    /usr/bin/time -f %M -o "$work/gimp.time" gimp-console-2.10 -i -d -f --no-splash \
    -b "$load" -b '(gimp-quit 0)' >"$work/log" 2>&1 || true
  # The plug-in runs once to register, then once to open the file.
  printf '%-13s GIMP %7d KiB  plug-in %7d KiB  %s\n' "$texture.pvr" "$(tail -n 1 "$work/gimp.time")" \
    "$(sort -n "$work/plugin.time" | tail -n 1)" "$(grep -o "$texture\.pvr: .*decoded" "$work/log" | head -n 1)"
done
