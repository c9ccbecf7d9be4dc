// The twiddle order and the twiddled decoder.
//
// A twiddled image interleaves the bits of its coordinates: the row's bits
// take the even positions and the column's the odd ones, so pixel (x, y) is
// texel (T[x] << 1) | T[y]. Within every 2 by 2 square the order is
// top-left, bottom-left, top-right, bottom-right, recursively.
#include <cstring>
#include <utility>

#include "decode/decode.h"
#include "decode/keyed.h"
#include "decode/pixel_avx2.h"
#include "decode/pixel_sse2.h"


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

// A bottom-up PixelBuffer: image row y, counted from the top, is buffer row
// h - 1 - y.
struct Rows {
    uint8_t* pixels;
    size_t stride;
    int height;
    uint8_t* Row(int y) const { return pixels + size_t(height - 1 - y) * stride; }
};

Rows MakeRows(uint8_t* pixels, int bits, int w, int h) {
    return {pixels, size_t(RowStride(bits, w)), h};
}

uint32_t Position(const TwiddleTable& t, int x, int y) {
    return (t.entry[x] << 1) | t.entry[y];
}

uint32_t Texel16(const uint8_t* texels, uint32_t position) {
    const uint8_t* p = texels + 2 * size_t(position);
    return uint32_t(p[0] | (p[1] << 8));
}

// The 16-bit path: colour mode, mask mode, or colour mode with the colour
// key painted in where the mask pass and the merge would paint it.
enum Mode16 { kColour16, kMask16, kKeyed16 };

struct Twiddled16 {
    const uint8_t* texels;
    Rows rows;
    int width;
    Mode16 mode;
    ColourExpansionRow colour;
    const TwiddleTable& t;
};

// Mask mode: a high byte of 15 or less (bits 12 to 15 clear) is the mask
// marker, anything else a grey of the high byte.
void MaskPixel(uint32_t texel, uint8_t* out) {
    const uint8_t high = uint8_t(texel >> 8);
    const bool marker = high <= 15;
    out[0] = marker ? 255 : high;
    out[1] = marker ? 0 : high;
    out[2] = marker ? 255 : high;
}

// Keyed mode: the marker (high byte 15 or less) and white (high byte 255)
// are the mask pixels whose blue and red are both 255.
void KeyedPixel(uint32_t texel, const ColourExpansionRow& colour, uint8_t* out) {
    const uint32_t high = (texel >> 8) & 0xFF;
    if (high > 15 && high != 255) return ExpandTexel(texel, colour, out);
    out[0] = 255;
    out[1] = 0;
    out[2] = 255;
}

void Twiddled16Plain(const Twiddled16& d, int x0, int x1, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
        uint8_t* out = d.rows.Row(y);
        for (int x = x0; x < x1; ++x) {
            const uint32_t texel = Texel16(d.texels, Position(d.t, x, y));
            if (d.mode == kMask16) MaskPixel(texel, out + 3 * size_t(x));
            else if (d.mode == kKeyed16) KeyedPixel(texel, d.colour, out + 3 * size_t(x));
            else ExpandTexel(texel, d.colour, out + 3 * size_t(x));
        }
    }
}

void Index8Plain(const uint8_t* texels, const Rows& rows, int x0, int x1, int y0, int y1,
                 const TwiddleTable& t) {
    for (int y = y0; y < y1; ++y) {
        uint8_t* out = rows.Row(y);
        for (int x = x0; x < x1; ++x) out[x] = texels[Position(t, x, y)];
    }
}

// One texel byte holds a vertical pair (upper pixel in the low nibble); the
// bitmap holds a horizontal pair (left pixel in the high nibble). Work on
// 2 by 2 squares: two texel bytes make one byte in each of two rows.
void Index4Plain(const uint8_t* texels, const Rows& rows, int x0, int x1, int y0, int y1,
                 const TwiddleTable& t) {
    for (int y = y0; y < y1; y += 2) {
        uint8_t* upper = rows.Row(y);
        uint8_t* lower = upper - rows.stride;
        const uint32_t ty = t.entry[y] >> 1;
        for (int x = x0; x < x1; x += 2) {
            const uint8_t a = texels[t.entry[x] | ty];
            const uint8_t b = texels[t.entry[x + 1] | ty];
            upper[x / 2] = uint8_t((a << 4) | (b & 0x0F));
            lower[x / 2] = uint8_t((a & 0xF0) | (b >> 4));
        }
    }
}

