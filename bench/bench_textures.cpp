/*
 * Builds whole texture files in memory from table rows of pixel format, data format and side.
 * MakeBenchTexture looks up the decoder of a row's data format, fills either a codebook and block
 * codes or a plain texel list, and has EncodeTexture turn that into file bytes. The generator's
 * state is local to each call, so a row's bytes do not depend on what was built before.
 */
#include "bench/bench_textures.h"

#include <cstddef>

#include "decode/format.h"
#include "tests/model/texture_writer.h"

// Row 0 must stay the twiddled 16-bit 1024 texture: bench/decode_bench.cpp takes it by index for
// the mask pass and the file conversion.
const BenchTexture kBenchTextures[] = {
    {"twiddled16", PixelRgb565, DataTwiddledMips16, 1024},
    {"index8", PixelIndex8, DataTwiddledMips8, 1024},
    {"index4", PixelIndex4, DataTwiddledMips4, 1024},
    {"vq", PixelRgb565, DataVqMips, 2048},
    {"smallvq", PixelRgb565, DataSmallVqMips, 2048},
    {"linear", PixelRgb565, DataLinear, 1024},
    {"rectangle16", PixelRgb565, DataTwiddledRectangle, 1024},
};
const int kBenchTextureCount = int(sizeof kBenchTextures / sizeof kBenchTextures[0]);

const BenchTexture kProcessTextures[] = {
    {"twiddled16-1024", PixelRgb565, DataTwiddledMips16, 1024},
    {"index8-1024", PixelIndex8, DataTwiddledMips8, 1024},
    {"index4-1024", PixelIndex4, DataTwiddledMips4, 1024},
    {"vq-1024", PixelRgb565, DataVqMips, 1024},
    {"vq-2048", PixelRgb565, DataVqMips, 2048},
    {"smallvq-1024", PixelRgb565, DataSmallVqMips, 1024},
    {"smallvq-2048", PixelRgb565, DataSmallVqMips, 2048},
    {"linear-1024", PixelRgb565, DataLinear, 1024},
    {"linear-2048", PixelRgb565, DataLinear, 2048},
};
const int kProcessTextureCount = int(sizeof kProcessTextures / sizeof kProcessTextures[0]);

namespace {

// Xorshift: a zero state would stay zero for ever, so the seed must be nonzero.
uint32_t NextRandom(uint32_t* state) {
    *state ^= *state << 13;
    *state ^= *state >> 17;
    *state ^= *state << 5;
    return *state;
}

}  // namespace

std::vector<uint8_t> MakeBenchTexture(const BenchTexture& t) {
    TextureSource s;
    s.pixelFormat = t.pixelFormat;
    s.dataFormat = t.dataFormat;
    s.width = s.height = t.side;
    uint32_t state = 0x2545F491u;
    const TextureDecoder decoder = DataFormatRowOf(t.dataFormat).decoder;
    const bool vq = decoder == DecoderVq || decoder == DecoderSmallVq;
    const uint32_t valueMask =
        t.pixelFormat == PixelIndex4 ? 0x0F : t.pixelFormat == PixelIndex8 ? 0xFF : 0xFFFF;
    if (vq) {
        const int codes = decoder == DecoderVq ? 256 : 16;
        // Four 16-bit entries per code: 1024 for 256 codes, 64 for 16.
        for (int i = 0; i < 4 * codes; ++i) s.codebook.push_back(uint16_t(NextRandom(&state)));
        const size_t blocks = size_t(t.side / 2) * size_t(t.side / 2);
        // One code per 2 by 2 block, 1024 * 1024 of them at side 2048; the remainder keeps each
        // inside the codebook.
        for (size_t i = 0; i < blocks; ++i) s.codes.push_back(uint8_t(NextRandom(&state) % codes));
    } else {
        const size_t pixels = size_t(t.side) * size_t(t.side);
        // Index texels must fit their width: the mask leaves 0 to 15 for 4-bit.
        for (size_t i = 0; i < pixels; ++i) s.texels.push_back(uint16_t(NextRandom(&state) & valueMask));
    }
    return EncodeTexture(s);
}
