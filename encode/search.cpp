// The nearest-code search, in plain C++ and vectorised.
//
// The vectorised paths rank codes by |c|^2 - 2 v.c, which differs from the
// squared distance |v - c|^2 only by |v|^2, the same for every code: one
// multiply-add per pair of dimensions and code instead of a subtraction,
// a multiply-add and an addition. All of it is exact in 32 bits (values
// 0 to 255, 4, 12 or 16 dimensions), so every path returns the same codes
// and distances as the plain one, the lowest index winning a tie.
#include <algorithm>
#include <limits>

#include "encode/internal.h"

// The SSE2 path wherever the build's baseline has SSE2 (every x86-64, and
// the 32-bit builds made for it); the AVX2 one compiled by a target
// attribute and chosen at run time, so the programs still run without it.
// The 32-bit Windows build cannot count on a 32-byte aligned stack: no
// 32-byte vector is kept in memory, and they travel only between inlined
// functions.
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define KESTRANE_SSE2 1
#define KESTRANE_AVX2 1
#include <immintrin.h>
#define AVX2_TARGET __attribute__((target("avx2")))
#define AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
#else
#define KESTRANE_SSE2 0
#define KESTRANE_AVX2 0
#endif

namespace {

enum { kGroup = 8 };  // codes side by side in the grouped layout
// The rank of a code past the end: above any real one (at most 16 x 255^2).
const int32_t kPadRank = 0x3FFFFFFF;
const uint32_t kNone = std::numeric_limits<uint32_t>::max();
const int32_t kMaxRank = std::numeric_limits<int32_t>::max();

// What a search writes for vector i; distance and second may be null.
struct Found {
    uint32_t* index;
    uint32_t* distance;
    uint32_t* second;  // squared distance to the next nearest code
};

}  // namespace

void NearestCodesPlain(const int16_t* vectors, size_t count, int dims, const int16_t* codes,
                       int codeCount, uint32_t* index, uint32_t* distance, uint32_t* second) {
    for (size_t i = 0; i < count; ++i) {
        const int16_t* v = vectors + i * size_t(dims);
        uint32_t best = kNone, next = kNone, bestCode = 0;
        for (int c = 0; c < codeCount; ++c) {
            const int16_t* code = codes + size_t(c) * size_t(dims);
            uint32_t d = 0;
            for (int k = 0; k < dims; ++k) {
                const int32_t diff = int32_t(v[k]) - int32_t(code[k]);
                d += uint32_t(diff * diff);
            }
            if (d < best) next = best, best = d, bestCode = uint32_t(c);
            else if (d < next) next = d;
        }
        index[i] = bestCode;
        if (distance) distance[i] = best;
        if (second) second[i] = next;
    }
}

// Groups of 8 codes; within a group the codes' values two dimensions at a
// time (code 0's pair, code 1's pair, ...), so a 32-byte load holds one
// pair of dimensions of all 8 codes and a 16-byte load of 4. Codes past the
// end are zeros with kPadRank as their |c|^2.
SearchCodes PrepareCodes(const int16_t* codes, int codeCount, int dims) {
    SearchCodes out;
    out.dims = dims;
    out.count = codeCount;
    out.codes.assign(codes, codes + size_t(codeCount) * size_t(dims));
    const int groups = (codeCount + kGroup - 1) / kGroup, pairs = dims / 2;
    out.grouped.assign(size_t(groups) * size_t(pairs) * 2 * kGroup, 0);
    out.norms.assign(size_t(groups) * kGroup, kPadRank);
    for (int c = 0; c < codeCount; ++c) {
        int32_t norm = 0;
        for (int k = 0; k < dims; ++k) {
            const int16_t value = codes[size_t(c) * size_t(dims) + size_t(k)];
            const int g = c / kGroup, lane = c % kGroup, p = k / 2;
            out.grouped[(size_t(g * pairs + p) * kGroup + size_t(lane)) * 2 + size_t(k % 2)] = value;
            norm += value * value;
        }
        out.norms[size_t(c)] = norm;
    }
    return out;
}