#if KESTRANE_SSE2
using namespace pixel_sse2;

// Picks lanes 0 and 2 (or 1 and 3) of a and of b: the even or odd rows of a
// twiddled tile, whose texels alternate between rows.
template <int kOdd>
__m128i PickRows(__m128i a, __m128i b) {
    const __m128 r = _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b),
                                    _MM_SHUFFLE(2 + kOdd, kOdd, 2 + kOdd, kOdd));
    return _mm_castps_si128(r);
}

// A 4 by 4 tile whose corner lies on a multiple of 4 holds 16 consecutive
// texels (32 bytes): the first 8 cover columns 0 and 1, the rest 2 and 3,
// alternating rows 0/1 and then 2/3.
// Eight texels into 4-byte pixels, in the decoder's mode.
void Pixels8(Mode16 mode, __m128i t, const Expansion& e, __m128i* lo, __m128i* hi) {
    if (mode == kMask16) Mask8(t, lo, hi);
    else if (mode == kKeyed16) ExpandKeyed8(t, e, lo, hi);
    else Expand8(t, e, lo, hi);
}

void Twiddled16Tile(const Twiddled16& d, const Expansion& e, int x, int y) {
    const uint8_t* src = d.texels + 2 * size_t(Position(d.t, x, y));
    __m128i a[2], b[2];
    Pixels8(d.mode, Load(src), e, &a[0], &a[1]);
    Pixels8(d.mode, Load(src + 16), e, &b[0], &b[1]);
    const bool room = x + 5 <= d.width;
    const size_t at = 3 * size_t(x);
    Store4(d.rows.Row(y) + at, PickRows<0>(a[0], b[0]), room);
    Store4(d.rows.Row(y + 1) + at, PickRows<1>(a[0], b[0]), room);
    Store4(d.rows.Row(y + 2) + at, PickRows<0>(a[1], b[1]), room);
    Store4(d.rows.Row(y + 3) + at, PickRows<1>(a[1], b[1]), room);
}

// Strips of four rows: taller strips keep more output rows in flight and
// measure slower.
void Twiddled16Tiles(const Twiddled16& d, int w4, int h4) {
    const Expansion e = MakeExpansion(d.colour);
    for (int y = 0; y < h4; y += 4)
        for (int x = 0; x < w4; x += 4) Twiddled16Tile(d, e, x, y);
}

// Byte-sized elements: the even ones of a then b, and the odd ones.
void UnzipBytes(__m128i* a, __m128i* b) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    const __m128i even = _mm_packus_epi16(_mm_and_si128(*a, low), _mm_and_si128(*b, low));
    const __m128i odd = _mm_packus_epi16(_mm_srli_epi16(*a, 8), _mm_srli_epi16(*b, 8));
    *a = even;
    *b = odd;
}

// The same for 16-bit elements; sign extension keeps packs from saturating.
void UnzipWords(__m128i* a, __m128i* b) {
    const __m128i even = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(*a, 16), 16),
                                         _mm_srai_epi32(_mm_slli_epi32(*b, 16), 16));
    const __m128i odd = _mm_packs_epi32(_mm_srai_epi32(*a, 16), _mm_srai_epi32(*b, 16));
    *a = even;
    *b = odd;
}

void UnzipDwords(__m128i* a, __m128i* b) {
    const __m128i even = PickRows<0>(*a, *b);
    *b = PickRows<1>(*a, *b);
    *a = even;
}

// An unzip of a run of registers moves the lowest index bit of its element
// size to the top and shifts the others down; a few of them turn twiddled
// order into row order.
template <void (*kUnzip)(__m128i*, __m128i*)>
void Unzip4(__m128i* r) {
    kUnzip(&r[0], &r[1]);
    kUnzip(&r[2], &r[3]);
    std::swap(r[1], r[2]);
}

