// Tiles that more than one tier file compiles: the 16-bit twiddled and the
// linear rows of the SSE2 and SSSE3 tiers, which differ only in the store
// they use, and the SSSE3 index tiles, which the AVX2 tier also uses to
// finish its rows. Internal linkage throughout, as in pixel_sse2.h.
#pragma once

#include "decode/kernels.h"
#include "decode/pixel_sse2.h"

#ifdef __SSE2__

namespace {
namespace tiles {

using namespace pixel_sse2;

// The rows of one strip of tiles, the same for every tile of the strip:
// taken once, into locals, since a store through a byte pointer could
// otherwise change the Rows record and forces it to be read again.
template <int kCount>
struct StripRows {
    uint8_t* row[kCount];
    StripRows(const Rows& rows, int y) {
        for (int i = 0; i < kCount; ++i) row[i] = RowOf(rows, y + i);
    }
};

// Picks lanes 0 and 2 (or 1 and 3) of a and of b: the even or odd rows of a
// twiddled tile, whose texels alternate between rows.
template <int kOdd>
inline __m128i PickRows(__m128i a, __m128i b) {
    const __m128 r = _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b),
                                    _MM_SHUFFLE(2 + kOdd, kOdd, 2 + kOdd, kOdd));
    return _mm_castps_si128(r);
}

// Eight texels into 4-byte pixels, in the decoder's mode.
inline void Pixels8(Mode16 mode, __m128i t, const Expansion& e, __m128i* lo, __m128i* hi) {
    if (mode == kMask16) Mask8(t, lo, hi);
    else if (mode == kKeyed16) ExpandKeyed8(t, e, lo, hi);
    else Expand8(t, e, lo, hi);
}

// A 4 by 4 tile whose corner lies on a multiple of 4 holds 16 consecutive
// texels (32 bytes): the first 8 cover columns 0 and 1, the rest 2 and 3,
// alternating rows 0/1 and then 2/3.
template <class Store>
inline void Twiddled16Tile(const uint8_t* src, Mode16 mode, const Expansion& e,
                           uint8_t* const* row, size_t at, bool room) {
    __m128i a[2], b[2];
    Pixels8(mode, Load(src), e, &a[0], &a[1]);
    Pixels8(mode, Load(src + 16), e, &b[0], &b[1]);
    Store::Put(row[0] + at, PickRows<0>(a[0], b[0]), room);
    Store::Put(row[1] + at, PickRows<1>(a[0], b[0]), room);
    Store::Put(row[2] + at, PickRows<0>(a[1], b[1]), room);
    Store::Put(row[3] + at, PickRows<1>(a[1], b[1]), room);
}

// Strips of four rows: taller strips keep more output rows in flight and
// measure slower.
template <class Store>
void Twiddled16Tiles(const Twiddled16& d, int w4, int h4) {
    const Expansion e = MakeExpansion(d.colour);
    for (int y = 0; y < h4; y += 4) {
        const StripRows<4> strip(d.rows, y);
        for (int x = 0; x < w4; x += 4)
            Twiddled16Tile<Store>(d.texels + 2 * size_t(Position(*d.t, x, y)), d.mode, e, strip.row,
                                  3 * size_t(x), x + 4 + Store::kSpillPixels <= d.width);
    }
}

// Eight linear texels a step while they last; returns where the plain loop
// goes on.
template <class Store>
int LinearRow(uint8_t* out, const uint8_t* src, int w, const ColourExpansionRow& row) {
    const Expansion e = MakeExpansion(row);
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        __m128i lo, hi;
        Expand8(Load(src + 2 * size_t(x)), e, &lo, &hi);
        Store::Put(out + 3 * size_t(x), lo, true);
        Store::Put(out + 3 * size_t(x) + 12, hi, x + 8 + Store::kSpillPixels <= w);
    }
    return x;
}

#ifdef __SSSE3__
// Within 16 consecutive twiddled bytes the index bits are y0 x0 y1 x1;
// this order makes them x0 x1 y0 y1, four rows of four. It serves both
// index paths (whose 4-bit bytes, once paired, have bits y1 x1 y2 x2).
inline __m128i RowsOf4(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_setr_epi8(0, 2, 8, 10, 1, 3, 9, 11, 4, 6, 12, 14, 5, 7, 13, 15));
}

// Two 8-byte rows, the low and the high half of v.
inline void StoreRowPair(uint8_t* upper, uint8_t* lower, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(upper), v);
    _mm_storeh_pi(reinterpret_cast<__m64*>(lower), _mm_castsi128_ps(v));
}