namespace {

#if KESTRANE_SSE2
int32_t SquaredLength(const int16_t* v, int dims) {
    int32_t sum = 0;
    for (int k = 0; k < dims; ++k) sum += v[k] * v[k];
    return sum;
}

// Twice a vector's pair of dimensions p, as the 32 bits a broadcast takes.
int32_t DoubledPair(const int16_t* v, int p) {
    return int32_t(uint32_t(uint16_t(2 * v[2 * p])) | uint32_t(uint16_t(2 * v[2 * p + 1])) << 16);
}

// The 8 lanes' bests (rank, code) and seconds into the result for vector
// i: lowest rank, then lowest code; the second is the lowest of the other
// lanes' bests and the winning lane's second.
void PickLane(const int32_t* rank, const int32_t* code, const int32_t* next, int32_t offset,
              const Found& out, size_t i) {
    int best = 0;
    for (int l = 1; l < kGroup; ++l)
        if (rank[l] < rank[best] || (rank[l] == rank[best] && code[l] < code[best])) best = l;
    out.index[i] = uint32_t(code[best]);
    if (out.distance) out.distance[i] = uint32_t(rank[best] + offset);
    if (!out.second) return;
    int32_t second = next[best];
    for (int l = 0; l < kGroup; ++l)
        if (l != best) second = std::min(second, rank[l]);
    // Ranks of padding, or no second code at all, mean none.
    out.second[i] = second >= kPadRank / 2 ? kNone : uint32_t(second + offset);
}

__m128i Select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// One set of four lanes of the SSE2 search: best rank, its code, second.
struct Lanes4 {
    __m128i best, code, next;
};

template <bool kSecond>
void Keep(Lanes4* l, __m128i rank, __m128i at) {
    const __m128i better = _mm_cmplt_epi32(rank, l->best);
    if (kSecond) {
        // The lane's old best, or this rank when it loses: the runner-up.
        const __m128i runnerUp = Select(better, l->best, rank);
        l->next = Select(_mm_cmplt_epi32(runnerUp, l->next), runnerUp, l->next);
    }
    l->best = Select(better, rank, l->best);
    l->code = Select(better, at, l->code);
}

// Two sets of four lanes: codes 8g to 8g + 3 and 8g + 4 to 8g + 7. A lane
// keeps its best code, the earliest on a tie since indices rise.
template <int kPairs, bool kSecond>
void NearestSse2(const SearchCodes& codes, const int16_t* vectors, size_t count, const Found& out) {
    const __m128i* grouped = reinterpret_cast<const __m128i*>(codes.grouped.data());
    const __m128i* norms = reinterpret_cast<const __m128i*>(codes.norms.data());
    const int groups = int(codes.norms.size()) / kGroup;
    const __m128i eight = _mm_set1_epi32(kGroup);
    for (size_t i = 0; i < count; ++i) {
        const int16_t* v = vectors + i * size_t(2 * kPairs);
        __m128i pair[kPairs];
        for (int p = 0; p < kPairs; ++p) pair[p] = _mm_set1_epi32(DoubledPair(v, p));
        const __m128i none = _mm_set1_epi32(kMaxRank), zero = _mm_setzero_si128();
        Lanes4 low = {none, zero, none}, high = {none, zero, none};
        __m128i at0 = _mm_setr_epi32(0, 1, 2, 3), at1 = _mm_setr_epi32(4, 5, 6, 7);
        for (int g = 0; g < groups; ++g) {
            const __m128i* c = grouped + size_t(g) * 2 * kPairs;
            __m128i dot0 = _mm_madd_epi16(pair[0], _mm_loadu_si128(c));
            __m128i dot1 = _mm_madd_epi16(pair[0], _mm_loadu_si128(c + 1));
            for (int p = 1; p < kPairs; ++p) {
                dot0 = _mm_add_epi32(dot0, _mm_madd_epi16(pair[p], _mm_loadu_si128(c + 2 * p)));
                dot1 = _mm_add_epi32(dot1, _mm_madd_epi16(pair[p], _mm_loadu_si128(c + 2 * p + 1)));
            }
            Keep<kSecond>(&low, _mm_sub_epi32(_mm_loadu_si128(norms + 2 * g), dot0), at0);
            Keep<kSecond>(&high, _mm_sub_epi32(_mm_loadu_si128(norms + 2 * g + 1), dot1), at1);
            at0 = _mm_add_epi32(at0, eight);
            at1 = _mm_add_epi32(at1, eight);
        }
        alignas(16) int32_t rank[8], code[8], next[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(rank), low.best);
        _mm_store_si128(reinterpret_cast<__m128i*>(rank + 4), high.best);
        _mm_store_si128(reinterpret_cast<__m128i*>(code), low.code);
        _mm_store_si128(reinterpret_cast<__m128i*>(code + 4), high.code);
        _mm_store_si128(reinterpret_cast<__m128i*>(next), low.next);
        _mm_store_si128(reinterpret_cast<__m128i*>(next + 4), high.next);
        PickLane(rank, code, next, SquaredLength(v, 2 * kPairs), out, i);
    }
}
#endif

#if KESTRANE_AVX2
// Pair p of the 8 codes of a group.
AVX2_INLINE __m256i CodePair(const int16_t* group, int p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(group + p * 2 * kGroup));
}

