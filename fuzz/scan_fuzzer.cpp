// libFuzzer target: the scan's candidate test over arbitrary bytes.
//
// The input is scanned whole, then again through windows of a size taken
// from its first byte, each window copied into a buffer of exactly its
// length so that the sanitizers see any read past it. Both runs must give
// the same candidates; every texture found must lie inside the file, after
// the one before it, and plan as fitting within its own bytes, and a small
// one is decoded from exactly those bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decode/scan.h"

namespace {

constexpr uint64_t kFuzzImageBytes = uint64_t{256} << 10;

void Require(bool condition) {
    if (!condition) std::abort();
}

struct Seen {
    std::vector<ScanCandidate> all;
};

void Collect(const ScanCandidate& c, void* context) {
    static_cast<Seen*>(context)->all.push_back(c);
}

void CheckTexture(const uint8_t* file, size_t size, const ScanCandidate& c, uint64_t* lastEnd) {
    Require(c.start <= c.header && c.header < c.end && c.end <= size);
    Require(c.start >= *lastEnd);
    *lastEnd = c.end;
    const auto* header = reinterpret_cast<const TextureHeader*>(file + c.header);
    const TexturePlan plan = PlanTexture(header, c.end - c.header);
    Require(plan.check == TextureFits && plan.readEnd == c.end - c.header);
    Require(plan.imageBytes <= kFuzzImageBytes);
    // Decoded from a copy of exactly the texture's bytes.
    std::vector<uint8_t> own(file + c.header, file + c.end);
    std::vector<uint8_t> pixels(size_t(plan.imageBytes) + 1);
    DecodeImage(plan, reinterpret_cast<const TextureHeader*>(own.data()), pixels.data(), true);
}

Seen ScanInWindows(const uint8_t* data, size_t size, size_t windowBytes) {
    Seen seen;
    ScanState state = {};
    uint64_t windowOffset = 0;
    std::vector<uint8_t> kept;
    size_t next = 0;
    while (windowOffset + kept.size() < size) {
        const size_t at = size_t(windowOffset) + kept.size();
        const size_t want = std::min(windowBytes, size - at);
        std::vector<uint8_t> window(kept);
        window.insert(window.end(), data + at, data + at + want);
        auto* exact = static_cast<uint8_t*>(std::malloc(window.size()));
        std::memcpy(exact, window.data(), window.size());
        next = ScanWindow(exact, window.size(), next, window.size(), windowOffset, size,
                          kFuzzImageBytes, &state, Collect, &seen);
        std::free(exact);
        const size_t from = next > kScanLookBehind ? next - kScanLookBehind : 0;
        kept.assign(window.begin() + long(from), window.end());
        windowOffset += from, next -= from;
    }
    return seen;
}

bool Same(const ScanCandidate& a, const ScanCandidate& b) {
    return a.verdict == b.verdict && a.start == b.start && a.header == b.header && a.end == b.end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t windowBytes = 1 + data[0] * 7u;
    ++data, --size;
    Seen whole;
    ScanState state = {};
    ScanWindow(data, size, 0, size, 0, size, kFuzzImageBytes, &state, Collect, &whole);
    uint64_t lastEnd = 0, textures = 0;
    for (const ScanCandidate& c : whole.all) {
        Require(c.header + 4 <= size && IsPvrtMagic(data + c.header));
        if (c.verdict != ScanTexture) continue;
        ++textures;
        CheckTexture(data, size, c, &lastEnd);
    }
    Require(textures == state.counts.textures);
    const Seen windowed = ScanInWindows(data, size, windowBytes);
    Require(windowed.all.size() == whole.all.size());
    for (size_t i = 0; i < whole.all.size(); ++i) Require(Same(windowed.all[i], whole.all[i]));
    return 0;
}
