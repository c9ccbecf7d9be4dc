// Vector-quantised layouts.
//
// A codebook of 2 by 2 blocks (four 16-bit texels a code, in twiddled order:
// top-left, bottom-left, top-right, bottom-right) plus one code per block,
// found at the block's twiddled position on the grid of blocks. The 256-code
// layout spends an index byte per block; the 16-code layout packs two codes
// in a byte, the low nibble for the upper block of a vertical pair.
#include <cstring>

#include "decode/decode.h"

namespace {

// A code expanded into the two rows of its block, 6 bytes each (left pixel,
// right pixel) and padded to 8, so that a row of a block goes out with one
// 8-byte store.
struct ExpandedCode {
    uint8_t upper[8], lower[8];
};

void ExpandCodebook(const uint8_t* codebook, int codes, const ColourExpansionRow& row,
                    ExpandedCode* out) {
    for (int c = 0; c < codes; ++c) {
        const uint8_t* p = codebook + 8 * c;
        // Code texels run top-left, bottom-left, top-right, bottom-right.
        uint8_t* const at[4] = {out[c].upper, out[c].lower, out[c].upper + 3, out[c].lower + 3};
        for (int k = 0; k < 4; ++k) ExpandTexel(uint32_t(p[2 * k] | (p[2 * k + 1] << 8)), row, at[k]);
        out[c].upper[6] = out[c].upper[7] = out[c].lower[6] = out[c].lower[7] = 0;
    }
}

// Writes one code's block with its top-left pixel at `upper` (image row y)
// and its lower row at `lower` (image row y + 1, one stride lower in memory).
// The 8-byte stores spill 2 bytes into the next block of the row, which
// rewrites them; the last block of a row is copied exactly, so fill bytes
// stay untouched.
inline void PutBlock(const ExpandedCode& code, uint8_t* upper, uint8_t* lower, bool roomToSpare) {
    if (roomToSpare) {
        std::memcpy(upper, code.upper, 8);
        std::memcpy(lower, code.lower, 8);
    } else {
        std::memcpy(upper, code.upper, 6);
        std::memcpy(lower, code.lower, 6);
    }
}

}  // namespace

void DecodeVq(uint8_t* pixels, const uint8_t* indices, const uint8_t* codebook, int width,
              int height, int pixelFormat) {
    if (TexelKindOf(pixelFormat) != TexelsColour16) return;
    ExpandedCode codes[256];
    ExpandCodebook(codebook, 256, ColourExpansion[pixelFormat], codes);
    TwiddleTable t;
    BuildTwiddleTable(&t);
    const size_t stride = size_t(RowStride(24, width));
    for (int y = 0; y < height; y += 2) {
        uint8_t* upper = pixels + size_t(height - 1 - y) * stride;
        const uint32_t ty = t.entry[y / 2];
        for (int x = 0; x < width; x += 2)
            PutBlock(codes[indices[(t.entry[x / 2] << 1) | ty]], upper + 3 * size_t(x),
                     upper - stride + 3 * size_t(x), x + 3 <= width);
    }
}

void DecodeSmallVq(uint8_t* pixels, const uint8_t* indices, const uint8_t* codebook, int width,
                   int height, int pixelFormat) {
    if (TexelKindOf(pixelFormat) != TexelsColour16) return;
    ExpandedCode codes[16];
    ExpandCodebook(codebook, 16, ColourExpansion[pixelFormat], codes);
    TwiddleTable t;
    BuildTwiddleTable(&t);
    const size_t stride = size_t(RowStride(24, width));
    for (int y = 0; y < height; y += 4) {
        uint8_t* row0 = pixels + size_t(height - 1 - y) * stride;
        const uint32_t ty = t.entry[y / 2] >> 1;
        for (int x = 0; x < width; x += 2) {
            const uint8_t v = indices[t.entry[x / 2] | ty];
            uint8_t* at = row0 + 3 * size_t(x);
            const bool room = x + 3 <= width;
            PutBlock(codes[v & 0x0F], at, at - stride, room);
            PutBlock(codes[v >> 4], at - 2 * stride, at - 3 * stride, room);
        }
    }
}