// The lowest of the 8 lanes, in every lane.
AVX2_INLINE __m256i LowestOf8(__m256i v) {
    v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm256_min_epi32(v, _mm256_permute2x128_si256(v, v, 1));
}

// PickLane without leaving the registers: every lane holds codes of its
// own, so the winner's lane is the one whose code is the winner.
template <bool kSecond>
AVX2_INLINE void PickLaneAvx2(__m256i best, __m256i code, __m256i next, int32_t offset,
                              const Found& out, size_t i) {
    const __m256i lowest = LowestOf8(best);
    const __m256i winner = LowestOf8(
        _mm256_blendv_epi8(_mm256_set1_epi32(kMaxRank), code, _mm256_cmpeq_epi32(best, lowest)));
    out.index[i] = uint32_t(_mm256_cvtsi256_si32(winner));
    if (out.distance) out.distance[i] = uint32_t(_mm256_cvtsi256_si32(lowest) + offset);
    if (!kSecond) return;
    const int32_t second = _mm256_cvtsi256_si32(
        LowestOf8(_mm256_blendv_epi8(best, next, _mm256_cmpeq_epi32(code, winner))));
    out.second[i] = second >= kPadRank / 2 ? kNone : uint32_t(second + offset);
}

// One set of eight lanes, one code of the group each. Nothing 32 bytes wide
// is kept in memory (see decode/pixel_avx2.h).
template <int kPairs, bool kSecond>
AVX2_TARGET void NearestAvx2(const SearchCodes& codes, const int16_t* vectors, size_t count,
                             const Found& out) {
    const int16_t* grouped = codes.grouped.data();
    const int32_t* norms = codes.norms.data();
    const int groups = int(codes.norms.size()) / kGroup;
    for (size_t i = 0; i < count; ++i) {
        const int16_t* v = vectors + i * size_t(2 * kPairs);
        __m256i pair[kPairs];
        for (int p = 0; p < kPairs; ++p) pair[p] = _mm256_set1_epi32(DoubledPair(v, p));
        __m256i best = _mm256_set1_epi32(kMaxRank), next = best;
        __m256i code = _mm256_setzero_si256(), at = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        for (int g = 0; g < groups; ++g) {
            const int16_t* c = grouped + size_t(g) * kPairs * 2 * kGroup;
            // Even and odd pairs in two chains, which run side by side.
            __m256i even = _mm256_madd_epi16(pair[0], CodePair(c, 0));
            __m256i odd = _mm256_madd_epi16(pair[1], CodePair(c, 1));
            for (int p = 2; p < kPairs; p += 2) {
                even = _mm256_add_epi32(even, _mm256_madd_epi16(pair[p], CodePair(c, p)));
                odd = _mm256_add_epi32(odd, _mm256_madd_epi16(pair[p + 1], CodePair(c, p + 1)));
            }
            const __m256i rank = _mm256_sub_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(norms + kGroup * g)),
                _mm256_add_epi32(even, odd));
            const __m256i better = _mm256_cmpgt_epi32(best, rank);
            if (kSecond) next = _mm256_min_epi32(next, _mm256_max_epi32(best, rank));
            best = _mm256_min_epi32(best, rank);
            code = _mm256_blendv_epi8(code, at, better);
            at = _mm256_add_epi32(at, _mm256_set1_epi32(kGroup));
        }
        PickLaneAvx2<kSecond>(best, code, next, SquaredLength(v, 2 * kPairs), out, i);
    }
}
#endif

