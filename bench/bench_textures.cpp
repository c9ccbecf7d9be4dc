#include "bench/bench_textures.h"

#include <cstddef>

#include "tests/model/texture_writer.h"

const BenchTexture kBenchTextures[] = {
    {"twiddled16", 1, 2, 1024}, {"index8", 6, 8, 1024},  {"index4", 5, 6, 1024},
    {"vq", 1, 4, 2048},         {"smallvq", 1, 17, 2048}, {"linear", 1, 9, 1024},
};
const int kBenchTextureCount = int(sizeof kBenchTextures / sizeof kBenchTextures[0]);

namespace {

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
    const bool vq = t.dataFormat == 4 || t.dataFormat == 17;
    const uint32_t valueMask = t.pixelFormat == 5 ? 0x0F : t.pixelFormat == 6 ? 0xFF : 0xFFFF;
    if (vq) {
        const int codes = t.dataFormat == 4 ? 256 : 16;
        for (int i = 0; i < 4 * codes; ++i) s.codebook.push_back(uint16_t(NextRandom(&state)));
        const size_t blocks = size_t(t.side / 2) * size_t(t.side / 2);
        for (size_t i = 0; i < blocks; ++i) s.codes.push_back(uint8_t(NextRandom(&state) % codes));
    } else {
        const size_t pixels = size_t(t.side) * size_t(t.side);
        for (size_t i = 0; i < pixels; ++i) s.texels.push_back(uint16_t(NextRandom(&state) & valueMask));
    }
    return EncodeTexture(s);
}
