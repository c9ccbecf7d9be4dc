// AVX2 building blocks for the tiles that 16-byte registers leave
// instruction-bound; included by kernels_avx2.cpp alone, which is compiled
// for AVX2 and chosen at run time, so the program still runs on processors
// without it. Internal linkage throughout, as in pixel_sse2.h.
//
// The 32-bit Windows build cannot count on a 32-byte aligned stack, so
// nothing here keeps a 32-byte vector in memory: every load and store is
// unaligned, and vectors travel between functions only where the functions
// are inlined into one another.
#pragma once

#include "decode/pixel_sse2.h"

#ifdef __AVX2__
#include <immintrin.h>

#define AVX2_INLINE __attribute__((always_inline)) inline

namespace {
namespace pixel_avx2 {

// The same constant in both 16-byte lanes.
AVX2_INLINE __m256i Lanes(__m128i v) { return _mm256_broadcastsi128_si256(v); }

AVX2_INLINE __m256i Load256(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Two 16-byte blocks from anywhere, the first in the low lane.
AVX2_INLINE __m256i Load2x128(const uint8_t* low, const uint8_t* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(pixel_sse2::Load(low)),
                                   pixel_sse2::Load(high), 1);
}

AVX2_INLINE __m128i Low(__m256i v) { return _mm256_castsi256_si128(v); }
AVX2_INLINE __m128i High(__m256i v) { return _mm256_extracti128_si256(v, 1); }

// The pixel_sse2::Expansion lanes widened to 32 bytes.
struct Expansion {
    __m256i blueFactor, greenFactor, blueMask, greenMask, redMask;
    __m128i redShift;
};

AVX2_INLINE Expansion Widen(const pixel_sse2::Expansion& e) {
    return {Lanes(e.blueFactor), Lanes(e.greenFactor), Lanes(e.blueMask),
            Lanes(e.greenMask),  Lanes(e.redMask),     e.redShift};
}

// ExpandTexel on sixteen texels: blue and green in one 16-bit lane, red in
// the low byte of another, as pixel_sse2::Expand8 computes them.
AVX2_INLINE void Expand16(__m256i t, const Expansion& e, __m256i* blueGreen, __m256i* red) {
    const __m256i blue = _mm256_and_si256(_mm256_mullo_epi16(t, e.blueFactor), e.blueMask);
    const __m256i green = _mm256_and_si256(_mm256_mullo_epi16(t, e.greenFactor), e.greenMask);
    *blueGreen = _mm256_or_si256(blue, green);
    *red = _mm256_and_si256(_mm256_srl_epi16(t, e.redShift), e.redMask);
}

// Expand16 with the colour key in place of keyed texels (see
// pixel_sse2::Keyed8).
AVX2_INLINE void ExpandKeyed16(__m256i t, const Expansion& e, __m256i* blueGreen, __m256i* red) {
    Expand16(t, e, blueGreen, red);
    const __m256i shifted = _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_set1_epi16(0x100)), 8);
    const __m256i key = _mm256_cmpgt_epi16(_mm256_set1_epi16(17), shifted);
    const __m256i magenta = _mm256_set1_epi16(0x00FF);
    *blueGreen = _mm256_blendv_epi8(*blueGreen, magenta, key);
    *red = _mm256_blendv_epi8(*red, magenta, key);
}

// The mask pass on sixteen texels, as one 16-bit lane a pixel: blue (and
// red) in the low byte, green in the high one. A high byte h of 15 or less
// gives the marker 255, 0, 255; any other gives h, h, h.
AVX2_INLINE __m256i Mask16(__m256i t) {
    const __m256i high = _mm256_srli_epi16(t, 8);
    const __m256i keep = _mm256_cmpgt_epi16(high, _mm256_set1_epi16(15));
    const __m256i grey = _mm256_or_si256(high, _mm256_and_si256(t, _mm256_set1_epi16(-256)));
    return _mm256_blendv_epi8(_mm256_set1_epi16(0x00FF), grey, keep);
}

}  // namespace pixel_avx2
}  // namespace

#endif
