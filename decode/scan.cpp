// The candidate test of the scan over any file.
#include "decode/scan.h"

#include <algorithm>
#include <cstring>

#include "decode/endian.h"
#include "decode/scan_pairs.h"

namespace {

// The window position of a GBIX whose body ends at `at`, the closest first,
// or `at` itself when there is none.
size_t GbixBefore(const uint8_t* window, size_t at) {
    for (size_t body = 0; body <= kScanMaxGbixBody && body + kGbixPrefixBytes <= at; ++body) {
        const size_t gbix = at - kGbixPrefixBytes - body;
        if (IsGbixMagic(window + gbix) && ReadLe32(window + gbix + 4) == body)
            return gbix;
    }
    return at;
}

bool AnyPassDecodes(const TexturePlan& plan) {
    return plan.pass[ColourPass].action == PassDecodes || plan.pass[MaskPass].action == PassDecodes;
}

// The bitmap's size field has 32 bits, headers included.
bool TooLarge(const TexturePlan& plan, uint64_t maxImageBytes) {
    return plan.imageBytes > maxImageBytes || plan.imageBytes + 54 > 0xFFFFFFFFu;
}

// The next position from `at` on where a "PVRT" may begin, or `to`:
// through the pair finder before `clear` (which is at most `to` and less
// than the window's length), then the next 'P'.
size_t NextPossibleBlock(const uint8_t* window, size_t at, size_t to, size_t clear, PairFinder find) {
    if (at < clear) {
        at = find(window, at, clear, kPvrtMagic[0], kPvrtMagic[1]);
        if (at < clear) return at;
    }
    if (at >= to) return to;
    const void* hit = std::memchr(window + at, kPvrtMagic[0], to - at);
    return hit == nullptr ? to : size_t(static_cast<const uint8_t*>(hit) - window);
}

}  // namespace

ScanCandidate JudgeCandidate(const uint8_t* window, size_t length, size_t at,
                             uint64_t windowOffset, uint64_t fileLength, uint64_t maxImageBytes) {
    ScanCandidate c = {};
    c.header = windowOffset + at;
    if (length - at < kTextureHeaderSize) {  // "PVRT" in the file's last 15 bytes
        c.start = c.end = c.header;
        c.verdict = ScanTruncated;
        return c;
    }
    c.start = windowOffset + GbixBefore(window, at);
    const auto* header = reinterpret_cast<const TextureHeader*>(window + at);
    const uint64_t inFile = fileLength - c.header;
    c.blockLength = HeaderBlockLength(header);
    c.unknownLength = c.blockLength == 0;
    const uint64_t inBlock = c.unknownLength ? UINT64_MAX : 8 + uint64_t{c.blockLength};
    // Planned against the whole rest of the file, so that the verdict tells
    // a texture cut short from one the decoders refuse.
    c.plan = PlanTexture(header, inFile);
    c.end = c.header + c.plan.readEnd;
    if (!AnyPassDecodes(c.plan) || c.plan.check == TextureOutsideLimits ||
        TooLarge(c.plan, maxImageBytes))
        c.verdict = ScanNotTexture;
    else if (c.plan.check == TextureTruncated || c.plan.readEnd > inBlock)
        c.verdict = ScanTruncated;
    else
        c.verdict = ScanTexture;
    return c;
}

size_t ScanWindow(const uint8_t* window, size_t length, size_t from, size_t to,
                  uint64_t windowOffset, uint64_t fileLength, uint64_t maxImageBytes,
                  ScanState* state, ScanFound found, void* context) {
    // Before `clear` a whole header fits in the window, so a position
    // matters only where "PVRT" could begin; nearer the end, where a 'P'
    // alone may stop the window, each is looked at.
    size_t clear = 0;
    if (length >= kTextureHeaderSize) clear = std::min(to, length - kTextureHeaderSize + 1);
    const PairFinder find = ChosenPairFinder();
    size_t at = from;
    while (at < to) {
        at = NextPossibleBlock(window, at, to, clear, find);
        if (at == to) return to;
        const bool fileEnds = windowOffset + length >= fileLength;
        if (length - at < kTextureHeaderSize && !fileEnds) return at;
        if (length - at < 4 || !IsPvrtMagic(window + at)) {
            ++at;
            continue;
        }
        ScanCandidate c =
            JudgeCandidate(window, length, at, windowOffset, fileLength, maxImageBytes);
        if (c.verdict == ScanTexture && c.start < state->claimedEnd) c.verdict = ScanOverlapping;
        switch (c.verdict) {
        case ScanTexture:
            ++state->counts.textures, state->claimedEnd = c.end;
            state->counts.unknownLength += c.unknownLength;
            break;
        case ScanNotTexture: ++state->counts.notTexture; break;
        case ScanTruncated: ++state->counts.truncated; break;
        case ScanOverlapping: ++state->counts.overlapping; break;
        }
        if (found != nullptr) found(c, context);
        ++at;
    }
    return to;
}
