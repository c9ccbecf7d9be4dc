// Vector-quantised layouts.
//
// A codebook of 2 by 2 blocks (four 16-bit texels a code, in twiddled order:
// top-left, bottom-left, top-right, bottom-right) plus one code per block,
// found at the block's twiddled position on the grid of blocks. The 256-code
// layout spends an index byte per block; the 16-code layout packs two codes
// in a byte, the low nibble for the upper block of a vertical pair.
#include <cstring>

#include "decode/decode.h"
#include "decode/endian.h"
#include "decode/pixel_sse2.h"

namespace {

// A code expanded into the two rows of its block, 6 bytes each (left pixel,
// right pixel) and padded to 8, so that a row of a block goes out with one
// 8-byte store.
struct ExpandedCode {
    uint8_t upper[8], lower[8];
};
static_assert(sizeof(ExpandedCode) == 16, "the two rows are one 16-byte load");

void ExpandCodebook(const uint8_t* codebook, int codes, const ColourExpansionRow& row,
                    ExpandedCode* out) {
    for (int c = 0; c < codes; ++c) {
        const uint8_t* p = codebook + 8 * c;
        // Code texels run top-left, bottom-left, top-right, bottom-right.
        uint8_t* const at[4] = {out[c].upper, out[c].lower, out[c].upper + 3, out[c].lower + 3};
        for (int k = 0; k < 4; ++k) ExpandTexel(ReadLe16(p + 2 * k), row, at[k]);
        out[c].upper[6] = out[c].upper[7] = out[c].lower[6] = out[c].lower[7] = 0;
    }
}

// Writes one code's block with its top-left pixel at `upper` (image row y)
// and its lower row at `lower` (image row y + 1, one stride lower in memory).
// The 8-byte stores spill 2 bytes into the next block of the row, which
// rewrites them; the last block of a row is copied exactly, so fill bytes
// stay untouched. With SSE2 both rows come in one 16-byte load: the 32-bit
// build has too few integer registers to move them through.
inline void PutBlock(const ExpandedCode& code, uint8_t* upper, uint8_t* lower, bool roomToSpare) {
    if (roomToSpare) {
#if KESTRANE_SSE2
        const __m128i rows = pixel_sse2::Load(code.upper);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(upper), rows);
        _mm_storeh_pi(reinterpret_cast<__m64*>(lower), _mm_castsi128_ps(rows));
#else
        std::memcpy(upper, code.upper, 8);
        std::memcpy(lower, code.lower, 8);
#endif
    } else {
        std::memcpy(upper, code.upper, 6);
        std::memcpy(lower, code.lower, 6);
    }
}

// The 16-code layout's vertical pair of blocks in one index byte, the
// upper one in the low nibble, its top row at `at`.
inline void PutBlockPair(const ExpandedCode* codes, uint8_t v, uint8_t* at, size_t stride,
                         bool roomToSpare) {
    PutBlock(codes[v & 0x0F], at, at - stride, roomToSpare);
    PutBlock(codes[v >> 4], at - 2 * stride, at - 3 * stride, roomToSpare);
}

}  // namespace

// The rows of blocks go left to right with the spilling stores, the last
// block of a row apart. A block's index lies at (T[x] << 1) | T[y] on the
// grid of blocks; the two parts share no bit, so the row's part is an
// offset taken once a row.
void DecodeVq(uint8_t* pixels, const uint8_t* indices, const uint8_t* codebook, int width,
              int height, int pixelFormat) {
    if (TexelKindOf(pixelFormat) != TexelsColour16) return;
    ExpandedCode codes[256];
    ExpandCodebook(codebook, 256, ColourExpansion[pixelFormat], codes);
    TwiddleTable t;
    BuildTwiddleTable(&t);
    const size_t stride = size_t(RowStride(24, width));
    const int last = width / 2 - 1;
    for (int y = 0; y < height && last >= 0; y += 2) {
        uint8_t* upper = pixels + size_t(height - 1 - y) * stride;
        const uint8_t* rowIndices = indices + t.entry[y / 2];
        for (int b = 0; b < last; ++b, upper += 6)
            PutBlock(codes[rowIndices[t.entry[b] << 1]], upper, upper - stride, true);
        PutBlock(codes[rowIndices[t.entry[last] << 1]], upper, upper - stride, false);
    }
}

// Index bytes hold vertical pairs of blocks: byte (T[x] | (T[y] >> 1)) for
// the pair whose upper block is in block row y (even).
void DecodeSmallVq(uint8_t* pixels, const uint8_t* indices, const uint8_t* codebook, int width,
                   int height, int pixelFormat) {
    if (TexelKindOf(pixelFormat) != TexelsColour16) return;
    ExpandedCode codes[16];
    ExpandCodebook(codebook, 16, ColourExpansion[pixelFormat], codes);
    TwiddleTable t;
    BuildTwiddleTable(&t);
    const size_t stride = size_t(RowStride(24, width));
    const int last = width / 2 - 1;
    for (int y = 0; y < height && last >= 0; y += 4) {
        uint8_t* at = pixels + size_t(height - 1 - y) * stride;
        const uint8_t* rowIndices = indices + (t.entry[y / 2] >> 1);
        for (int b = 0; b < last; ++b, at += 6) PutBlockPair(codes, rowIndices[t.entry[b]], at, stride, true);
        PutBlockPair(codes, rowIndices[t.entry[last]], at, stride, false);
    }
}
