// The SSE2 pair finder: 16 positions a step, each byte compared with the
// first of the pair and the byte after it with the second. Compiled with
// -msse2.
#include "decode/scan_pairs.h"

#ifdef __SSE2__

#include <emmintrin.h>

namespace {

size_t FindPairSse2(const uint8_t* data, size_t from, size_t end, uint8_t first, uint8_t second) {
    const __m128i a = _mm_set1_epi8(char(first)), b = _mm_set1_epi8(char(second));
    // data[p + 16] is the last byte a step reads: at most data[end].
    for (; from + 16 <= end; from += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from + 1));
        const unsigned hits = unsigned(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(here, a), _mm_cmpeq_epi8(next, b))));
        if (hits != 0) return from + size_t(__builtin_ctz(hits));
    }
    return FindPairPlain(data, from, end, first, second);
}

}  // namespace

const PairFinder g_Sse2PairFinder = FindPairSse2;

#else
const PairFinder g_Sse2PairFinder = nullptr;
#endif
