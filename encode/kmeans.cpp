// Codebook training: distinct vectors, the nearest-code search, LBG
// splitting and Lloyd iterations.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "decode/pixel_sse2.h"
#include "encode/internal.h"

KMeansPlan PlanFor(EncodeEffort effort) {
    switch (effort) {
    case EffortFast: return {1, 4, 1, 1e-3};
    case EffortMax: return {4, 60, 3, 1e-5};
    default: return {2, 16, 1, 2e-4};
    }
}

// ---- Distinct vectors ---------------------------------------------------------

namespace {

uint64_t HashVector(const int16_t* v, int dims) {
    uint64_t h = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < dims; i += 4) {
        uint64_t chunk = 0;
        std::memcpy(&chunk, v + i, 8);
        h = (h ^ chunk) * 0xFF51AFD7ED558CCDu;
        h ^= h >> 29;
    }
    return h;
}

}  // namespace

// Open addressing over a power-of-two table at most half full.
DistinctVectors Distinct(const std::vector<int16_t>& vectors, int dims) {
    DistinctVectors out;
    const size_t count = vectors.size() / size_t(dims);
    size_t capacity = 16;
    while (capacity < 2 * count) capacity *= 2;
    std::vector<uint32_t> slot(capacity, 0);  // distinct index + 1; 0 is empty
    out.of.resize(count);
    const size_t bytes = sizeof(int16_t) * size_t(dims);
    for (size_t i = 0; i < count; ++i) {
        const int16_t* v = vectors.data() + i * size_t(dims);
        size_t s = size_t(HashVector(v, dims)) & (capacity - 1);
        while (slot[s] != 0 &&
               std::memcmp(out.values.data() + size_t(slot[s] - 1) * size_t(dims), v, bytes) != 0)
            s = (s + 1) & (capacity - 1);
        if (slot[s] == 0) {
            out.values.insert(out.values.end(), v, v + dims);
            out.weights.push_back(0);
            slot[s] = uint32_t(out.weights.size());
        }
        ++out.weights[slot[s] - 1];
        out.of[i] = slot[s] - 1;
    }
    return out;
}

// ---- Nearest code -------------------------------------------------------------

void NearestCodesPlain(const int16_t* vectors, size_t count, int dims, const int16_t* codes,
                       int codeCount, uint32_t* index, uint32_t* distance) {
    for (size_t i = 0; i < count; ++i) {
        const int16_t* v = vectors + i * size_t(dims);
        uint32_t best = std::numeric_limits<uint32_t>::max(), bestCode = 0;
        for (int c = 0; c < codeCount; ++c) {
            const int16_t* code = codes + size_t(c) * size_t(dims);
            uint32_t d = 0;
            for (int k = 0; k < dims; ++k) {
                const int32_t diff = int32_t(v[k]) - int32_t(code[k]);
                d += uint32_t(diff * diff);
            }
            if (d < best) best = d, bestCode = uint32_t(c);
        }
        index[i] = bestCode;
        if (distance) distance[i] = best;
    }
}

#if KESTRANE_SSE2
namespace {

// The codebook for the search: groups of four codes, and within a group
// the codes' values two dimensions at a time, so one 16-byte load gives the
// same pair of dimensions of all four codes and _mm_madd_epi16 sums that
// pair's squared differences for each. Codes past the end take a value no
// vector is near: 1000 keeps every sum within 32 bits (16 x 1000^2 x 2) and
// beyond any real distance (16 x 255^2).
std::vector<int16_t> GroupCodes(const int16_t* codes, int codeCount, int dims) {
    const int groups = (codeCount + 3) / 4, pairs = dims / 2;
    std::vector<int16_t> out(size_t(groups) * size_t(pairs) * 8, 1000);
    for (int c = 0; c < codeCount; ++c)
        for (int k = 0; k < dims; ++k) {
            const int g = c / 4, lane = c % 4, p = k / 2;
            out[(size_t(g * pairs + p) * 4 + size_t(lane)) * 2 + size_t(k % 2)] =
                codes[size_t(c) * size_t(dims) + size_t(k)];
        }
    return out;
}

__m128i Select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// Each lane keeps the best of its codes (4g + lane), the lowest index on a
// tie since indices rise; the lanes are then compared the same way.
template <int kPairs>
void NearestGrouped(const int16_t* vectors, size_t count, const int16_t* grouped, int groups,
                    uint32_t* index, uint32_t* distance) {
    const __m128i* code = reinterpret_cast<const __m128i*>(grouped);
    const __m128i four = _mm_set1_epi32(4);
    for (size_t i = 0; i < count; ++i) {
        const int16_t* v = vectors + i * size_t(2 * kPairs);
        __m128i pair[kPairs];
        for (int p = 0; p < kPairs; ++p)
            pair[p] = _mm_set1_epi32(int32_t(uint32_t(uint16_t(v[2 * p])) |
                                             uint32_t(uint16_t(v[2 * p + 1])) << 16));
        __m128i best = _mm_set1_epi32(std::numeric_limits<int32_t>::max());
        __m128i bestCode = _mm_setzero_si128(), codeIndex = _mm_setr_epi32(0, 1, 2, 3);
        for (int g = 0; g < groups; ++g) {
            const __m128i* c = code + size_t(g) * kPairs;
            __m128i sum = _mm_setzero_si128();
            for (int p = 0; p < kPairs; ++p) {
                const __m128i d = _mm_sub_epi16(pair[p], _mm_loadu_si128(c + p));
                sum = _mm_add_epi32(sum, _mm_madd_epi16(d, d));
            }
            const __m128i better = _mm_cmplt_epi32(sum, best);
            best = Select(better, sum, best);
            bestCode = Select(better, codeIndex, bestCode);
            codeIndex = _mm_add_epi32(codeIndex, four);
        }
        alignas(16) int32_t d[4], c[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(d), best);
        _mm_store_si128(reinterpret_cast<__m128i*>(c), bestCode);
        int lane = 0;
        for (int l = 1; l < 4; ++l)
            if (d[l] < d[lane] || (d[l] == d[lane] && c[l] < c[lane])) lane = l;
        index[i] = uint32_t(c[lane]);
        if (distance) distance[i] = uint32_t(d[lane]);
    }
}

}  // namespace
#endif

