// The twiddled decoder of every kernel tier the processor runs against the
// tests' model of the format, without a test framework, so that the 32-bit
// Windows build of the decoders (its own compiler, stack alignment and
// run-time choice of tiles) can be checked under Wine. Cross-built by CMake with the programs
// (tests/decode_golden/CMakeLists.txt) and run by scripts/test.d/30-wine.sh:
//   cmake --build build-win32 --target kestrane-twiddled-check
//   wine build-win32/kestrane-twiddled-check.exe
// Prints the tiers it checks and the first mismatch; exit status 1 on any
// mismatch.
#include <cstdio>
#include <vector>

#include "decode/kernels.h"
#include "tests/model/format_model.h"

namespace {

uint32_t g_seed = 12345;
uint8_t NextByte() {
    g_seed = g_seed * 1103515245u + 12345u;
    return uint8_t(g_seed >> 16);
}

size_t InputBytes(int w, int h, int pf) {
    const uint64_t last = model::Position(uint32_t(w - 1), uint32_t(h - 1));
    if (pf == 5) return size_t(last / 2 + 1);
    if (pf == 6) return size_t(last + 1);
    return size_t(2 * (last + 1));
}

// The keyed mode's reference is a colour pass and a mask pass merged.
void Reference(uint8_t* out, const uint8_t* in, int w, int h, int pf, Mode16 mode) {
    if (mode != kKeyed16) return model::DecodeTwiddled(out, in, w, h, pf, mode == kMask16);
    std::vector<uint8_t> mask(size_t(model::Stride(24, uint32_t(w))) * size_t(h));
    model::DecodeTwiddled(out, in, w, h, pf, false);
    model::DecodeTwiddled(mask.data(), in, w, h, pf, true);
    model::ColourKey(out, mask.data(), w, h, pf);
}

// One case through both decoders into buffers full of a sentinel, with a
// guard tail; true when every byte agrees.
bool Agrees(const DecodeKernels& k, int w, int h, int pf, Mode16 mode) {
    std::vector<uint8_t> in(InputBytes(w, h, pf));
    for (auto& b : in) b = NextByte();
    const size_t size = size_t(model::Stride(model::Bits(pf), uint32_t(w))) * size_t(h) + 64;
    std::vector<uint8_t> got(size, 0xCD), want(size, 0xCD);
    DecodeTwiddledWith(k, got.data(), in.data(), w, h, pf, mode);
    Reference(want.data(), in.data(), w, h, pf, mode);
    for (size_t i = 0; i < size; ++i)
        if (got[i] != want[i]) {
            std::printf("%s: %dx%d pf %d mode %d: first wrong byte at %zu\n", k.name, w, h, pf,
                        int(mode), i);
            return false;
        }
    return true;
}

}  // namespace

int main() {
    // Odd sides end rows at every offset from a tile; the 4-bit path takes
    // even ones only.
    static const int kSides[] = {1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 17, 18, 24, 30, 32, 33,
                                 40, 64, 66, 96, 100, 127, 128, 130, 256, 1024};
    static const struct { int pf; Mode16 mode; } kModes[] = {
        {0, kColour16}, {1, kColour16}, {2, kColour16}, {1, kMask16},
        {5, kColour16}, {6, kColour16}, {0, kKeyed16},  {2, kKeyed16},
    };
    int cases = 0, wrong = 0;
    std::printf("tiers:");
    for (int tier = TierPlain; tier < kKernelTiers; ++tier)
        if (const DecodeKernels* k = KernelsOfTier(KernelTier(tier))) std::printf(" %s", k->name);
    std::printf("\n");
    for (int tier = TierPlain; tier < kKernelTiers; ++tier) {
        const DecodeKernels* k = KernelsOfTier(KernelTier(tier));
        if (k == nullptr) continue;
        for (int w : kSides)
            for (int h : kSides)
                for (const auto& mode : kModes) {
                    if ((w * h > 256 * 256 && w != h) || (mode.pf == 5 && (w % 2 || h % 2))) continue;
                    ++cases;
                    if (!Agrees(*k, w, h, mode.pf, mode.mode)) ++wrong;
                }
    }
    std::printf("%d cases, %d wrong\n", cases, wrong);
    return wrong == 0 ? 0 : 1;
}
