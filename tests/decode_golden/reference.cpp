#include "tests/decode_golden/reference.h"

#include <cstddef>

namespace reference {
namespace {

// Bit k of v moved to bit 2k, one bit at a time.
uint32_t Spread(uint32_t v) {
    uint32_t out = 0;
    for (int k = 0; k < 10; ++k) out |= ((v >> k) & 1u) << (2 * k);
    return out;
}

uint32_t Position(int x, int y) { return (Spread(uint32_t(x)) << 1) | Spread(uint32_t(y)); }

size_t Stride(int bits, int w) { return ((size_t(bits) * size_t(w) / 8) + 3) & ~size_t{3}; }

// Offset of image pixel (x, y) in a bottom-up 24-bit buffer.
size_t At(int x, int y, int w, int h) { return size_t(h - 1 - y) * Stride(24, w) + 3 * size_t(x); }

uint32_t Texel16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

void Expand(uint32_t t, int pf, uint8_t* out) {
    static const int kShifts[3][6] = {
        {7, 0xF8, 2, 0xF8, 3, 0xF8}, {8, 0xF8, 3, 0xFC, 3, 0xF8}, {4, 0xF0, 0, 0xF0, 4, 0xF0}};
    const int* r = kShifts[pf];
    out[0] = uint8_t((t << r[4]) & uint32_t(r[5]));
    out[1] = uint8_t((t >> r[2]) & uint32_t(r[3]));
    out[2] = uint8_t((t >> r[0]) & uint32_t(r[1]));
}

bool HasRow(int pf) { return pf >= 0 && pf <= 2; }

void Mask(uint32_t t, uint8_t* out) {
    const uint8_t h = uint8_t(t >> 8);
    out[0] = h <= 15 ? 255 : h;
    out[1] = h <= 15 ? 0 : h;
    out[2] = h <= 15 ? 255 : h;
}

uint8_t Nibble(const uint8_t* texels, uint32_t p) {
    const uint8_t b = texels[p >> 1];
    return (p & 1) ? uint8_t(b >> 4) : uint8_t(b & 0x0F);
}

void Index4(uint8_t* pixels, const uint8_t* texels, int w, int h) {
    const size_t stride = Stride(4, w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 2) {
            const uint8_t left = Nibble(texels, Position(x, y));
            const uint8_t right = Nibble(texels, Position(x + 1, y));
            pixels[size_t(h - 1 - y) * stride + size_t(x) / 2] = uint8_t(left << 4 | right);
        }
}

// The four texels of a code fill a block in twiddled order.
void PutCode(uint8_t* pixels, const uint8_t* codebook, int code, int x, int y, int w, int h,
             int pf) {
    static const int kDx[4] = {0, 0, 1, 1}, kDy[4] = {0, 1, 0, 1};
    for (int k = 0; k < 4; ++k)
        Expand(Texel16(codebook + 8 * code + 2 * k), pf, pixels + At(x + kDx[k], y + kDy[k], w, h));
}

}  // namespace

void Twiddled(uint8_t* pixels, const uint8_t* texels, int w, int h, int pf, int maskFlag) {
    if (pf == 5) return Index4(pixels, texels, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t p = Position(x, y);
            if (pf == 6) pixels[size_t(h - 1 - y) * Stride(8, w) + size_t(x)] = texels[p];
            else if (maskFlag != 0) Mask(Texel16(texels + 2 * size_t(p)), pixels + At(x, y, w, h));
            else if (HasRow(pf)) Expand(Texel16(texels + 2 * size_t(p)), pf, pixels + At(x, y, w, h));
        }
}

void Vq(uint8_t* pixels, const uint8_t* indices, const uint8_t* codebook, int w, int h, int pf) {
    if (!HasRow(pf)) return;
    for (int by = 0; by < h / 2; ++by)
        for (int bx = 0; bx < w / 2; ++bx)
            PutCode(pixels, codebook, indices[Position(bx, by)], 2 * bx, 2 * by, w, h, pf);
}

void SmallVq(uint8_t* pixels, const uint8_t* indices, const uint8_t* codebook, int w, int h,
             int pf) {
    if (!HasRow(pf)) return;
    for (int by = 0; by < h / 2; ++by)
        for (int bx = 0; bx < w / 2; ++bx)
            PutCode(pixels, codebook, Nibble(indices, Position(bx, by)), 2 * bx, 2 * by, w, h, pf);
}

void Linear(uint8_t* pixels, const uint8_t* texels, int w, int h, int pf) {
    if (!HasRow(pf)) return;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            Expand(Texel16(texels + 2 * (size_t(y) * size_t(w) + size_t(x))), pf,
                   pixels + At(x, y, w, h));
}

void ColourKey(uint8_t* colour, const uint8_t* mask, int w, int h, int pf) {
    if (pf == 4 || pf == 5 || pf == 6) return;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t o = At(x, y, w, h);
            if (mask[o] != 255 || mask[o + 2] != 255) continue;
            colour[o] = 255;
            colour[o + 1] = 0;
            colour[o + 2] = 255;
        }
}

}  // namespace reference