// An 8 by 8 tile of bytes is 64 consecutive texels whose index bits, from
// the lowest, are y0 x0 y1 x1 y2 x2; unzipping bytes, then 16-bit and
// 32-bit elements, orders them x0 x1 x2 y0 y1 y2: eight rows of 8 bytes.
void Index8Tile(const uint8_t* texels, const Rows& rows, int x, int y, const TwiddleTable& t) {
    const uint8_t* src = texels + Position(t, x, y);
    __m128i r[4] = {Load(src), Load(src + 16), Load(src + 32), Load(src + 48)};
    Unzip4<UnzipBytes>(r);
    Unzip4<UnzipWords>(r);
    Unzip4<UnzipDwords>(r);
    for (int i = 0; i < 4; ++i) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rows.Row(y + 2 * i) + x), r[i]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rows.Row(y + 2 * i + 1) + x),
                         _mm_srli_si128(r[i], 8));
    }
}

// An 8 by 8 tile of 4-bit pixels is 32 consecutive bytes. Each 16-bit pair
// of them (columns x0 = 0 and 1 of two rows) is first turned from vertical
// into horizontal nibble pairs, low byte for the upper row; the byte index
// bits are then y0 y1 x1 y2 x2, and unzipping bytes twice and 16-bit
// elements once orders them x1 x2 y0 y1 y2: eight rows of 4 bytes.
__m128i SwapNibblePairs(__m128i w) {
    const __m128i upperLeft = _mm_and_si128(_mm_slli_epi16(w, 4), _mm_set1_epi16(0x00F0));
    const __m128i upperRight = _mm_and_si128(_mm_srli_epi16(w, 8), _mm_set1_epi16(0x000F));
    const __m128i lowerLeft = _mm_and_si128(_mm_slli_epi16(w, 8), Set16(0xF000));
    const __m128i lowerRight = _mm_and_si128(_mm_srli_epi16(w, 4), _mm_set1_epi16(0x0F00));
    return _mm_or_si128(_mm_or_si128(upperLeft, upperRight), _mm_or_si128(lowerLeft, lowerRight));
}

void Index4Tile(const uint8_t* texels, const Rows& rows, int x, int y, const TwiddleTable& t) {
    const uint8_t* src = texels + (Position(t, x, y) >> 1);
    __m128i a = SwapNibblePairs(Load(src)), b = SwapNibblePairs(Load(src + 16));
    UnzipBytes(&a, &b);
    UnzipBytes(&a, &b);
    UnzipWords(&a, &b);
    const size_t at = size_t(x) / 2;
    for (int i = 0; i < 4; ++i) {
        Store32(rows.Row(y + i) + at, a);
        Store32(rows.Row(y + 4 + i) + at, b);
        a = _mm_srli_si128(a, 4);
        b = _mm_srli_si128(b, 4);
    }
}

#if KESTRANE_SSSE3
// Within 16 consecutive twiddled bytes the index bits are y0 x0 y1 x1;
// this order makes them x0 x1 y0 y1, four rows of four. It serves both
// index paths (whose 4-bit bytes, once paired, have bits y1 x1 y2 x2).
SSSE3_TARGET __m128i RowsOf4(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_setr_epi8(0, 2, 8, 10, 1, 3, 9, 11, 4, 6, 12, 14, 5, 7, 13, 15));
}

// Two 8-byte rows, the low and the high half of v.
void StoreRowPair(uint8_t* upper, uint8_t* lower, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(upper), v);
    _mm_storeh_pi(reinterpret_cast<__m64*>(lower), _mm_castsi128_ps(v));
}

// The rows of one strip of tiles, the same for every tile of the strip:
// taken once, into locals, since a store through a byte pointer could
// otherwise change the Rows record and forces it to be read again.
template <int kCount>
struct StripRows {
    uint8_t* row[kCount];
    StripRows(const Rows& rows, int y) {
        for (int i = 0; i < kCount; ++i) row[i] = rows.Row(y + i);
    }
};

// The 8 by 8 byte tile in 16-byte quarters (bits y2, then x2, above the
// quarter's own four): each quarter reordered into rows of 4, and the
// left and right quarters joined into rows of 8.
SSSE3_TARGET void Index8TileSsse3(const uint8_t* src, uint8_t* const* row, size_t at) {
    const __m128i topLeft = RowsOf4(Load(src)), bottomLeft = RowsOf4(Load(src + 16));
    const __m128i topRight = RowsOf4(Load(src + 32)), bottomRight = RowsOf4(Load(src + 48));
    StoreRowPair(row[0] + at, row[1] + at, _mm_unpacklo_epi32(topLeft, topRight));
    StoreRowPair(row[2] + at, row[3] + at, _mm_unpackhi_epi32(topLeft, topRight));
    StoreRowPair(row[4] + at, row[5] + at, _mm_unpacklo_epi32(bottomLeft, bottomRight));
    StoreRowPair(row[6] + at, row[7] + at, _mm_unpackhi_epi32(bottomLeft, bottomRight));
}

