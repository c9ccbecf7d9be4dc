// The plain pair finder and the choice among the tiers.
#include "decode/scan_pairs.h"

#include <cstring>
#include <initializer_list>

size_t FindPairPlain(const uint8_t* data, size_t from, size_t end, uint8_t first, uint8_t second) {
    while (from < end) {
        const void* hit = std::memchr(data + from, first, end - from);
        if (hit == nullptr) return end;
        from = size_t(static_cast<const uint8_t*>(hit) - data);
        if (data[from + 1] == second) return from;
        ++from;
    }
    return end;
}

PairFinder PairFinderOfTier(KernelTier tier) {
    if (tier == TierPlain) return FindPairPlain;
    const PairFinder built = tier == TierSse2 ? g_Sse2PairFinder : tier == TierAvx2 ? g_Avx2PairFinder : nullptr;
    // KernelsOfTier says whether this processor runs the tier.
    return built != nullptr && KernelsOfTier(tier) != nullptr ? built : nullptr;
}

namespace {

PairFinder Choose() {
    for (KernelTier tier : {TierAvx2, TierSse2})
        if (const PairFinder finder = PairFinderOfTier(tier)) return finder;
    return FindPairPlain;
}

}  // namespace

PairFinder ChosenPairFinder() {
    static const PairFinder chosen = Choose();  // once, also when threads race to it
    return chosen;
}
