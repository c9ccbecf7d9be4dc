// A reader of the encoder's files, written apart from both encoder and
// decoders: it takes offsets, twiddle order and full-range expansion from
// the tests' model of the format, so that a fault shared by writer and
// reader cannot hide. Strict about what the encoder must write: exact
// block lengths, an 8-byte GBIX body, zeros where the format has no field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/model/texture_writer.h"

struct PaletteReadBack {
    bool ok = false;
    std::string error;
    int encoding = 0;
    std::vector<uint8_t> rgba;  // 4 bytes an entry
};
PaletteReadBack ReadBackPalette(const std::vector<uint8_t>& block);

struct TextureReadBack {
    bool ok = false;
    std::string error;
    bool gbix = false;
    uint32_t globalIndex = 0;
    size_t headerAt = 0;
    int pixelFormat = 0, dataFormat = 0, width = 0, height = 0;
    std::vector<uint32_t> raw;  // full image, row-major: texel or index (YUV: Y << 8 | U or V)
    std::vector<uint8_t> rgba;  // at full range; index formats through the palette; YUV: zeros
};
// `palette` may be null for 16-bit formats.
TextureReadBack ReadBackTexture(const std::vector<uint8_t>& file, const PaletteReadBack* palette);

// The stored mip level of this side, row-major: 16-bit texels or indices
// for twiddled layouts, and for vector-quantised ones the code of each
// block (one for the 1 x 1 level).
std::vector<uint32_t> MipLevelRaw(const std::vector<uint8_t>& file, const TextureReadBack& t,
                                  int side);

// The stored mip level of this side as a texture of its own, without a
// chain: twiddled (DataFormat 1) with its texels or indices, or
// vector-quantised with the texture's codebook and the level's codes. What
// a conversion of the level must give is what the model gives for it.
TextureSource MipLevelSource(const std::vector<uint8_t>& file, const TextureReadBack& t, int side);

// The RGBA of a vector-quantised code's texel k (top-left, bottom-left,
// top-right, bottom-right).
void CodeTexel(const std::vector<uint8_t>& file, const TextureReadBack& t, uint32_t code, int k,
               uint8_t* rgba);
