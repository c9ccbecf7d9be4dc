// 16-bit texels to 8-bit RGBA at full range, for outputs that keep the
// texture's own alpha (PNG). Unlike ExpandTexel, which leaves the low bits of
// each byte 0 for the bitmap, the top bits are repeated into the low ones,
// so 0 stays 0 and the largest value of every field becomes 255.
//
// Header only: these run once per texel. Everything masks its input, so any
// 32-bit value is a valid argument.
#pragma once

#include <cstdint>

// One colour, bytes in the order red, green, blue, alpha: an array of Rgba
// is the pixel layout PNG stores.
struct Rgba {
    uint8_t r, g, b, a;
};
static_assert(sizeof(Rgba) == 4, "an Rgba is four bytes");

inline uint8_t Widen5(uint32_t v) { return uint8_t(((v & 31) << 3) | ((v & 31) >> 2)); }
inline uint8_t Widen6(uint32_t v) { return uint8_t(((v & 63) << 2) | ((v & 63) >> 4)); }
inline uint8_t Widen4(uint32_t v) { return uint8_t((v & 15) * 17); }

// PixelFormat 0: bit 15 alpha (set opaque, clear transparent), then red,
// green and blue in 5 bits each.
inline Rgba ExpandArgb1555(uint32_t t) {
    return {Widen5(t >> 10), Widen5(t >> 5), Widen5(t), uint8_t((t & 0x8000) != 0 ? 255 : 0)};
}

// PixelFormat 1: red 5 bits, green 6, blue 5; always opaque.
inline Rgba ExpandRgb565(uint32_t t) { return {Widen5(t >> 11), Widen6(t >> 5), Widen5(t), 255}; }

// PixelFormat 2: alpha, red, green, blue in 4 bits each, alpha on top.
inline Rgba ExpandArgb4444(uint32_t t) {
    return {Widen4(t >> 8), Widen4(t >> 4), Widen4(t), Widen4(t >> 12)};
}

// By PixelFormat. Formats without a colour layout (the ones the bitmap
// leaves black) give opaque black.
inline Rgba ExpandTexelRgba(uint32_t texel, int pixelFormat) {
    switch (pixelFormat) {
        case 0: return ExpandArgb1555(texel);
        case 1: return ExpandRgb565(texel);
        case 2: return ExpandArgb4444(texel);
        default: return {0, 0, 0, 255};
    }
}