// The nibbles of one row parity (upper: the low nibbles) of 16 texel
// bytes, whose bit 0 is x0: each horizontal pair becomes one bitmap byte,
// left pixel high, as left * 16 + right.
SSSE3_TARGET __m128i PairNibbles(__m128i nibbles) {
    return _mm_maddubs_epi16(nibbles, _mm_set1_epi16(0x0110));
}

// The 8 by 8 tile of 4-bit pixels: 32 bytes (x2 the top bit), each a
// vertical pair. Low and high nibbles give the even and the odd rows; once
// paired horizontally their byte bits are y1 x1 y2 x2, which RowsOf4 turns
// into four rows of 4 bytes each.
SSSE3_TARGET void Index4Rows(const uint8_t* src, __m128i* even, __m128i* odd) {
    const __m128i left = Load(src), right = Load(src + 16), low = _mm_set1_epi8(0x0F);
    *even = RowsOf4(_mm_packus_epi16(PairNibbles(_mm_and_si128(left, low)),
                                     PairNibbles(_mm_and_si128(right, low))));
    *odd = RowsOf4(_mm_packus_epi16(PairNibbles(_mm_and_si128(_mm_srli_epi16(left, 4), low)),
                                    PairNibbles(_mm_and_si128(_mm_srli_epi16(right, 4), low))));
}

// Two tiles side by side: their rows of 4 bytes joined into rows of 8,
// stored two rows a register.
SSSE3_TARGET void Index4TilePairSsse3(const uint8_t* leftSrc, const uint8_t* rightSrc,
                                      uint8_t* const* row, size_t at) {
    __m128i evenA, oddA, evenB, oddB;
    Index4Rows(leftSrc, &evenA, &oddA);
    Index4Rows(rightSrc, &evenB, &oddB);
    StoreRowPair(row[0] + at, row[2] + at, _mm_unpacklo_epi32(evenA, evenB));
    StoreRowPair(row[4] + at, row[6] + at, _mm_unpackhi_epi32(evenA, evenB));
    StoreRowPair(row[1] + at, row[3] + at, _mm_unpacklo_epi32(oddA, oddB));
    StoreRowPair(row[5] + at, row[7] + at, _mm_unpackhi_epi32(oddA, oddB));
}

SSSE3_TARGET void Index4TileSsse3(const uint8_t* src, uint8_t* const* row, size_t at) {
    __m128i even, odd;
    Index4Rows(src, &even, &odd);
    for (int i = 0; i < 4; ++i) {
        Store32(row[2 * i] + at, even);
        Store32(row[2 * i + 1] + at, odd);
        even = _mm_srli_si128(even, 4);
        odd = _mm_srli_si128(odd, 4);
    }
}

SSSE3_TARGET void Twiddled16TileSsse3(const uint8_t* src, Mode16 mode, const Expansion& e,
                                      uint8_t* const* row, size_t at, bool room) {
    __m128i a[2], b[2];
    Pixels8(mode, Load(src), e, &a[0], &a[1]);
    Pixels8(mode, Load(src + 16), e, &b[0], &b[1]);
    Store4Ssse3(row[0] + at, PickRows<0>(a[0], b[0]), room);
    Store4Ssse3(row[1] + at, PickRows<1>(a[0], b[0]), room);
    Store4Ssse3(row[2] + at, PickRows<0>(a[1], b[1]), room);
    Store4Ssse3(row[3] + at, PickRows<1>(a[1], b[1]), room);
}

SSSE3_TARGET void Twiddled16TilesSsse3(const Twiddled16& d, int w4, int h4) {
    const Expansion e = MakeExpansion(d.colour);
    for (int y = 0; y < h4; y += 4) {
        const StripRows<4> strip(d.rows, y);
        for (int x = 0; x < w4; x += 4)
            Twiddled16TileSsse3(d.texels + 2 * size_t(Position(d.t, x, y)), d.mode, e, strip.row,
                                3 * size_t(x), x + 6 <= d.width);
    }
}