// The 8 by 8 byte tile in 16-byte quarters (bits y2, then x2, above the
// quarter's own four): each quarter reordered into rows of 4, and the
// left and right quarters joined into rows of 8.
inline void Index8Tile(const uint8_t* src, uint8_t* const* row, size_t at) {
    const __m128i topLeft = RowsOf4(Load(src)), bottomLeft = RowsOf4(Load(src + 16));
    const __m128i topRight = RowsOf4(Load(src + 32)), bottomRight = RowsOf4(Load(src + 48));
    StoreRowPair(row[0] + at, row[1] + at, _mm_unpacklo_epi32(topLeft, topRight));
    StoreRowPair(row[2] + at, row[3] + at, _mm_unpackhi_epi32(topLeft, topRight));
    StoreRowPair(row[4] + at, row[5] + at, _mm_unpacklo_epi32(bottomLeft, bottomRight));
    StoreRowPair(row[6] + at, row[7] + at, _mm_unpackhi_epi32(bottomLeft, bottomRight));
}

inline void Index8Tiles(const uint8_t* texels, const Rows& rows, int w8, int h8,
                        const TwiddleTable& t) {
    for (int y = 0; y < h8; y += 8) {
        const StripRows<8> strip(rows, y);
        for (int x = 0; x < w8; x += 8) Index8Tile(texels + Position(t, x, y), strip.row, size_t(x));
    }
}

// The nibbles of one row parity (upper: the low nibbles) of 16 texel
// bytes, whose bit 0 is x0: each horizontal pair becomes one bitmap byte,
// left pixel high, as left * 16 + right.
inline __m128i PairNibbles(__m128i nibbles) {
    return _mm_maddubs_epi16(nibbles, _mm_set1_epi16(0x0110));
}

// The 8 by 8 tile of 4-bit pixels: 32 bytes (x2 the top bit), each a
// vertical pair. Low and high nibbles give the even and the odd rows; once
// paired horizontally their byte bits are y1 x1 y2 x2, which RowsOf4 turns
// into four rows of 4 bytes each.
inline void Index4Rows(const uint8_t* src, __m128i* even, __m128i* odd) {
    const __m128i left = Load(src), right = Load(src + 16), low = _mm_set1_epi8(0x0F);
    *even = RowsOf4(_mm_packus_epi16(PairNibbles(_mm_and_si128(left, low)),
                                     PairNibbles(_mm_and_si128(right, low))));
    *odd = RowsOf4(_mm_packus_epi16(PairNibbles(_mm_and_si128(_mm_srli_epi16(left, 4), low)),
                                    PairNibbles(_mm_and_si128(_mm_srli_epi16(right, 4), low))));
}

// Two tiles side by side: their rows of 4 bytes joined into rows of 8,
// stored two rows a register.
inline void Index4TilePair(const uint8_t* leftSrc, const uint8_t* rightSrc, uint8_t* const* row,
                           size_t at) {
    __m128i evenA, oddA, evenB, oddB;
    Index4Rows(leftSrc, &evenA, &oddA);
    Index4Rows(rightSrc, &evenB, &oddB);
    StoreRowPair(row[0] + at, row[2] + at, _mm_unpacklo_epi32(evenA, evenB));
    StoreRowPair(row[4] + at, row[6] + at, _mm_unpackhi_epi32(evenA, evenB));
    StoreRowPair(row[1] + at, row[3] + at, _mm_unpacklo_epi32(oddA, oddB));
    StoreRowPair(row[5] + at, row[7] + at, _mm_unpackhi_epi32(oddA, oddB));
}

inline void Index4Tile(const uint8_t* src, uint8_t* const* row, size_t at) {
    __m128i even, odd;
    Index4Rows(src, &even, &odd);
    for (int i = 0; i < 4; ++i) {
        Store32(row[2 * i] + at, even);
        Store32(row[2 * i + 1] + at, odd);
        even = _mm_srli_si128(even, 4);
        odd = _mm_srli_si128(odd, 4);
    }
}

// The tiles of one 8-row strip from column x on: pairs, then a last single
// tile.
inline void Index4StripEnd(const uint8_t* texels, uint8_t* const* row, int x, int w8, int y,
                           const TwiddleTable& t) {
    for (; x + 16 <= w8; x += 16)
        Index4TilePair(texels + (Position(t, x, y) >> 1), texels + (Position(t, x + 8, y) >> 1),
                       row, size_t(x) / 2);
    if (x < w8) Index4Tile(texels + (Position(t, x, y) >> 1), row, size_t(x) / 2);
}
#endif

}  // namespace tiles
}  // namespace

#endif