bool Grouped(const SearchCodes& codes) { return codes.dims == 4 || codes.dims == 12 || codes.dims == 16; }

// A vectorised path; called only for one that SearchPathAvailable has.
template <bool kSecond>
void Run(SearchPath path, const SearchCodes& codes, const int16_t* vectors, size_t count,
         const Found& out) {
#if KESTRANE_AVX2
    if (path == kSearchAvx2)
        return codes.dims == 4    ? NearestAvx2<2, kSecond>(codes, vectors, count, out)
               : codes.dims == 12 ? NearestAvx2<6, kSecond>(codes, vectors, count, out)
                                  : NearestAvx2<8, kSecond>(codes, vectors, count, out);
#endif
#if KESTRANE_SSE2
    return codes.dims == 4    ? NearestSse2<2, kSecond>(codes, vectors, count, out)
           : codes.dims == 12 ? NearestSse2<6, kSecond>(codes, vectors, count, out)
                              : NearestSse2<8, kSecond>(codes, vectors, count, out);
#else
    static_cast<void>(path), static_cast<void>(codes), static_cast<void>(vectors);
    static_cast<void>(count), static_cast<void>(out);
#endif
}

}  // namespace

bool SearchPathAvailable(SearchPath path) {
    switch (path) {
    case kSearchPlain: return true;
    case kSearchSse2: return KESTRANE_SSE2 != 0;
#if KESTRANE_AVX2
    case kSearchAvx2: return __builtin_cpu_supports("avx2") != 0;
#endif
    default: return false;
    }
}

void NearestBy(SearchPath path, const SearchCodes& codes, const int16_t* vectors, size_t count,
               uint32_t* index, uint32_t* distance, uint32_t* second) {
    if (!SearchPathAvailable(path) || !Grouped(codes)) path = kSearchPlain;
    if (path == kSearchPlain)
        return NearestCodesPlain(vectors, count, codes.dims, codes.codes.data(), codes.count, index,
                                 distance, second);
    const Found out = {index, distance, second};
    if (second) Run<true>(path, codes, vectors, count, out);
    else Run<false>(path, codes, vectors, count, out);
}

void Nearest(const SearchCodes& codes, const int16_t* vectors, size_t count, uint32_t* index,
             uint32_t* distance, uint32_t* second) {
    static const SearchPath best = SearchPathAvailable(kSearchAvx2)   ? kSearchAvx2
                                   : SearchPathAvailable(kSearchSse2) ? kSearchSse2
                                                                      : kSearchPlain;
    NearestBy(best, codes, vectors, count, index, distance, second);
}

void NearestCodes(const int16_t* vectors, size_t count, int dims, const int16_t* codes,
                  int codeCount, uint32_t* index, uint32_t* distance) {
    Nearest(PrepareCodes(codes, codeCount, dims), vectors, count, index, distance, nullptr);
}