SSSE3_TARGET void Index8TilesSsse3(const uint8_t* texels, const Rows& rows, int w8, int h8,
                                   const TwiddleTable& t) {
    for (int y = 0; y < h8; y += 8) {
        const StripRows<8> strip(rows, y);
        for (int x = 0; x < w8; x += 8)
            Index8TileSsse3(texels + Position(t, x, y), strip.row, size_t(x));
    }
}

SSSE3_TARGET void Index4TilesSsse3(const uint8_t* texels, const Rows& rows, int w8, int h8,
                                   const TwiddleTable& t) {
    for (int y = 0; y < h8; y += 8) {
        const StripRows<8> strip(rows, y);
        int x = 0;
        for (; x + 16 <= w8; x += 16)
            Index4TilePairSsse3(texels + (Position(t, x, y) >> 1),
                                texels + (Position(t, x + 8, y) >> 1), strip.row, size_t(x) / 2);
        if (x < w8) Index4TileSsse3(texels + (Position(t, x, y) >> 1), strip.row, size_t(x) / 2);
    }
}
#endif

#if KESTRANE_AVX2
using namespace pixel_avx2;

// A 4 by 4 tile of 16-bit texels (index bits y0 x0 y1 x1) with its 64-bit
// quarters reordered: the low lane holds rows 0 and 1, the high lane rows
// 2 and 3, and within a lane the even texels are the upper row.
AVX2_INLINE __m256i TileRowPairs(const uint8_t* src) {
    return _mm256_permute4x64_epi64(Load256(src), _MM_SHUFFLE(3, 1, 2, 0));
}

// Rows 0 and 2 of a tile in the lanes of `upper`, 1 and 3 in `lower`, each
// packed into its low 12 bytes.
AVX2_INLINE void StoreTileRows(uint8_t* const* row, size_t at, bool room, __m256i upper,
                               __m256i lower) {
    Store12(row[0] + at, Low(upper), room);
    Store12(row[2] + at, High(upper), room);
    Store12(row[1] + at, Low(lower), room);
    Store12(row[3] + at, High(lower), room);
}

// Colour and keyed mode: the texels put in row order within each lane
// half, so that interleaving blue-green with red gives each row's four
// pixels in one lane.
template <bool kKeyed>
AVX2_INLINE void ColourTileAvx2(const uint8_t* src, const pixel_avx2::Expansion& e,
                                uint8_t* const* row, size_t at, bool room) {
    const __m256i byRow = _mm256_shuffle_epi8(
        TileRowPairs(src),
        Lanes(_mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15)));
    __m256i blueGreen, red;
    if (kKeyed) ExpandKeyed16(byRow, e, &blueGreen, &red);
    else Expand16(byRow, e, &blueGreen, &red);
    const __m256i pack = Lanes(_mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    StoreTileRows(row, at, room, _mm256_shuffle_epi8(_mm256_unpacklo_epi16(blueGreen, red), pack),
                  _mm256_shuffle_epi8(_mm256_unpackhi_epi16(blueGreen, red), pack));
}

// Mask mode: one 16-bit lane holds a whole pixel, so one shuffle picks a
// row's texels and spreads them into 3-byte pixels (blue, green, blue).
AVX2_INLINE void MaskTileAvx2(const uint8_t* src, uint8_t* const* row, size_t at, bool room) {
    const __m256i pixels = Mask16(TileRowPairs(src));
    const __m256i upper = Lanes(_mm_setr_epi8(0, 1, 0, 4, 5, 4, 8, 9, 8, 12, 13, 12, -1, -1, -1, -1));
    const __m256i lower = Lanes(_mm_setr_epi8(2, 3, 2, 6, 7, 6, 10, 11, 10, 14, 15, 14, -1, -1, -1, -1));
    StoreTileRows(row, at, room, _mm256_shuffle_epi8(pixels, upper),
                  _mm256_shuffle_epi8(pixels, lower));
}

template <Mode16 kMode>
AVX2_INLINE void Tile16Avx2(const uint8_t* src, const pixel_avx2::Expansion& e, uint8_t* const* row,
                            size_t at, bool room) {
    if (kMode == kMask16) MaskTileAvx2(src, row, at, room);
    else ColourTileAvx2<kMode == kKeyed16>(src, e, row, at, room);
}

