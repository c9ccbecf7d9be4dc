// The mip levels a texture stores, and each one planned as a texture of its
// own, for the probe, the level decoders and the tools that list or extract
// levels.
//
// A DataFormat with a mip chain stores, before the full image, the smaller
// levels smallest first, each a square whose side is half the next one's:
// level 0 is the full image, level k a square of side W >> k (only the
// width feeds the chain, so a texture that is not square has square
// levels). A level of side n lies where the full image of the same texture
// n wide would, as its own header would plan it, with one exception: a
// vector-quantised chain begins with the 1 x 1 level's code, at the chain's
// first byte. Twiddled chains hold texels of the size their DataFormat
// names; their levels are the image's only when that size is the
// PixelFormat's (16-bit colours in 2, 4-bit indices in 6, 8-bit in 8), and
// vector-quantised ones only for 16-bit colours.
#pragma once

#include <cstdint>

#include "decode/decode.h"

// Levels stored, the full image included: 1 without a chain, else
// 1 + floor(log2 W) (1 for a width of 0).
int MipLevelCount(const TexturePlan& plan);

// True when the chain's levels hold the image's own texels (see above).
bool MipChainHoldsImage(const TexturePlan& plan);

struct MipLevelPlace {
    int width, height;
    uint64_t offset;  // its first byte, counted from the header's first byte
    uint64_t bytes;   // bytes it takes; a half byte counts as one
};

// Where level `level` (0 to MipLevelCount - 1) lies. Level 0 is the plan's
// own image: from its data offset to where its passes stop reading.
MipLevelPlace MipLevelOf(const TexturePlan& plan, int level);

// The plan of level `level` as a texture of its own over the same bytes:
// DecodeImage and DecodeRgba take it with the texture's own header pointer.
// Level 0 is `plan` itself. False for a level the texture does not store,
// or one whose chain does not hold the image's texels.
bool PlanMipLevel(const TextureHeader* header, const TexturePlan& plan, uint64_t available, int level,
                  TexturePlan* out);
