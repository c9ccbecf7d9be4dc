// The twiddle order and the twiddled decoder.
//
// A twiddled image interleaves the bits of its coordinates: the row's bits
// take the even positions and the column's the odd ones, so pixel (x, y) is
// texel (T[x] << 1) | T[y]. Within every 2 by 2 square the order is
// top-left, bottom-left, top-right, bottom-right, recursively.
#include "decode/decode.h"

uint32_t TwiddleSpread(uint32_t i) {
    uint32_t v = i & 0x3FF;
    v = (v | (v << 8)) & 0x00FF00FF;
    v = (v | (v << 4)) & 0x0F0F0F0F;
    v = (v | (v << 2)) & 0x33333333;
    v = (v | (v << 1)) & 0x55555555;
    return v;
}

void BuildTwiddleTable(TwiddleTable* table) {
    for (uint32_t i = 0; i < kTwiddledMaxSide; ++i) table->entry[i] = TwiddleSpread(i);
}

namespace {

// 16-bit texels in colour mode.
void TwiddledColour(uint8_t* pixels, const uint8_t* texels, int w, int h,
                    const ColourExpansionRow& row, const TwiddleTable& t) {
    const size_t stride = size_t(RowStride(24, w));
    for (int y = 0; y < h; ++y) {
        uint8_t* out = pixels + size_t(h - 1 - y) * stride;
        const uint32_t ty = t.entry[y];
        for (int x = 0; x < w; ++x, out += 3) {
            const uint8_t* p = texels + 2 * size_t((t.entry[x] << 1) | ty);
            ExpandTexel(uint32_t(p[0] | (p[1] << 8)), row, out);
        }
    }
}

// 16-bit texels in mask mode: a high byte of 15 or less (bits 12 to 15
// clear) is the mask marker, anything else a grey of the high byte.
void TwiddledMask(uint8_t* pixels, const uint8_t* texels, int w, int h, const TwiddleTable& t) {
    const size_t stride = size_t(RowStride(24, w));
    for (int y = 0; y < h; ++y) {
        uint8_t* out = pixels + size_t(h - 1 - y) * stride;
        const uint32_t ty = t.entry[y];
        for (int x = 0; x < w; ++x, out += 3) {
            const uint8_t high = texels[2 * size_t((t.entry[x] << 1) | ty) + 1];
            const bool marker = high <= 15;
            out[0] = marker ? 255 : high;
            out[1] = marker ? 0 : high;
            out[2] = marker ? 255 : high;
        }
    }
}

void TwiddledIndex8(uint8_t* pixels, const uint8_t* texels, int w, int h, const TwiddleTable& t) {
    const size_t stride = size_t(RowStride(8, w));
    for (int y = 0; y < h; ++y) {
        uint8_t* out = pixels + size_t(h - 1 - y) * stride;
        const uint32_t ty = t.entry[y];
        for (int x = 0; x < w; ++x) out[x] = texels[(t.entry[x] << 1) | ty];
    }
}

// One texel byte holds a vertical pair (upper pixel in the low nibble); the
// bitmap holds a horizontal pair (left pixel in the high nibble). Work on
// 2 by 2 squares: two texel bytes make one byte in each of two rows.
void TwiddledIndex4(uint8_t* pixels, const uint8_t* texels, int w, int h, const TwiddleTable& t) {
    const size_t stride = size_t(RowStride(4, w));
    for (int y = 0; y < h; y += 2) {
        uint8_t* upper = pixels + size_t(h - 1 - y) * stride;
        uint8_t* lower = upper - stride;
        const uint32_t ty = t.entry[y] >> 1;
        for (int x = 0; x < w; x += 2) {
            const uint8_t a = texels[t.entry[x] | ty];
            const uint8_t b = texels[t.entry[x + 1] | ty];
            upper[x / 2] = uint8_t((a << 4) | (b & 0x0F));
            lower[x / 2] = uint8_t((a & 0xF0) | (b >> 4));
        }
    }
}

}  // namespace

void DecodeTwiddled(uint8_t* pixels, const uint8_t* texels, int width, int height,
                    int pixelFormat, int maskFlag) {
    if (width <= 0 || height <= 0) return;
    if (pixelFormat != 5 && pixelFormat != 6 && maskFlag == 0 && !HasColourRow(pixelFormat))
        return;
    TwiddleTable table;
    BuildTwiddleTable(&table);
    if (pixelFormat == 5) TwiddledIndex4(pixels, texels, width, height, table);
    else if (pixelFormat == 6) TwiddledIndex8(pixels, texels, width, height, table);
    else if (maskFlag != 0) TwiddledMask(pixels, texels, width, height, table);
    else TwiddledColour(pixels, texels, width, height, ColourExpansion[pixelFormat], table);
}
