// SSE2 building blocks shared by the 16-bit colour decoders: turning eight
// 16-bit texels into 3-byte pixels, and storing four pixels without touching
// bytes outside the row; with SSSE3, a one-shuffle store. Included by the
// tier files (decode/kernels.h), compiled each for its own instruction set,
// and by code that uses SSE2 where the build's baseline has it.
//
// Everything here has internal linkage: a function that the SSE2 file and
// the AVX2 file both compile must not become one symbol, or the linker could
// hand the SSE2 callers the copy built for AVX2.
#pragma once

// Set where the whole build may use SSE2: any x86-64, and 32-bit builds
// made for it.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define KESTRANE_SSE2 1
#else
#define KESTRANE_SSE2 0
#endif

#if KESTRANE_SSE2
#include <emmintrin.h>
#ifdef __SSSE3__
#include <tmmintrin.h>
#endif

#include <cstring>

#include "decode/decode.h"

namespace {
namespace pixel_sse2 {

// A ColourExpansion row spread over the lanes. The left shifts are done
// as multiplications, which run beside the shifts and shuffles that the
// rest of the work needs.
struct Expansion {
    __m128i blueFactor, greenFactor, redShift, blueMask, greenMask, redMask;
};

inline __m128i Set16(int v) { return _mm_set1_epi16(static_cast<short>(v)); }

// Green goes straight to bits 8 to 15: (t >> s) << 8 is t << (8 - s) under
// the mask moved up by 8; every row's green shift is at most 8.
inline Expansion MakeExpansion(const ColourExpansionRow& row) {
    return {Set16(1 << row.blueShift),        Set16(1 << (8 - row.greenShift)),
            _mm_cvtsi32_si128(row.redShift),  Set16(row.blueMask),
            Set16(row.greenMask << 8),        Set16(row.redMask)};
}

// Blue and green in one 16-bit lane, red in another, interleaved into
// pixels of 4 bytes (blue, green, red, 0): texels 0-3 in *lo, 4-7 in *hi.
inline void Interleave(__m128i blueGreen, __m128i red, __m128i* lo, __m128i* hi) {
    *lo = _mm_unpacklo_epi16(blueGreen, red);
    *hi = _mm_unpackhi_epi16(blueGreen, red);
}

// ExpandTexel on eight texels at once. The expansion only moves and masks
// bits, so each 16-bit lane yields its three bytes independently.
inline void ExpandLanes(__m128i t, const Expansion& e, __m128i* blueGreen, __m128i* red) {
    const __m128i blue = _mm_and_si128(_mm_mullo_epi16(t, e.blueFactor), e.blueMask);
    const __m128i green = _mm_and_si128(_mm_mullo_epi16(t, e.greenFactor), e.greenMask);
    *blueGreen = _mm_or_si128(blue, green);
    *red = _mm_and_si128(_mm_srl_epi16(t, e.redShift), e.redMask);
}

inline void Expand8(__m128i t, const Expansion& e, __m128i* lo, __m128i* hi) {
    __m128i blueGreen, red;
    ExpandLanes(t, e, &blueGreen, &red);
    Interleave(blueGreen, red, lo, hi);
}

// The texels whose pixel the mask pass and the merge together paint with
// the colour key: a high byte of 15 or less (the mask marker) or of 255 (a
// white mask pixel). Adding 0x100 moves 255 to 0 and the rest up by one.
inline __m128i Keyed8(__m128i t) {
    return _mm_cmplt_epi16(_mm_srli_epi16(_mm_add_epi16(t, Set16(0x100)), 8), Set16(17));
}

// Expand8 with the colour key (255, 0, 255) in place of keyed texels: both
// the blue-green and the red lane then read 0x00FF.
inline void ExpandKeyed8(__m128i t, const Expansion& e, __m128i* lo, __m128i* hi) {
    __m128i blueGreen, red;
    ExpandLanes(t, e, &blueGreen, &red);
    const __m128i key = Keyed8(t), magenta = _mm_and_si128(key, Set16(0x00FF));
    Interleave(_mm_or_si128(_mm_andnot_si128(key, blueGreen), magenta),
               _mm_or_si128(_mm_andnot_si128(key, red), magenta), lo, hi);
}

// The mask pass on eight texels: a high byte h of 15 or less gives the
// marker 255, 0, 255; any other gives h, h, h.
inline void Mask8(__m128i t, __m128i* lo, __m128i* hi) {
    const __m128i high = _mm_srli_epi16(t, 8);
    const __m128i keep = _mm_cmpgt_epi16(high, Set16(15));
    const __m128i blue = _mm_or_si128(_mm_and_si128(high, keep), _mm_andnot_si128(keep, Set16(255)));
    const __m128i blueGreen = _mm_or_si128(blue, _mm_and_si128(t, _mm_and_si128(keep, Set16(0xFF00))));
    Interleave(blueGreen, blue, lo, hi);
}

// Stores four 4-byte pixels as 12 bytes at `out`: each 64-bit half packs
// its two pixels into 6 bytes, and the halves go out as two overlapping
// 8-byte stores. With room to spare the second store runs 2 bytes past the
// group, into the next group of the same row, which rewrites them; at the
// end of a row the last 6 bytes are copied exactly, so fill bytes stay
// untouched.
inline void Store4(uint8_t* out, __m128i px, bool roomToSpare) {
    const __m128i low24 = _mm_set_epi32(0, 0xFFFFFF, 0, 0xFFFFFF);
    const __m128i next24 = _mm_set_epi32(0xFFFF, static_cast<int>(0xFF000000u), 0xFFFF,
                                         static_cast<int>(0xFF000000u));
    const __m128i pairs =
        _mm_or_si128(_mm_and_si128(px, low24), _mm_and_si128(_mm_srli_epi64(px, 8), next24));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), pairs);
    if (roomToSpare) {
        _mm_storeh_pi(reinterpret_cast<__m64*>(out + 6), _mm_castsi128_ps(pairs));
        return;
    }
    uint8_t spill[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(spill), pairs);
    std::memcpy(out + 6, spill + 8, 6);
}

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The low 4 bytes of v at `out`.
inline void Store32(uint8_t* out, __m128i v) {
    const int bytes = _mm_cvtsi128_si32(v);
    std::memcpy(out, &bytes, 4);
}

// 12 packed bytes, the low ones of v. With room for 16 bytes, one store
// whose last 4 bytes the next pixels of the row rewrite; else exactly 12.
inline void Store12(uint8_t* out, __m128i v, bool roomFor16) {
    if (roomFor16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        return;
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), v);
    Store32(out + 8, _mm_srli_si128(v, 8));
}

#ifdef __SSSE3__
// Four 4-byte pixels packed into 12 bytes by one shuffle. With two more
// pixels of the row still to come, one 16-byte store, whose last 4 bytes
// those pixels rewrite; else exactly 12 bytes.
inline void Store4Ssse3(uint8_t* out, __m128i px, bool roomFor16) {
    Store12(out,
            _mm_shuffle_epi8(px, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1)),
            roomFor16);
}
#endif

// The two ways to store four pixels, with the number of pixels that must
// follow in the row for a store to spill over them.
struct Sse2Store {
    static constexpr int kSpillPixels = 1;
    static void Put(uint8_t* out, __m128i px, bool room) { Store4(out, px, room); }
};
#ifdef __SSSE3__
struct Ssse3Store {
    static constexpr int kSpillPixels = 2;
    static void Put(uint8_t* out, __m128i px, bool room) { Store4Ssse3(out, px, room); }
};
#endif

}  // namespace pixel_sse2
}  // namespace

#endif
