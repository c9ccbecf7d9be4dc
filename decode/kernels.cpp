// The one table of kernel tiers, and the choice among them by what the
// processor runs.
#include "decode/kernels.h"

namespace {

// The plain loops alone.
const DecodeKernels kPlain = {"plain", 0, 0, nullptr, nullptr, nullptr, nullptr};

bool ProcessorRuns(KernelTier tier) {
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
    __builtin_cpu_init();
    switch (tier) {
    case TierSse2: return __builtin_cpu_supports("sse2");
    case TierSsse3: return __builtin_cpu_supports("ssse3");
    case TierAvx2: return __builtin_cpu_supports("avx2");
    default: break;
    }
#endif
    return tier == TierPlain;
}

const DecodeKernels* Choose() {
    for (int tier = kKernelTiers - 1; tier > TierPlain; --tier)
        if (const DecodeKernels* kernels = KernelsOfTier(KernelTier(tier))) return kernels;
    return &kPlain;
}

}  // namespace

const DecodeKernels* KernelsOfTier(KernelTier tier) {
    const DecodeKernels* const built[kKernelTiers] = {&kPlain, g_Sse2Kernels, g_Ssse3Kernels,
                                                      g_Avx2Kernels};
    if (tier < TierPlain || tier >= kKernelTiers || built[tier] == nullptr) return nullptr;
    return ProcessorRuns(tier) ? built[tier] : nullptr;
}

const DecodeKernels& ChosenKernels() {
    // A local static is initialised once, also when threads race to it.
    static const DecodeKernels* const chosen = Choose();
    return *chosen;
}
