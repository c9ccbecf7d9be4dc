// The textures the benchmarks and the memory check run on: each decoder
// path at the largest size its layout allows, with mip chains where the
// layout has one, filled with pseudo-random texels so that no branch or
// cache effect is flattered by uniform data.
#pragma once

#include <cstdint>
#include <vector>

struct BenchTexture {
    const char* name;
    int pixelFormat, dataFormat, side;
};

// Twiddled colour/mask 1024 (DataFormat 2), 8-bit and 4-bit index 1024
// (mip chains), vector-quantised 2048 (256 and 16 codes), linear 1024,
// rectangular twiddled 1024 (square: one block, through the same kernels).
extern const BenchTexture kBenchTextures[];
extern const int kBenchTextureCount;

// The whole-process conversions (scripts/bench.sh process): every layout
// at 1024 on a side, and at 2048 where the layout reaches it.
extern const BenchTexture kProcessTextures[];
extern const int kProcessTextureCount;

// The file bytes of one texture; the same bytes on every run.
std::vector<uint8_t> MakeBenchTexture(const BenchTexture& texture);
