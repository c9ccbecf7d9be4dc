// The SSE2 tier: 4 by 4 tiles of 16-bit texels, 8 by 8 tiles of indices
// put in row order by unzipping, and linear rows eight texels at a time.
// Compiled with -msse2; every x86-64 has it.
#include "decode/tiles.h"

#ifdef __SSE2__

namespace {

using namespace pixel_sse2;
using tiles::PickRows;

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
    const __m128i second = r[1];
    r[1] = r[2];
    r[2] = second;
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
        _mm_storel_epi64(reinterpret_cast<__m128i*>(RowOf(rows, y + 2 * i) + x), r[i]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(RowOf(rows, y + 2 * i + 1) + x),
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
        Store32(RowOf(rows, y + i) + at, a);
        Store32(RowOf(rows, y + 4 + i) + at, b);
        a = _mm_srli_si128(a, 4);
        b = _mm_srli_si128(b, 4);
    }
}

void Index8Tiles(const uint8_t* texels, const Rows& rows, int w8, int h8, const TwiddleTable& t) {
    for (int y = 0; y < h8; y += 8)
        for (int x = 0; x < w8; x += 8) Index8Tile(texels, rows, x, y, t);
}

void Index4Tiles(const uint8_t* texels, const Rows& rows, int w8, int h8, const TwiddleTable& t) {
    for (int y = 0; y < h8; y += 8)
        for (int x = 0; x < w8; x += 8) Index4Tile(texels, rows, x, y, t);
}

const DecodeKernels kSse2 = {
    "sse2", 4, 8, tiles::Twiddled16Tiles<Sse2Store>, Index8Tiles, Index4Tiles,
    tiles::LinearRow<Sse2Store>,
};

}  // namespace

const DecodeKernels* const g_Sse2Kernels = &kSse2;

#else
const DecodeKernels* const g_Sse2Kernels = nullptr;
#endif
