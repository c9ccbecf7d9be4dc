// 16-bit colour expansion and the linear (row-major) layout.
#include "decode/decode.h"
#include "decode/endian.h"
#include "decode/kernels.h"

// Turns row-major 16-bit texels into bottom-up blue, green, red rows. A PixelFormat indexes this
// table for its shifts and masks, ExpandTexel applies them to one texel, and DecodeLinearWith
// walks the rows, a kernel taking the start of each where there is one.
const ColourExpansionRow ColourExpansion[kColourExpansionRows] = {
    {7, 0xF8, 2, 0xF8, 3, 0xF8},  // 0: 1-5-5-5, bit 15 unused
    {8, 0xF8, 3, 0xFC, 3, 0xF8},  // 1: 5-6-5
    {4, 0xF0, 0, 0xF0, 4, 0xF0},  // 2: 4-4-4-4, bits 15 to 12 unused
};

void ExpandTexel(uint32_t texel, const ColourExpansionRow& row, uint8_t* dst) {
    // Blue sits lowest, so it shifts up: 5-6-5 texel 0xFFFF gives 0xF8, 0xFC, 0xF8.
    dst[0] = uint8_t((texel << row.blueShift) & uint32_t(row.blueMask));
    dst[1] = uint8_t((texel >> row.greenShift) & uint32_t(row.greenMask));
    dst[2] = uint8_t((texel >> row.redShift) & uint32_t(row.redMask));
}

namespace {

void LinearRowPlain(uint8_t* out, const uint8_t* src, int x0, int w, const ColourExpansionRow& row) {
    for (int x = x0; x < w; ++x)
        ExpandTexel(ReadLe16(src + 2 * x), row, out + 3 * size_t(x));
}

}  // namespace

void DecodeLinearWith(const DecodeKernels& kernels, uint8_t* pixels, const uint8_t* texels,
                      int width, int height, int pixelFormat) {
    // Must precede the table lookup, which has rows for PixelFormats 0 to 2 only.
    if (TexelKindOf(pixelFormat) != TexelsColour16 || width <= 0 || height <= 0) return;
    const ColourExpansionRow& row = ColourExpansion[pixelFormat];
    // Includes the row fill: width 3 takes 9 bytes, padded to 12.
    const size_t stride = size_t(RowStride(24, width));
    // The texture's top row is the bitmap's last row in memory.
    for (int y = 0; y < height; ++y) {
        uint8_t* out = pixels + size_t(height - 1 - y) * stride;
        const uint8_t* src = texels + 2 * size_t(y) * size_t(width);
        // The kernel returns how many pixels it wrote from the left; the plain loop resumes there,
        // or at 0 without a kernel.
        const int done = kernels.linearRow ? kernels.linearRow(out, src, width, row) : 0;
        LinearRowPlain(out, src, done, width, row);
    }
}

void DecodeLinear(uint8_t* pixels, const uint8_t* texels, int width, int height,
                  int pixelFormat) {
    DecodeLinearWith(ChosenKernels(), pixels, texels, width, height, pixelFormat);
}