SearchCodes PrepareCodes(const int16_t* codes, int codeCount, int dims) {
    SearchCodes out;
    out.dims = dims;
    out.count = codeCount;
    out.codes.assign(codes, codes + size_t(codeCount) * size_t(dims));
#if KESTRANE_SSE2
    if (dims == 4 || dims == 16) out.grouped = GroupCodes(codes, codeCount, dims);
#endif
    return out;
}

void Nearest(const SearchCodes& codes, const int16_t* vectors, size_t count, uint32_t* index,
             uint32_t* distance) {
#if KESTRANE_SSE2
    const int groups = (codes.count + 3) / 4;
    if (codes.dims == 4) return NearestGrouped<2>(vectors, count, codes.grouped.data(), groups, index, distance);
    if (codes.dims == 16) return NearestGrouped<8>(vectors, count, codes.grouped.data(), groups, index, distance);
#endif
    NearestCodesPlain(vectors, count, codes.dims, codes.codes.data(), codes.count, index, distance);
}

void NearestCodes(const int16_t* vectors, size_t count, int dims, const int16_t* codes,
                  int codeCount, uint32_t* index, uint32_t* distance) {
    Nearest(PrepareCodes(codes, codeCount, dims), vectors, count, index, distance);
}

// ---- Training -----------------------------------------------------------------

