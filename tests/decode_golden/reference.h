// Plain, pixel-at-a-time decoders written straight from the texture format,
// with the format's layout table and limits, kept apart from the product's
// tuned code and its plan so that those can be checked byte for byte
// against something obviously right.
#pragma once

#include <cstddef>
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

// The twiddled position of (x, y), x and y below 1024.
uint32_t Position(int x, int y);
// Output bits per pixel and bytes per row.
int Bits(int pixelFormat);
size_t Stride(int bits, int w);

enum Kind { None, Twiddled16, TwiddledIndex4, TwiddledIndex8, Vq256, Vq16, Linear16 };

// What one pass of a header does: which decoder it runs (None when it runs
// none), where from, and the bytes it reads counted from the header's first
// byte; `outside` when the decoder would run outside its limits.
struct Pass {
    Kind kind;
    bool outside;
    uint64_t data, codebook, end;
};
Pass PlanPass(int pixelFormat, int dataFormat, int w, int h, int maskFlag);

}  // namespace reference
