// The SSSE3 tier: the SSE2 tiles with one-shuffle stores, and index tiles
// put in row order by byte shuffles. Compiled with -mssse3.
#include "decode/tiles.h"

#ifdef __SSSE3__

namespace {

using namespace tiles;

void Index4Tiles(const uint8_t* texels, const Rows& rows, int w8, int h8, const TwiddleTable& t) {
    for (int y = 0; y < h8; y += 8) {
        const StripRows<8> strip(rows, y);
        Index4StripEnd(texels, strip.row, 0, w8, y, t);
    }
}

const DecodeKernels kSsse3 = {
    "ssse3", 4, 8, Twiddled16Tiles<Ssse3Store>, Index8Tiles, Index4Tiles, LinearRow<Ssse3Store>,
};

}  // namespace

const DecodeKernels* const g_Ssse3Kernels = &kSsse3;

#else
const DecodeKernels* const g_Ssse3Kernels = nullptr;
#endif
