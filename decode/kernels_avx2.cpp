// The AVX2 tier: 16-bit tiles two strips at a time, 4-bit index tiles
// eight abreast; the rest as in the SSSE3 tier. Compiled with -mavx2.
#include "decode/pixel_avx2.h"
#include "decode/tiles.h"

#ifdef __AVX2__

namespace {

using namespace pixel_avx2;
using pixel_sse2::MakeExpansion;
using pixel_sse2::Store12;
using tiles::StripRows;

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
AVX2_INLINE void ColourTileAvx2(const uint8_t* src, const Expansion& e,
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
AVX2_INLINE void Tile16Avx2(const uint8_t* src, const Expansion& e, uint8_t* const* row,
                            size_t at, bool room) {
    if (kMode == kMask16) MaskTileAvx2(src, row, at, room);
    else ColourTileAvx2<kMode == kKeyed16>(src, e, row, at, room);
}

// Strips go in pairs where they can: the tiles at (x, y) and (x, y + 4)
// are the two halves of one 64-byte line of texels, then read at once.
// One function a mode, each with its registers to itself: inlined into one
// switch, the three loops measured slower.
template <Mode16 kMode>
__attribute__((noinline)) void Twiddled16TilesAvx2(const Twiddled16& d, int w4, int h4) {
    const Expansion e = Widen(MakeExpansion(d.colour));
    const uint8_t* const texels = d.texels;
    const int width = d.width;
    int y = 0;
    for (; y + 8 <= h4; y += 8) {
        const StripRows<8> strip(d.rows, y);
        for (int x = 0; x < w4; x += 4) {
            const uint8_t* src = texels + 2 * size_t(Position(*d.t, x, y));
            const size_t at = 3 * size_t(x);
            const bool room = x + 6 <= width;
            Tile16Avx2<kMode>(src, e, strip.row, at, room);
            Tile16Avx2<kMode>(src + 32, e, strip.row + 4, at, room);
        }
    }
    if (y < h4) {
        const StripRows<4> strip(d.rows, y);
        for (int x = 0; x < w4; x += 4)
            Tile16Avx2<kMode>(texels + 2 * size_t(Position(*d.t, x, y)), e, strip.row, 3 * size_t(x),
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
    // From a multiple of 64, tile i's column bits lie apart from x's:
    // T[x + 8i] = T[x] + T[8i], and its bytes start T[8i] further on.
    static constexpr uint32_t kTileBytes[8] = {0, 64, 256, 320, 1024, 1088, 1280, 1344};
    int x = x0;
    for (; x + 64 <= x1; x += 64) {
        const uint8_t* const base = texels + (Position(t, x, y) >> 1);
        const uint8_t* src[8];
        for (int i = 0; i < 8; ++i) src[i] = base + kTileBytes[i];
        Index4TileOctAvx2(src, row, size_t(x) / 2);
    }
    if (x1 < w8) return;
    for (; x + 32 <= w8; x += 32) {
        const uint8_t* const src[4] = {
            texels + (Position(t, x, y) >> 1), texels + (Position(t, x + 8, y) >> 1),
            texels + (Position(t, x + 16, y) >> 1), texels + (Position(t, x + 24, y) >> 1)};
        Index4TileQuadAvx2(src, row, size_t(x) / 2);
    }
    tiles::Index4StripEnd(texels, row, x, w8, y, t);
}

// Strips go in pairs: the tiles at (x, y) and (x, y + 8) share each 64-byte
// line of texels, which is then read once, 64 pixels of both strips at a
// time, instead of half of it now and the other half a strip later.
void Index4TilesAvx2(const uint8_t* texels, const Rows& rows, int w8, int h8,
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

void Twiddled16Tiles(const Twiddled16& d, int w4, int h4) {
    if (d.mode == kMask16) Twiddled16TilesAvx2<kMask16>(d, w4, h4);
    else if (d.mode == kKeyed16) Twiddled16TilesAvx2<kKeyed16>(d, w4, h4);
    else Twiddled16TilesAvx2<kColour16>(d, w4, h4);
}

// Index bytes and linear rows gain nothing from 32-byte registers: the
// SSSE3 tiles, compiled here for AVX2.
const DecodeKernels kAvx2 = {
    "avx2", 4, 8, Twiddled16Tiles, tiles::Index8Tiles, Index4TilesAvx2,
    tiles::LinearRow<pixel_sse2::Ssse3Store>,
};

}  // namespace

const DecodeKernels* const g_Avx2Kernels = &kAvx2;

#else
const DecodeKernels* const g_Avx2Kernels = nullptr;
#endif
