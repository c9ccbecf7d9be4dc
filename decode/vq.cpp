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

#if KESTRANE_SSE2
// One code's four pixels (4 bytes each, in the code's order top-left,
// bottom-left, top-right, bottom-right) as its two rows: the pixels put in
// row order, then each 64-bit half packs its two into 6 bytes, as Store4.
__m128i CodeRows(__m128i px) {
    const __m128i ordered = _mm_shuffle_epi32(px, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i low24 = _mm_set_epi32(0, 0xFFFFFF, 0, 0xFFFFFF);
    const __m128i next24 = _mm_set_epi32(0xFFFF, static_cast<int>(0xFF000000u), 0xFFFF,
                                         static_cast<int>(0xFF000000u));
    return _mm_or_si128(_mm_and_si128(ordered, low24), _mm_and_si128(_mm_srli_epi64(ordered, 8), next24));
}
#endif

// The codebook is expanded again for every band of rows, so two codes go
// at once where SSE2 is there.
void ExpandCodebook(const uint8_t* codebook, int codes, const ColourExpansionRow& row,
                    ExpandedCode* out) {
    int c = 0;
#if KESTRANE_SSE2
    const pixel_sse2::Expansion e = pixel_sse2::MakeExpansion(row);
    for (; c + 2 <= codes; c += 2) {
        __m128i first, second;
        pixel_sse2::Expand8(pixel_sse2::Load(codebook + 8 * c), e, &first, &second);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&out[c]), CodeRows(first));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&out[c + 1]), CodeRows(second));
    }
#endif
    for (; c < codes; ++c) {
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

// Two blocks side by side, left and right, whose rows need 16 bytes of
// room: with SSE2 each row of the pair is put together in a register and
// goes out in one store (half as many stores as block by block, which is
// what bounds this loop); its last 4 bytes spill into the next block,
// which rewrites them.
inline void PutTwoBlocks(const ExpandedCode& left, const ExpandedCode& right, uint8_t* upper,
                         uint8_t* lower) {
#if KESTRANE_SSE2
    const __m128i a = pixel_sse2::Load(left.upper), b = pixel_sse2::Load(right.upper);
    // Each code's rows are bytes 0 to 5 and 8 to 13, zero between them.
    const __m128i top = _mm_or_si128(_mm_move_epi64(a), _mm_slli_si128(b, 6));
    const __m128i bottom = _mm_or_si128(_mm_srli_si128(a, 8), _mm_slli_si128(_mm_srli_si128(b, 8), 6));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(upper), top);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lower), bottom);
#else
    PutBlock(left, upper, lower, true);
    PutBlock(right, upper + 6, lower + 6, true);
#endif
}

// The 16-code layout's vertical pair of blocks in one index byte, the
// upper one in the low nibble, its top row at `at`.
inline void PutBlockPair(const ExpandedCode* codes, uint8_t v, uint8_t* at, size_t stride,
                         bool roomToSpare) {
    PutBlock(codes[v & 0x0F], at, at - stride, roomToSpare);
    PutBlock(codes[v >> 4], at - 2 * stride, at - 3 * stride, roomToSpare);
}

// Two such bytes side by side: four rows of two blocks.
inline void PutTwoBlockPairs(const ExpandedCode* codes, uint8_t left, uint8_t right, uint8_t* at,
                             size_t stride) {
    PutTwoBlocks(codes[left & 0x0F], codes[right & 0x0F], at, at - stride);
    PutTwoBlocks(codes[left >> 4], codes[right >> 4], at - 2 * stride, at - 3 * stride);
}

// Blocks a row holds, and how many of them from the left go two at a time:
// a pair's 16-byte stores need at least one more block after it.
inline int PairedBlocks(int blocks) { return blocks >= 3 ? ((blocks - 1) & ~1) : 0; }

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
    const TwiddleTable& t = SharedTwiddleTable();
    const size_t stride = size_t(RowStride(24, width));
    const int last = width / 2 - 1, paired = PairedBlocks(width / 2);
    for (int y = 0; y < height && last >= 0; y += 2) {
        uint8_t* upper = pixels + size_t(height - 1 - y) * stride;
        const uint8_t* rowIndices = indices + t.entry[y / 2];
        int b = 0;
        // b is even, so block b + 1 lies at T[b] | 1: two index bytes on.
        for (; b < paired; b += 2, upper += 12) {
            const uint8_t* at = rowIndices + (t.entry[b] << 1);
            PutTwoBlocks(codes[at[0]], codes[at[2]], upper, upper - stride);
        }
        for (; b < last; ++b, upper += 6)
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
    const TwiddleTable& t = SharedTwiddleTable();
    const size_t stride = size_t(RowStride(24, width));
    const int last = width / 2 - 1, paired = PairedBlocks(width / 2);
    for (int y = 0; y < height && last >= 0; y += 4) {
        uint8_t* at = pixels + size_t(height - 1 - y) * stride;
        const uint8_t* rowIndices = indices + (t.entry[y / 2] >> 1);
        int b = 0;
        // b is even: the bytes of blocks b and b + 1 are neighbours.
        for (; b < paired; b += 2, at += 12) {
            const uint8_t* pair = rowIndices + t.entry[b];
            PutTwoBlockPairs(codes, pair[0], pair[1], at, stride);
        }
        for (; b < last; ++b, at += 6) PutBlockPair(codes, rowIndices[t.entry[b]], at, stride, true);
        PutBlockPair(codes, rowIndices[t.entry[last]], at, stride, false);
    }
}
