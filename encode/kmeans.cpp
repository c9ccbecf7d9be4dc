// Codebook training: distinct vectors, LBG splitting and Lloyd iterations.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "encode/internal.h"

KMeansPlan PlanFor(EncodeEffort effort) {
    switch (effort) {
    case EffortFast: return {1, 4, 1, 1e-3, 16384};
    case EffortMax: return {4, 60, 3, 1e-5, 0};
    default: return {2, 10, 1, 3e-4, 32768};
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

// Open addressing over a power-of-two table at most half full. The
// distinct vectors are gathered at the front of the vectors' own buffer
// (each lands at or before where it was read), so that a picture whose
// blocks all differ is not held twice: for a 2048 x 2048 picture that
// is 32 MiB, and while a second buffer grew by doubling, 48 MiB.
DistinctVectors Distinct(std::vector<int16_t> vectors, int dims) {
    DistinctVectors out;
    const size_t count = vectors.size() / size_t(dims), width = size_t(dims);
    size_t capacity = 16;
    while (capacity < 2 * count) capacity *= 2;
    std::vector<uint32_t> slot(capacity, 0);  // distinct index + 1; 0 is empty
    out.of.resize(count);
    const size_t bytes = sizeof(int16_t) * width;
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        const int16_t* v = vectors.data() + i * width;
        size_t s = size_t(HashVector(v, dims)) & (capacity - 1);
        while (slot[s] != 0 && std::memcmp(vectors.data() + size_t(slot[s] - 1) * width, v, bytes) != 0)
            s = (s + 1) & (capacity - 1);
        if (slot[s] == 0) {
            if (kept != i) std::memcpy(vectors.data() + kept * width, v, bytes);  // kept < i: apart
            out.weights.push_back(0);
            slot[s] = uint32_t(++kept);
        }
        ++out.weights[slot[s] - 1];
        out.of[i] = slot[s] - 1;
    }
    vectors.resize(kept * width);
    out.values = std::move(vectors);
    return out;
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
    std::vector<int16_t> rounded, previous;  // codes searched now and last time
    std::vector<uint32_t> index, distance;
    // Per vector: no code but its own lies nearer than this; kept across
    // steps while the codes only move (Hamerly's bound), so that most
    // vectors need no search once the codes settle.
    std::vector<double> lower;
    bool bounded = false;
    bool searchAll = false;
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

int32_t SquaredDistance(const int16_t* a, const int16_t* b, int dims) {
    int32_t sum = 0;
    for (int k = 0; k < dims; ++k) sum += (a[k] - b[k]) * (a[k] - b[k]);
    return sum;
}

double Distance(const int16_t* a, const int16_t* b, int dims) {
    return std::sqrt(double(SquaredDistance(a, b, dims)));
}

// How far each code moved since the last search, and half the distance
// from each code to its nearest other code.
void Movement(const Trainer& t, std::vector<double>* drift, std::vector<double>* halfGap) {
    const size_t dims = size_t(t.dims), codes = size_t(t.codes);
    drift->assign(codes, 0.0);
    halfGap->assign(codes, std::numeric_limits<double>::max());
    for (size_t c = 0; c < codes; ++c) {
        (*drift)[c] = Distance(&t.rounded[c * dims], &t.previous[c * dims], t.dims);
        for (size_t o = c + 1; o < codes; ++o) {
            const double half = 0.5 * Distance(&t.rounded[c * dims], &t.rounded[o * dims], t.dims);
            (*halfGap)[c] = std::min((*halfGap)[c], half);
            (*halfGap)[o] = std::min((*halfGap)[o], half);
        }
    }
}

// The vectors whose code may have changed: all without bounds, else those
// whose own code is not surely nearer than every other one.
std::vector<uint32_t> Unsettled(Trainer& t) {
    std::vector<uint32_t> out;
    if (!t.bounded) {
        for (size_t i = 0; i < t.count; ++i) out.push_back(uint32_t(i));
        return out;
    }
    std::vector<double> drift, halfGap;
    Movement(t, &drift, &halfGap);
    size_t most = 0;
    for (size_t c = 1; c < drift.size(); ++c)
        if (drift[c] > drift[most]) most = c;
    double runnerUp = 0;
    for (size_t c = 0; c < drift.size(); ++c)
        if (c != most) runnerUp = std::max(runnerUp, drift[c]);
    const size_t dims = size_t(t.dims);
    for (size_t i = 0; i < t.count; ++i) {
        const uint32_t a = t.index[i];
        t.lower[i] -= a == most ? runnerUp : drift[most];
        const int32_t own = SquaredDistance(&t.set.values[i * dims], &t.rounded[a * dims], t.dims);
        // Strictly nearer, with room for rounding: a tie must be searched.
        const double bound = std::max(t.lower[i], halfGap[a]) * (1 - 1e-9) - 1e-9;
        if (bound > 0 && double(own) < bound * bound) {
            t.distance[i] = uint32_t(own);
        } else {
            out.push_back(uint32_t(i));
        }
    }
    return out;
}

// Searches the vectors search[start, start + n) and keeps what it finds.
void AssignSlice(Trainer& t, const SearchCodes& codes, const std::vector<uint32_t>& search, size_t start,
                 size_t n) {
    const size_t dims = size_t(t.dims);
    std::vector<int16_t> vectors(n * dims);
    for (size_t j = 0; j < n; ++j)
        std::copy_n(&t.set.values[search[start + j] * dims], dims, &vectors[j * dims]);
    std::vector<uint32_t> index(n), distance(n), second(n);
    Nearest(codes, vectors.data(), n, index.data(), distance.data(), second.data());
    for (size_t j = 0; j < n; ++j) {
        const uint32_t i = search[start + j];
        t.index[i] = index[j];
        t.distance[i] = distance[j];
        t.lower[i] = second[j] == std::numeric_limits<uint32_t>::max() ? std::numeric_limits<double>::max()
                                                                        : std::sqrt(double(second[j]));
    }
}

// Assigns every vector; returns the weighted squared error. The vectors
// are searched in slices, so that their copies stay small at any picture
// size: the first search takes every vector, which for a 2048 x 2048
// picture of noise would copy 32 MiB, and 12 MiB of results, at once.
double Assign(Trainer& t) {
    t.previous.swap(t.rounded);
    RoundCentres(t);
    if (t.previous.size() != t.rounded.size() || t.searchAll) t.bounded = false;
    const std::vector<uint32_t> search = Unsettled(t);
    const SearchCodes codes = PrepareCodes(t.rounded.data(), t.codes, t.dims);
    const size_t kSlice = size_t{1} << 16;
    t.lower.resize(t.count);
    for (size_t start = 0; start < search.size(); start += kSlice)
        AssignSlice(t, codes, search, start, std::min(kSlice, search.size() - start));
    t.bounded = true;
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

// Moves every code to the weighted mean of its vectors; with `spread`,
// also finds each code's standard deviation per dimension, which splitting
// needs. Sums are exact in 64 bits (weights total at most 2^32, values 255).
void Update(Trainer& t, bool spread) {
    const size_t dims = size_t(t.dims), n = size_t(t.codes) * dims;
    std::vector<uint64_t> sum(n, 0), squares(spread ? n : 0, 0), weight(size_t(t.codes), 0);
    t.codeError.assign(size_t(t.codes), 0.0);
    for (size_t i = 0; i < t.count; ++i) {
        const size_t c = t.index[i];
        const uint64_t w = t.set.weights[i];
        const int16_t* v = t.set.values.data() + i * dims;
        uint64_t* into = &sum[c * dims];
        for (size_t k = 0; k < dims; ++k) into[k] += w * uint64_t(v[k]);
        if (spread)
            for (size_t k = 0; k < dims; ++k) squares[c * dims + k] += w * uint64_t(v[k] * v[k]);
        weight[c] += w;
        t.codeError[c] += double(w) * t.distance[i];
    }
    if (spread) t.spread.assign(n, 0.0);
    std::vector<int> empty;
    for (size_t c = 0; c < size_t(t.codes); ++c) {
        if (weight[c] == 0) {
            empty.push_back(int(c));
            continue;
        }
        const double w = double(weight[c]);
        for (size_t at = c * dims; at < (c + 1) * dims; ++at) {
            t.centres[at] = double(sum[at]) / w;
            if (spread)
                t.spread[at] = std::sqrt(std::max(0.0, double(squares[at]) / w - t.centres[at] * t.centres[at]));
        }
    }
    if (!empty.empty()) Reseed(t, empty);
}

void Lloyd(Trainer& t, int iterations, double stopGain, bool spread) {
    double previous = std::numeric_limits<double>::max();
    for (int i = 0; i < iterations; ++i) {
        const double error = Assign(t);
        if (previous - error <= stopGain * previous) break;
        previous = error;
        Update(t, spread);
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

// From a single code to k, by splitting and a few Lloyd steps each time.
void Grow(Trainer& t, int k, const KMeansPlan& plan, bool varySigns) {
    t.codes = 1;
    t.centres.assign(size_t(t.dims), 0.0);
    t.index.assign(t.count, 0);
    t.distance.assign(t.count, 0);
    Update(t, true);
    while (t.codes < k) {
        Split(t, k, varySigns);
        Lloyd(t, plan.splitIterations, 0.0, true);
    }
}

// Every n-th distinct vector with its weight, n such that at most `most`
// are taken: spread over the whole picture, since vectors come in the
// order they first appear.
DistinctVectors Sample(const DistinctVectors& set, int dims, size_t most) {
    DistinctVectors out;
    const size_t count = set.weights.size(), step = (count + most - 1) / most;
    for (size_t i = 0; i < count; i += step) {
        out.values.insert(out.values.end(), set.values.begin() + long(i * size_t(dims)),
                          set.values.begin() + long((i + 1) * size_t(dims)));
        out.weights.push_back(set.weights[i]);
    }
    return out;
}

// One training; returns its error. The codebook grows on the sample when
// there is one, and settles on all vectors.
double TrainOnce(Trainer& t, const DistinctVectors* sample, int k, const KMeansPlan& plan,
                 bool varySigns) {
    if (sample) {
        Trainer grown(*sample, t.dims);
        grown.random = t.random;
        grown.searchAll = t.searchAll;
        Grow(grown, k, plan, varySigns);
        t.random = grown.random;
        t.codes = grown.codes;
        t.centres = grown.centres;
        t.index.assign(t.count, 0);
        t.distance.assign(t.count, 0);
        t.bounded = false;
    } else {
        Grow(t, k, plan, varySigns);
    }
    Lloyd(t, plan.finalIterations, plan.stopGain, false);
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
        t.searchAll = plan.searchAll;
        const bool sampled = plan.growSample != 0 && distinct > plan.growSample;
        const DistinctVectors sample = sampled ? Sample(set, dims, plan.growSample) : DistinctVectors();
        double bestError = std::numeric_limits<double>::max();
        for (int r = 0; r < plan.restarts; ++r) {
            const double error = TrainOnce(t, sampled ? &sample : nullptr, k, plan, r > 0);
            if (error < bestError) bestError = error, codes = t.rounded;
        }
    }
    // Unused codes copy code 0, so a search never prefers them.
    for (size_t c = codes.size() / size_t(dims); c < size_t(k); ++c)
        codes.insert(codes.end(), codes.begin(), codes.begin() + dims);
    return codes;
}
