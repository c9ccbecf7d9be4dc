// The AVX2 pair finder: 64 positions a step, as two halves of 32 whose
// matches are tested together, so that a step costs one branch. Compiled
// with -mavx2.
#include "decode/scan_pairs.h"

#ifdef __AVX2__

#include <immintrin.h>

namespace {

inline __m256i PairsAt(const uint8_t* p, __m256i a, __m256i b) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    return _mm256_and_si256(_mm256_cmpeq_epi8(here, a), _mm256_cmpeq_epi8(next, b));
}

size_t FindPairAvx2(const uint8_t* data, size_t from, size_t end, uint8_t first, uint8_t second) {
    const __m256i a = _mm256_set1_epi8(char(first)), b = _mm256_set1_epi8(char(second));
    // data[p + 64] is the last byte a step reads: at most data[end].
    for (; from + 64 <= end; from += 64) {
        const __m256i low = PairsAt(data + from, a, b), high = PairsAt(data + from + 32, a, b);
        if (_mm256_testz_si256(_mm256_or_si256(low, high), _mm256_or_si256(low, high))) continue;
        const uint64_t hits = uint64_t(uint32_t(_mm256_movemask_epi8(low))) |
                              uint64_t(uint32_t(_mm256_movemask_epi8(high))) << 32;
        return from + size_t(__builtin_ctzll(hits));
    }
    return g_Sse2PairFinder != nullptr ? g_Sse2PairFinder(data, from, end, first, second)
                                       : FindPairPlain(data, from, end, first, second);
}

}  // namespace

const PairFinder g_Avx2PairFinder = FindPairAvx2;

#else
const PairFinder g_Avx2PairFinder = nullptr;
#endif