// Strips go in pairs where they can: the tiles at (x, y) and (x, y + 4)
// are the two halves of one 64-byte line of texels, then read at once.
template <Mode16 kMode>
AVX2_TARGET void Twiddled16TilesAvx2(const Twiddled16& d, int w4, int h4) {
    const pixel_avx2::Expansion e = Widen(MakeExpansion(d.colour));
    const uint8_t* const texels = d.texels;
    const int width = d.width;
    int y = 0;
    for (; y + 8 <= h4; y += 8) {
        const StripRows<8> strip(d.rows, y);
        for (int x = 0; x < w4; x += 4) {
            const uint8_t* src = texels + 2 * size_t(Position(d.t, x, y));
            const size_t at = 3 * size_t(x);
            const bool room = x + 6 <= width;
            Tile16Avx2<kMode>(src, e, strip.row, at, room);
            Tile16Avx2<kMode>(src + 32, e, strip.row + 4, at, room);
        }
    }
    if (y < h4) {
        const StripRows<4> strip(d.rows, y);
        for (int x = 0; x < w4; x += 4)
            Tile16Avx2<kMode>(texels + 2 * size_t(Position(d.t, x, y)), e, strip.row, 3 * size_t(x),
                              x + 6 <= width);
    }
}

// Index4Rows on two tiles at once, one in each lane: `first` holds their
// first 16 bytes, `second` the rest.
AVX2_INLINE void Index4RowsAvx2(__m256i first, __m256i second, __m256i* even, __m256i* odd) {
    const __m256i low = _mm256_set1_epi8(0x0F), pair = _mm256_set1_epi16(0x0110);
    const __m256i order =
        Lanes(_mm_setr_epi8(0, 2, 8, 10, 1, 3, 9, 11, 4, 6, 12, 14, 5, 7, 13, 15));
    const __m256i evenFirst = _mm256_maddubs_epi16(_mm256_and_si256(first, low), pair);
    const __m256i evenSecond = _mm256_maddubs_epi16(_mm256_and_si256(second, low), pair);
    const __m256i oddFirst =
        _mm256_maddubs_epi16(_mm256_and_si256(_mm256_srli_epi16(first, 4), low), pair);
    const __m256i oddSecond =
        _mm256_maddubs_epi16(_mm256_and_si256(_mm256_srli_epi16(second, 4), low), pair);
    *even = _mm256_shuffle_epi8(_mm256_packus_epi16(evenFirst, evenSecond), order);
    *odd = _mm256_shuffle_epi8(_mm256_packus_epi16(oddFirst, oddSecond), order);
}

// v holds, lane by lane, the 4-byte rows of tiles 0 and 1 (low lane) and
// 2 and 3 (high lane) interleaved: after the 64-bit reorder each lane is
// one 16-byte row across the four tiles.
AVX2_INLINE void StoreRows16(uint8_t* upper, uint8_t* lower, __m256i v) {
    v = _mm256_permute4x64_epi64(v, _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(upper), Low(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lower), High(v));
}

// Four 8 by 8 tiles of 4-bit pixels side by side: 32 pixels, rows of 16
// bytes. Tiles 0 and 2 share registers, as do 1 and 3.
AVX2_INLINE void Index4TileQuadAvx2(const uint8_t* const* src, uint8_t* const* row, size_t at) {
    __m256i even02, odd02, even13, odd13;
    Index4RowsAvx2(Load2x128(src[0], src[2]), Load2x128(src[0] + 16, src[2] + 16), &even02, &odd02);
    Index4RowsAvx2(Load2x128(src[1], src[3]), Load2x128(src[1] + 16, src[3] + 16), &even13, &odd13);
    StoreRows16(row[0] + at, row[2] + at, _mm256_unpacklo_epi32(even02, even13));
    StoreRows16(row[4] + at, row[6] + at, _mm256_unpackhi_epi32(even02, even13));
    StoreRows16(row[1] + at, row[3] + at, _mm256_unpacklo_epi32(odd02, odd13));
    StoreRows16(row[5] + at, row[7] + at, _mm256_unpackhi_epi32(odd02, odd13));
}