namespace {

struct Trainer {
    Trainer(const DistinctVectors& s, int d) : set(s), dims(d), count(s.weights.size()) {}
    const DistinctVectors& set;
    int dims;
    size_t count;
    std::vector<double> centres;  // codes x dims
    int codes = 0;
    std::vector<int16_t> rounded;
    std::vector<uint32_t> index, distance;
    std::vector<double> spread;      // per code and dimension: standard deviation
    std::vector<double> codeError;   // per code: weighted squared error
    uint32_t random = 0x2545F491u;
};

uint32_t NextRandom(Trainer& t) {
    t.random ^= t.random << 13;
    t.random ^= t.random >> 17;
    t.random ^= t.random << 5;
    return t.random;
}

void RoundCentres(Trainer& t) {
    t.rounded.resize(size_t(t.codes) * size_t(t.dims));
    for (size_t i = 0; i < t.rounded.size(); ++i)
        t.rounded[i] = int16_t(std::min(255.0, std::max(0.0, std::floor(t.centres[i] + 0.5))));
}

// Assigns every vector; returns the weighted squared error.
double Assign(Trainer& t) {
    RoundCentres(t);
    NearestCodes(t.set.values.data(), t.count, t.dims, t.rounded.data(), t.codes, t.index.data(),
                 t.distance.data());
    double error = 0;
    for (size_t i = 0; i < t.count; ++i) error += double(t.distance[i]) * t.set.weights[i];
    return error;
}

// Gives codes without vectors the vectors that are worst served.
void Reseed(Trainer& t, const std::vector<int>& empty) {
    std::vector<uint32_t> order(t.count);
    for (size_t i = 0; i < t.count; ++i) order[i] = uint32_t(i);
    const size_t take = std::min(empty.size(), t.count);
    std::partial_sort(order.begin(), order.begin() + long(take), order.end(),
                      [&t](uint32_t a, uint32_t b) { return t.distance[a] > t.distance[b]; });
    for (size_t e = 0; e < take; ++e) {
        const int16_t* v = t.set.values.data() + size_t(order[e]) * size_t(t.dims);
        for (int k = 0; k < t.dims; ++k) t.centres[size_t(empty[e]) * size_t(t.dims) + size_t(k)] = v[k];
    }
}

// Moves every code to the weighted mean of its vectors.
void Update(Trainer& t) {
    const size_t n = size_t(t.codes) * size_t(t.dims);
    std::vector<double> sum(n, 0.0), squares(n, 0.0), weight(size_t(t.codes), 0.0);
    t.codeError.assign(size_t(t.codes), 0.0);
    for (size_t i = 0; i < t.count; ++i) {
        const size_t c = t.index[i];
        const double w = t.set.weights[i];
        const int16_t* v = t.set.values.data() + i * size_t(t.dims);
        for (int k = 0; k < t.dims; ++k) {
            sum[c * size_t(t.dims) + size_t(k)] += w * v[k];
            squares[c * size_t(t.dims) + size_t(k)] += w * v[k] * v[k];
        }
        weight[c] += w;
        t.codeError[c] += w * t.distance[i];
    }
    t.spread.assign(n, 0.0);
    std::vector<int> empty;
    for (int c = 0; c < t.codes; ++c) {
        if (weight[size_t(c)] == 0) {
            empty.push_back(c);
            continue;
        }
        for (int k = 0; k < t.dims; ++k) {
            const size_t at = size_t(c) * size_t(t.dims) + size_t(k);
            const double mean = sum[at] / weight[size_t(c)];
            t.centres[at] = mean;
            t.spread[at] = std::sqrt(std::max(0.0, squares[at] / weight[size_t(c)] - mean * mean));
        }
    }
    if (!empty.empty()) Reseed(t, empty);
}

void Lloyd(Trainer& t, int iterations, double stopGain) {
    double previous = std::numeric_limits<double>::max();
    for (int i = 0; i < iterations; ++i) {
        const double error = Assign(t);
        if (previous - error <= stopGain * previous) break;
        previous = error;
        Update(t);
    }
}

// Splits the codes of largest error (all of them while that stays within
// k) into two, half a standard deviation either side along a direction
// that restarts vary by sign.
void Split(Trainer& t, int k, bool varySigns) {
    const int splits = std::min(t.codes, k - t.codes);
    std::vector<int> order(size_t(t.codes));
    for (int c = 0; c < t.codes; ++c) order[size_t(c)] = c;
    std::stable_sort(order.begin(), order.end(),
                     [&t](int a, int b) { return t.codeError[size_t(a)] > t.codeError[size_t(b)]; });
    const size_t dims = size_t(t.dims);
    t.centres.resize((size_t(t.codes) + size_t(splits)) * dims);
    for (int s = 0; s < splits; ++s) {
        const size_t from = size_t(order[size_t(s)]) * dims, to = size_t(t.codes + s) * dims;
        const uint32_t signs = varySigns ? NextRandom(t) : 0;
        for (size_t k2 = 0; k2 < dims; ++k2) {
            const double step = 0.5 * std::max(t.spread[from + k2], 0.5) * ((signs >> k2 & 1) ? -1 : 1);
            t.centres[to + k2] = t.centres[from + k2] + step;
            t.centres[from + k2] -= step;
        }
    }
    t.codes += splits;
}

// One training from a single code; returns its error.
double TrainOnce(Trainer& t, int k, const KMeansPlan& plan, bool varySigns) {
    t.codes = 1;
    t.centres.assign(size_t(t.dims), 0.0);
    t.index.assign(t.count, 0);
    t.distance.assign(t.count, 0);
    Update(t);
    while (t.codes < k) {
        Split(t, k, varySigns);
        Lloyd(t, plan.splitIterations, 0.0);
    }
    Lloyd(t, plan.finalIterations, plan.stopGain);
    return Assign(t);
}

}  // namespace

std::vector<int16_t> TrainCodebook(const DistinctVectors& set, int dims, int k,
                                   const KMeansPlan& plan) {
    const size_t distinct = set.weights.size();
    std::vector<int16_t> codes;
    if (distinct <= size_t(k)) {
        codes = set.values;
    } else {
        Trainer t(set, dims);
        double bestError = std::numeric_limits<double>::max();
        for (int r = 0; r < plan.restarts; ++r) {
            const double error = TrainOnce(t, k, plan, r > 0);
            if (error < bestError) bestError = error, codes = t.rounded;
        }
    }
    // Unused codes copy code 0, so a search never prefers them.
    for (size_t c = codes.size() / size_t(dims); c < size_t(k); ++c)
        codes.insert(codes.end(), codes.begin(), codes.begin() + dims);
    return codes;
}
