// The vector kernels of the decoders, one table per instruction-set tier,
// and the records they work on. Internal to decode/ and its tests.
//
// Each x86 tier lives in its own file, compiled for its own instruction
// set (decode/CMakeLists.txt): kernels_sse2.cpp, kernels_ssse3.cpp,
// kernels_avx2.cpp. A file compiled without its instruction set (another
// processor, or another build) holds no kernels and leaves its tier out. The
// kernels cover whole tiles; the plain loops of twiddle.cpp and colour.cpp
// finish the edges, and alone are the reference and the fallback.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/decode.h"

// A bottom-up PixelBuffer: image row y, counted from the top, is buffer row
// height - 1 - y.
struct Rows {
    uint8_t* pixels;
    size_t stride;
    int height;
};

// The twiddled 16-bit path: colour, mask, or colour with the colour key
// painted in where the mask pass and the merge would paint it.
enum Mode16 { kColour16, kMask16, kKeyed16 };

struct Twiddled16 {
    const uint8_t* texels;
    Rows rows;
    int width;
    Mode16 mode;
    ColourExpansionRow colour;  // unused in mask mode
    const TwiddleTable* t;
};

struct DecodeKernels {
    const char* name;
    // Sides of the square tiles the kernels below cover; 0 for none.
    int tile16, tileIndex;
    // The twiddled paths over the tiled part, w4 by h4 (or w8 by h8)
    // pixels from the top-left corner.
    void (*twiddled16)(const Twiddled16& d, int w4, int h4);
    void (*index8)(const uint8_t* texels, const Rows& rows, int w8, int h8, const TwiddleTable& t);
    void (*index4)(const uint8_t* texels, const Rows& rows, int w8, int h8, const TwiddleTable& t);
    // One linear row of w texels; returns how many leading pixels it wrote.
    int (*linearRow)(uint8_t* out, const uint8_t* src, int w, const ColourExpansionRow& row);
};

enum KernelTier { TierPlain, TierSse2, TierSsse3, TierAvx2, kKernelTiers };

// The tier's table, or null when this build holds no such kernels or this
// processor cannot run them. TierPlain is always there.
const DecodeKernels* KernelsOfTier(KernelTier tier);

// The highest tier this processor runs, chosen once at the first call;
// safe to call from several threads.
const DecodeKernels& ChosenKernels();

// Each tier file's table, or null when it was compiled without its
// instruction set.
extern const DecodeKernels* const g_Sse2Kernels;
extern const DecodeKernels* const g_Ssse3Kernels;
extern const DecodeKernels* const g_Avx2Kernels;

// The twiddled and the linear decoder with a given table, so that the tests
// can hold every tier against the reference.
void DecodeTwiddledWith(const DecodeKernels& kernels, uint8_t* pixels, const uint8_t* texels,
                        int width, int height, int pixelFormat, Mode16 mode);
// One square twiddled block of 16-bit texels into rows that may be wider
// than the block (rows.pixels then points at its first column): the blocks
// of the rectangular layout. DecodeTwiddledWith's 16-bit path, any mode.
void DecodeTwiddled16Rows(const DecodeKernels& kernels, const Rows& rows, const uint8_t* texels,
                          int side, int pixelFormat, Mode16 mode);
void DecodeTwiddledRectangleWith(const DecodeKernels& kernels, uint8_t* pixels,
                                 const uint8_t* texels, int width, int height, int pixelFormat,
                                 Mode16 mode);
void DecodeLinearWith(const DecodeKernels& kernels, uint8_t* pixels, const uint8_t* texels,
                      int width, int height, int pixelFormat);

// Helpers of the plain loops and the kernels alike; internal linkage, so
// that each file compiled for its own instruction set keeps its own copy
// (see pixel_sse2.h).
namespace {

inline uint8_t* RowOf(const Rows& rows, int y) {
    return rows.pixels + size_t(rows.height - 1 - y) * rows.stride;
}

inline uint32_t Position(const TwiddleTable& t, int x, int y) {
    return (t.entry[x] << 1) | t.entry[y];
}

}  // namespace
