// Finding the two bytes that begin a block, for the scan over any file
// (decode/scan.h): almost every byte of such a file begins nothing, so the
// scan asks for the next place where a block's first two bytes stand
// together instead of stopping at each of their first. One finder per
// instruction-set tier, chosen as the decoders' kernels are
// (decode/kernels.h); the plain one is the reference and the fallback.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/kernels.h"

// The first p in [from, end) with data[p] == first and data[p + 1] ==
// second, or `end` when there is none. Reads data[from] to data[end], so
// data[end] must be readable; reads nothing when from >= end.
typedef size_t (*PairFinder)(const uint8_t* data, size_t from, size_t end, uint8_t first,
                             uint8_t second);

size_t FindPairPlain(const uint8_t* data, size_t from, size_t end, uint8_t first, uint8_t second);

// The tier's finder, or null when this build holds none or this processor
// cannot run it (TierPlain: FindPairPlain; TierSsse3 has none of its own).
PairFinder PairFinderOfTier(KernelTier tier);

// The finder of the highest tier this processor runs, chosen once.
PairFinder ChosenPairFinder();

// Each tier file's finder, or null when compiled without its instruction set.
extern const PairFinder g_Sse2PairFinder;
extern const PairFinder g_Avx2PairFinder;
