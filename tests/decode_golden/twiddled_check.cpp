// The twiddled decoder against the reference, without a test framework, so
// that the 32-bit Windows build of the decoders (its own compiler, flags,
// stack alignment and run-time choice of tiles) can be checked under Wine.
// Cross-built by CMake with the programs (tests/decode_golden/CMakeLists.txt)
// and run by scripts/test.d/30-wine.sh:
//   cmake --build build-win32 --target kestrane-twiddled-check
//   wine build-win32/kestrane-twiddled-check.exe
// Prints the tiles it runs and the first mismatch; exit status 1 on any
// mismatch.
#include <cstdio>
#include <vector>

#include "decode/decode.h"
#include "decode/keyed.h"
#include "decode/pixel_avx2.h"
#include "tests/decode_golden/reference.h"

namespace {

uint32_t g_seed = 12345;
uint8_t NextByte() {
    g_seed = g_seed * 1103515245u + 12345u;
    return uint8_t(g_seed >> 16);
}

size_t InputBytes(int w, int h, int pf) {
    const uint64_t last = (uint64_t{TwiddleSpread(uint32_t(w - 1))} << 1) | TwiddleSpread(uint32_t(h - 1));
    if (pf == 5) return size_t(last / 2 + 1);
    if (pf == 6) return size_t(last + 1);
    return size_t(2 * (last + 1));
}

// Mode 2 is the keyed decoder, whose reference is a colour pass and a mask
// pass merged.
void Reference(uint8_t* out, const uint8_t* in, int w, int h, int pf, int mode) {
    if (mode < 2) return reference::Twiddled(out, in, w, h, pf, mode);
    std::vector<uint8_t> mask(size_t(RowStride(24, w)) * size_t(h));
    reference::Twiddled(out, in, w, h, pf, 0);
    reference::Twiddled(mask.data(), in, w, h, pf, 1);
    reference::ColourKey(out, mask.data(), w, h, pf);
}

// One case through both decoders into buffers full of a sentinel, with a
// guard tail; true when every byte agrees.
bool Agrees(int w, int h, int pf, int mask) {
    std::vector<uint8_t> in(InputBytes(w, h, pf));
    for (auto& b : in) b = NextByte();
    const size_t size = size_t(RowStride(BitsPerPixel(pf), w)) * size_t(h) + 64;
    std::vector<uint8_t> got(size, 0xCD), want(size, 0xCD);
    if (mask == 2) DecodeTwiddledKeyed(got.data(), in.data(), w, h, pf);
    else DecodeTwiddled(got.data(), in.data(), w, h, pf, mask);
    Reference(want.data(), in.data(), w, h, pf, mask);
    for (size_t i = 0; i < size; ++i)
        if (got[i] != want[i]) {
            std::printf("%dx%d pf %d mask %d: first wrong byte at %zu\n", w, h, pf, mask, i);
            return false;
        }
    return true;
}

// The widest tiles this build has and this processor runs, as the
// decoders choose them.
const char* TilesInUse() {
#if KESTRANE_AVX2
    if (pixel_avx2::HasAvx2()) return "avx2";
#endif
#if KESTRANE_SSSE3
    if (pixel_sse2::HasSsse3()) return "ssse3";
#endif
    return KESTRANE_SSE2 ? "sse2" : "plain";
}

}  // namespace

int main() {
    std::printf("tiles %s\n", TilesInUse());
    // Odd sides end rows at every offset from a tile; the 4-bit path takes
    // even ones only.
    static const int kSides[] = {1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 17, 18, 24, 30, 32, 33,
                                 40, 64, 66, 96, 100, 127, 128, 130, 256, 1024};
    static const int kModes[][2] = {{0, 0}, {1, 0}, {2, 0}, {1, 1}, {5, 0}, {6, 0}, {0, 2}, {2, 2}};
    int cases = 0, wrong = 0;
    for (int w : kSides)
        for (int h : kSides)
            for (const auto& mode : kModes) {
                if ((w * h > 256 * 256 && w != h) || (mode[0] == 5 && (w % 2 || h % 2))) continue;
                ++cases;
                if (!Agrees(w, h, mode[0], mode[1])) ++wrong;
            }
    std::printf("%d cases, %d wrong\n", cases, wrong);
    return wrong == 0 ? 0 : 1;
}
