// The colour pass and the colour key in one: for a twiddled texture of
// 16-bit colour texels, the mask pass marks a pixel for the key exactly
// when its texel's high byte is 15 or less (the mask marker 255, 0, 255) or
// 255 (white, 255, 255, 255); every other layout and path writes mask
// pixels that cannot key. Reading each texel once for both answers leaves
// out the mask pass, its buffer and the merge, with the same bytes.
#pragma once

#include <cstdint>

#include "decode/decode.h"

// DecodeTwiddled's colour mode, with the colour key (255, 0, 255) written
// in place of every keyed texel's colour. A PixelFormat without a colour
// row writes nothing.
void DecodeTwiddledKeyed(uint8_t* pixels, const uint8_t* texels, int width, int height,
                         int pixelFormat);

// When both passes of the header are the twiddled 16-bit colour path, so
// that the colour pass, the mask pass and the colour-key merge together
// give what this writes, decodes keyed and returns true. Otherwise writes
// nothing and returns false. Like DecodeTexture, trusts the caller to have
// checked the byte extent.
bool DecodeKeyedTexture(uint8_t* pixels, const TextureHeader* header);
