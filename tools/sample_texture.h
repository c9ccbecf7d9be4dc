// The sample generator's texture and palette files: texels chosen by the
// generator, laid out as the format stores them. Only what examples/ holds
// is written: square twiddled textures with and without their mip chains
// (the chain's bytes a filler, the samples show the full image), vector-
// quantised ones of 256 and 16 codes, linear and rectangular twiddled ones,
// and "PVPL" palettes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The header's codes the samples use, as the format numbers them.
enum SamplePixelFormat { SampleArgb1555 = 0, SampleRgb565 = 1, SampleArgb4444 = 2, SampleYuv422 = 3,
                         SampleIndex4 = 5, SampleIndex8 = 6 };
enum SampleDataFormat { SampleTwiddled = 1, SampleTwiddledMips16 = 2, SampleVq = 3, SampleVqMips = 4,
                        SampleTwiddledMips4 = 6, SampleTwiddledMips8 = 8, SampleLinear = 9,
                        SampleTwiddledRectangle = 13, SampleSmallVq = 16, SampleSmallVqMips = 17 };

struct SampleTexture {
    int pixelFormat = SampleRgb565;
    int dataFormat = SampleTwiddled;
    int width = 0;
    int height = 0;
    // Twiddled and linear layouts: one value per pixel, row-major from the
    // top: a 16-bit texel, or a 4-bit or 8-bit index.
    std::vector<uint16_t> texels;
    // Vector-quantised layouts: four texels per code (256 or 16 codes), and
    // one code per 2 by 2 block, row-major by block from the top.
    std::vector<uint16_t> codebook;
    std::vector<uint8_t> codes;
    // A "GBIX" block of this many body bytes in front, when set.
    bool gbix = false;
    uint32_t gbixLength = 8;
};

// The whole file: the optional GBIX block, the header with its block length
// as real files hold it (the bytes that follow the field), and the data.
std::vector<uint8_t> SampleTextureBytes(const SampleTexture& texture);

// A "PVPL" palette of 16-bit entries (encodings 0 to 2) or 32-bit ones
// (6: A << 24 | R << 16 | G << 8 | B), its length covering exactly them.
std::vector<uint8_t> SamplePvplPalette(int encoding, const std::vector<uint32_t>& entries);