// A 4 by 4 transpose of 4-byte rows within each lane: a[i] holds rows
// 0, 2, 4, 6 (or 1, 3, 5, 7) of tile i in its low lane and of tile i + 4 in
// its high one; out[j] gets row 2j (or 2j + 1) across all eight tiles.
AVX2_INLINE void JoinRows(const __m256i* a, __m256i* out) {
    const __m256i lo01 = _mm256_unpacklo_epi32(a[0], a[1]), lo23 = _mm256_unpacklo_epi32(a[2], a[3]);
    const __m256i hi01 = _mm256_unpackhi_epi32(a[0], a[1]), hi23 = _mm256_unpackhi_epi32(a[2], a[3]);
    out[0] = _mm256_unpacklo_epi64(lo01, lo23);
    out[1] = _mm256_unpackhi_epi64(lo01, lo23);
    out[2] = _mm256_unpacklo_epi64(hi01, hi23);
    out[3] = _mm256_unpackhi_epi64(hi01, hi23);
}

// Eight 8 by 8 tiles of 4-bit pixels side by side: 64 pixels, rows of 32
// bytes, which need no crossing between lanes when tile i shares its
// registers with tile i + 4.
AVX2_INLINE void Index4TileOctAvx2(const uint8_t* const* src, uint8_t* const* row, size_t at) {
    __m256i even[4], odd[4];
    for (int i = 0; i < 4; ++i)
        Index4RowsAvx2(Load2x128(src[i], src[i + 4]), Load2x128(src[i] + 16, src[i + 4] + 16),
                       &even[i], &odd[i]);
    __m256i rows[4];
    JoinRows(even, rows);
    for (int j = 0; j < 4; ++j) _mm256_storeu_si256(reinterpret_cast<__m256i*>(row[2 * j] + at), rows[j]);
    JoinRows(odd, rows);
    for (int j = 0; j < 4; ++j)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row[2 * j + 1] + at), rows[j]);
}

// The tiles of one 8-row strip from column x0 to x1, 64 pixels at a time;
// where x1 is the end of the tiled part, narrower ones finish the row.
AVX2_INLINE void Index4StripAvx2(const uint8_t* texels, uint8_t* const* row, int x0, int x1,
                                 int w8, int y, const TwiddleTable& t) {
    int x = x0;
    for (; x + 64 <= x1; x += 64) {
        const uint8_t* src[8];
        for (int i = 0; i < 8; ++i) src[i] = texels + (Position(t, x + 8 * i, y) >> 1);
        Index4TileOctAvx2(src, row, size_t(x) / 2);
    }
    if (x1 < w8) return;
    for (; x + 32 <= w8; x += 32) {
        const uint8_t* const src[4] = {
            texels + (Position(t, x, y) >> 1), texels + (Position(t, x + 8, y) >> 1),
            texels + (Position(t, x + 16, y) >> 1), texels + (Position(t, x + 24, y) >> 1)};
        Index4TileQuadAvx2(src, row, size_t(x) / 2);
    }
    for (; x + 16 <= w8; x += 16)
        Index4TilePairSsse3(texels + (Position(t, x, y) >> 1),
                            texels + (Position(t, x + 8, y) >> 1), row, size_t(x) / 2);
    if (x < w8) Index4TileSsse3(texels + (Position(t, x, y) >> 1), row, size_t(x) / 2);
}

// Strips go in pairs: the tiles at (x, y) and (x, y + 8) share each 64-byte
// line of texels, which is then read once, 64 pixels of both strips at a
// time, instead of half of it now and the other half a strip later.
AVX2_TARGET void Index4TilesAvx2(const uint8_t* texels, const Rows& rows, int w8, int h8,
                                 const TwiddleTable& t) {
    int y = 0;
    for (; y + 16 <= h8; y += 16) {
        const StripRows<16> strip(rows, y);
        for (int x = 0; x + 64 <= w8; x += 64) {
            Index4StripAvx2(texels, strip.row, x, x + 64, w8, y, t);
            Index4StripAvx2(texels, strip.row + 8, x, x + 64, w8, y + 8, t);
        }
        Index4StripAvx2(texels, strip.row, w8 - w8 % 64, w8, w8, y, t);
        Index4StripAvx2(texels, strip.row + 8, w8 - w8 % 64, w8, w8, y + 8, t);
    }
    if (y < h8) {
        const StripRows<8> strip(rows, y);
        Index4StripAvx2(texels, strip.row, 0, w8, w8, y, t);
    }
}
#endif

const int kTile16 = 4, kTileIndex = 8;
#else
const int kTile16 = 0, kTileIndex = 0;
#endif

// Whole tiles cover the image up to a multiple of the tile size; the plain
// loops take the right and bottom edges.
int TiledPart(int side, int tile) { return tile == 0 ? 0 : side - side % tile; }

