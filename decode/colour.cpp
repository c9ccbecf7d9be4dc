// 16-bit colour expansion and the linear (row-major) layout.
#include "decode/decode.h"
#include "decode/pixel_sse2.h"

const ColourExpansionRow ColourExpansion[kColourExpansionRows] = {
    {7, 0xF8, 2, 0xF8, 3, 0xF8},  // 0: 1-5-5-5, bit 15 unused
    {8, 0xF8, 3, 0xFC, 3, 0xF8},  // 1: 5-6-5
    {4, 0xF0, 0, 0xF0, 4, 0xF0},  // 2: 4-4-4-4, bits 15 to 12 unused
};

bool HasColourRow(int pixelFormat) {
    return pixelFormat >= 0 && pixelFormat < kColourExpansionRows;
}

void ExpandTexel(uint32_t texel, const ColourExpansionRow& row, uint8_t* dst) {
    dst[0] = uint8_t((texel << row.blueShift) & uint32_t(row.blueMask));
    dst[1] = uint8_t((texel >> row.greenShift) & uint32_t(row.greenMask));
    dst[2] = uint8_t((texel >> row.redShift) & uint32_t(row.redMask));
}

namespace {

void LinearRowPlain(uint8_t* out, const uint8_t* src, int x0, int w, const ColourExpansionRow& row) {
    for (int x = x0; x < w; ++x)
        ExpandTexel(uint32_t(src[2 * x] | (src[2 * x + 1] << 8)), row, out + 3 * size_t(x));
}

#if KESTRANE_SSE2
using namespace pixel_sse2;

// Eight texels a step while they last; returns where the plain loop goes on.
int LinearRowSse2(uint8_t* out, const uint8_t* src, int w, const Expansion& e) {
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        __m128i lo, hi;
        Expand8(Load(src + 2 * size_t(x)), e, &lo, &hi);
        Store4(out + 3 * size_t(x), lo, true);
        Store4(out + 3 * size_t(x) + 12, hi, x + 9 <= w);
    }
    return x;
}
#endif

#if KESTRANE_SSSE3
SSSE3_TARGET int LinearRowSsse3(uint8_t* out, const uint8_t* src, int w, const Expansion& e) {
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        __m128i lo, hi;
        Expand8(Load(src + 2 * size_t(x)), e, &lo, &hi);
        Store4Ssse3(out + 3 * size_t(x), lo, true);
        Store4Ssse3(out + 3 * size_t(x) + 12, hi, x + 10 <= w);
    }
    return x;
}
#endif

void LinearRow(uint8_t* out, const uint8_t* src, int w, const ColourExpansionRow& row,
               bool ssse3) {
    int x = 0;
#if KESTRANE_SSE2
    const Expansion e = MakeExpansion(row);
#if KESTRANE_SSSE3
    x = ssse3 ? LinearRowSsse3(out, src, w, e) : LinearRowSse2(out, src, w, e);
#else
    x = LinearRowSse2(out, src, w, e);
#endif
#endif
    static_cast<void>(ssse3);
    LinearRowPlain(out, src, x, w, row);
}

}  // namespace

void DecodeLinear(uint8_t* pixels, const uint8_t* texels, int width, int height,
                  int pixelFormat) {
    if (!HasColourRow(pixelFormat) || width <= 0 || height <= 0) return;
    const ColourExpansionRow& row = ColourExpansion[pixelFormat];
    const size_t stride = size_t(RowStride(24, width));
#if KESTRANE_SSSE3
    const bool ssse3 = pixel_sse2::HasSsse3();
#else
    const bool ssse3 = false;
#endif
    // The texture's top row is the bitmap's last row in memory.
    for (int y = 0; y < height; ++y)
        LinearRow(pixels + size_t(height - 1 - y) * stride, texels + 2 * size_t(y) * size_t(width),
                  width, row, ssse3);
}
