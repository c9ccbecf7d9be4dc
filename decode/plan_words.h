// A plan's refusals, its undecoded texels and a palette's refusal in words:
// one owner for the line kestrane-convert prints after a file's name and
// the line libkestrane's kestrane_rgba_reason gives, so that both say the
// same.
#pragma once

#include <cstdint>
#include <string>

#include "decode/decode.h"
#include "decode/palette.h"

// "2048 x 2048".
std::string SidesText(int64_t width, int64_t height);

// The decoder's limit a plan outside its limits passes ("2048 x 2048 is
// beyond the twiddled layouts' 1024 x 1024"), or "" where it names none.
std::string LayoutLimitText(const TexturePlan& plan);

// "65535 x 1400 is 91749000 pixels; at most 64 Mi pixels are written", for
// a picture larger than `maxPixels` (a multiple of 1 Mi).
std::string PixelCountLimitText(int64_t width, int64_t height, uint64_t maxPixels);

// "PixelFormat 4 (bump map) is not decoded", or the same of the DataFormat;
// "" when the plan's texels are decoded.
std::string NotDecodedText(const TexturePlan& plan);

// Why mip level `level` of the texture planned as `plan` (its full image)
// cannot be decoded: "has no mip level 3 (levels 0 to 2)" or "mip level 1
// is not stored as this texture's own texels".
std::string MipLevelRefusalText(const TexturePlan& plan, int level);

// A byte count as a person reads it: "300 bytes", "4 MiB", "2 GiB - 1",
// "3.25 GiB".
std::string ByteSizeText(uint64_t bytes);

// Why palette bytes (a file of `fileSize` bytes) are refused: "palette
// line 3: not a decimal number", or for a text palette past its bound
// "palette too large: a text palette of 5 MiB; at most 4 MiB is read".
std::string PaletteRefusalText(const PaletteStatus& status, uint64_t fileSize);