void DecodeTwiddled16(const Twiddled16& d, int w, int h) {
    const int w4 = TiledPart(w, kTile16), h4 = TiledPart(h, kTile16);
#if KESTRANE_AVX2
    if (HasAvx2() && d.mode == kMask16) Twiddled16TilesAvx2<kMask16>(d, w4, h4);
    else if (HasAvx2() && d.mode == kKeyed16) Twiddled16TilesAvx2<kKeyed16>(d, w4, h4);
    else if (HasAvx2()) Twiddled16TilesAvx2<kColour16>(d, w4, h4);
    else
#endif
#if KESTRANE_SSSE3
    if (HasSsse3()) Twiddled16TilesSsse3(d, w4, h4);
    else Twiddled16Tiles(d, w4, h4);
#elif KESTRANE_SSE2
    Twiddled16Tiles(d, w4, h4);
#endif
    Twiddled16Plain(d, w4, w, 0, h4);
    Twiddled16Plain(d, 0, w, h4, h);
}

void DecodeIndex8(uint8_t* pixels, const uint8_t* texels, int w, int h, const TwiddleTable& t) {
    const Rows rows = MakeRows(pixels, 8, w, h);
    const int w8 = TiledPart(w, kTileIndex), h8 = TiledPart(h, kTileIndex);
#if KESTRANE_SSSE3
    if (HasSsse3()) Index8TilesSsse3(texels, rows, w8, h8, t);
    else
#endif
#if KESTRANE_SSE2
    for (int y = 0; y < h8; y += 8)
        for (int x = 0; x < w8; x += 8) Index8Tile(texels, rows, x, y, t);
#endif
    Index8Plain(texels, rows, w8, w, 0, h8, t);
    Index8Plain(texels, rows, 0, w, h8, h, t);
}

// w and h are even here, so the edges left by whole tiles are too.
void DecodeIndex4(uint8_t* pixels, const uint8_t* texels, int w, int h, const TwiddleTable& t) {
    const Rows rows = MakeRows(pixels, 4, w, h);
    const int w8 = TiledPart(w, kTileIndex), h8 = TiledPart(h, kTileIndex);
#if KESTRANE_AVX2
    if (HasAvx2()) Index4TilesAvx2(texels, rows, w8, h8, t);
    else
#endif
#if KESTRANE_SSSE3
    if (HasSsse3()) Index4TilesSsse3(texels, rows, w8, h8, t);
    else
#endif
#if KESTRANE_SSE2
    for (int y = 0; y < h8; y += 8)
        for (int x = 0; x < w8; x += 8) Index4Tile(texels, rows, x, y, t);
#endif
    Index4Plain(texels, rows, w8, w, 0, h8, t);
    Index4Plain(texels, rows, 0, w, h8, h, t);
}

}  // namespace

void DecodeTwiddled(uint8_t* pixels, const uint8_t* texels, int width, int height,
                    int pixelFormat, int maskFlag) {
    if (width <= 0 || height <= 0) return;
    if (pixelFormat != 5 && pixelFormat != 6 && maskFlag == 0 && !HasColourRow(pixelFormat))
        return;
    TwiddleTable table;
    BuildTwiddleTable(&table);
    if (pixelFormat == 5) return DecodeIndex4(pixels, texels, width, height, table);
    if (pixelFormat == 6) return DecodeIndex8(pixels, texels, width, height, table);
    // Mask mode uses no colour row; any row will do as a placeholder.
    const ColourExpansionRow& colour = ColourExpansion[maskFlag != 0 ? 0 : pixelFormat];
    const Twiddled16 d{texels, MakeRows(pixels, 24, width, height), width,
                       maskFlag != 0 ? kMask16 : kColour16, colour, table};
    DecodeTwiddled16(d, width, height);
}

void DecodeTwiddledKeyed(uint8_t* pixels, const uint8_t* texels, int width, int height,
                         int pixelFormat) {
    if (width <= 0 || height <= 0 || !HasColourRow(pixelFormat)) return;
    TwiddleTable table;
    BuildTwiddleTable(&table);
    const Twiddled16 d{texels, MakeRows(pixels, 24, width, height), width, kKeyed16,
                       ColourExpansion[pixelFormat], table};
    DecodeTwiddled16(d, width, height);
}
