// Reading a palette file (decode/palette.h) from the disk, only as far as
// its kind can reach: the first kPvplMaxBytes of a "PVPL" file, a text
// palette only when it is at most kTextPaletteMaxBytes long. A palette
// beside a texture is as untrusted as the texture, and a file manager's
// thumbnailer must not read gigabytes because one is large.
#pragma once

#include <string>

#include "decode/palette.h"
#include "platform/platform.h"

// Fills *palette from `path`. False, with *reason set to a short text for
// messages such as "FILE: REASON" ("cannot be opened", "palette ends
// early"), when the file cannot be read or holds no usable palette.
bool ReadPaletteFile(LPCWSTR path, Palette* palette, std::string* reason);

// The palette kestrane-convert uses for `input` without --palette: the file
// of the same name with the extension ".pvp" in any case, when one exists.
// Empty when none does.
std::wstring PaletteBesideTexture(const std::wstring& input);
