// kestrane_count_key_mismatches and kestrane_match_key: the encoder's
// colour-key match (encode/key.cpp) over a texture found in the caller's
// bytes.
#include "encode/encode.h"
#include "lib/internal.h"

namespace {

kestrane_status FitVerdict(const TexturePlan& plan) {
    switch (plan.check) {
    case TextureFits: return KESTRANE_OK;
    case TextureTruncated: return KESTRANE_ERROR_TRUNCATED;
    case TextureOutsideLimits: return KESTRANE_ERROR_OUTSIDE_LIMITS;
    }
    return KESTRANE_ERROR_OUTSIDE_LIMITS;
}

// Counts, or with `change` matches, the texture's texels; the counts are
// written only on success, and nothing is changed on a failure.
kestrane_status KeyCountsOf(const void* data, size_t size, bool change, kestrane_key_counts* out) {
    if (out == nullptr || !kestrane::Covers(out->struct_size, sizeof *out))
        return KESTRANE_ERROR_INVALID_ARGUMENT;
    out->shown_transparent = out->keyed_opaque = 0;
    if (data == nullptr && size > 0) return KESTRANE_ERROR_INVALID_ARGUMENT;
    const kestrane::Located found = kestrane::Locate(static_cast<const uint8_t*>(data), size);
    if (found.header == nullptr) return KESTRANE_ERROR_NOT_TEXTURE;
    const kestrane_status verdict = FitVerdict(found.plan);
    if (verdict != KESTRANE_OK) return verdict;
    const uint64_t available = size - found.offset;
    // The header lies in the caller's bytes, which are writable when asked
    // to change.
    const KeyCounts counts = change ? MatchKey(const_cast<TextureHeader*>(found.header), found.plan, available)
                                    : CountKeyMismatches(found.header, found.plan, available);
    out->shown_transparent = counts.shownTransparent;
    out->keyed_opaque = counts.keyedOpaque;
    return KESTRANE_OK;
}

}  // namespace

extern "C" {

void kestrane_key_counts_init_sized(kestrane_key_counts* counts, size_t size) {
    kestrane::InitSized(counts, size);
}

kestrane_status kestrane_count_key_mismatches(const void* data, size_t size, kestrane_key_counts* out) {
    return KeyCountsOf(data, size, false, out);
}

kestrane_status kestrane_match_key(void* data, size_t size, kestrane_key_counts* out) {
    return KeyCountsOf(data, size, true, out);
}

}  // extern "C"
