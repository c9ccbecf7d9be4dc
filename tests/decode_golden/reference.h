// Plain, pixel-at-a-time decoders written straight from the texture format,
// kept apart from the product's tuned ones so that those can be checked
// byte for byte against something obviously right.
#pragma once

#include <cstdint>

namespace reference {

void Twiddled(uint8_t* pixels, const uint8_t* texels, int w, int h, int pixelFormat, int maskFlag);
void Vq(uint8_t* pixels, const uint8_t* indices, const uint8_t* codebook, int w, int h,
        int pixelFormat);
void SmallVq(uint8_t* pixels, const uint8_t* indices, const uint8_t* codebook, int w, int h,
             int pixelFormat);
void Linear(uint8_t* pixels, const uint8_t* texels, int w, int h, int pixelFormat);
// The colour-key merge over 24-bit rows; other depths are left alone.
void ColourKey(uint8_t* colour, const uint8_t* mask, int w, int h, int pixelFormat);

}  // namespace reference
