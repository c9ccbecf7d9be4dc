// What the encoder's tests and benchmarks judge it by: made pictures, and a
// reader of its files written apart from both encoder and decoders (own
// offsets, own twiddle order, own full-range expansion), so that a fault
// shared by writer and reader cannot hide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// RGBA pictures, 4 bytes a pixel, top row first.
// A smooth opaque colour ramp across both axes.
std::vector<uint8_t> GradientPicture(int w, int h);
// A shaded disc with a hard edge, a half-transparent ring round it and
// see-through corners, on a background whose hidden colour is magenta.
std::vector<uint8_t> SpritePicture(int w, int h);
// Opaque random colours.
std::vector<uint8_t> NoisePicture(int w, int h, uint32_t seed);

// Pictures whose every colour an encoding (as ExpandWord below) holds
// exactly, from a seed: every pixel its own random word; every 2 x 2 block
// one of `pool` random blocks (a codebook of that many codes holds it);
// every pixel one of `pool` random colours, the first see-through where the
// encoding has alpha, or all of them opaque.
std::vector<uint8_t> RandomWordsPicture(int w, int h, int encoding, uint32_t seed);
std::vector<uint8_t> PooledBlocksPicture(int w, int h, int encoding, int pool, uint32_t seed);
std::vector<uint8_t> PooledColoursPicture(int w, int h, int encoding, int pool, bool opaque,
                                          uint32_t seed);
// The words of an encoding at full range, one RGBA pixel each.
std::vector<uint8_t> ExpandWords(const std::vector<uint32_t>& words, int encoding);

// A colour word at full range: encodings 0 (1-5-5-5), 1 (5-6-5),
// 2 (4-4-4-4), 6 (8-8-8-8 as A << 24 | R << 16 | G << 8 | B).
void ExpandWord(uint32_t word, int encoding, uint8_t* rgba);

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
    std::vector<uint32_t> raw;  // full image, row-major: texel or index
    std::vector<uint8_t> rgba;  // at full range; index formats through the palette
};
// `palette` may be null for 16-bit formats.
TextureReadBack ReadBackTexture(const std::vector<uint8_t>& file, const PaletteReadBack* palette);

// The stored mip level of this side, row-major: 16-bit texels or indices
// for twiddled layouts, and for vector-quantised ones the code of each
// block (one for the 1 x 1 level).
std::vector<uint32_t> MipLevelRaw(const std::vector<uint8_t>& file, const TextureReadBack& t,
                                  int side);

// The RGBA of a vector-quantised code's texel k (top-left, bottom-left,
// top-right, bottom-right).
void CodeTexel(const std::vector<uint8_t>& file, const TextureReadBack& t, uint32_t code, int k,
               uint8_t* rgba);

// Peak signal-to-noise ratio in dB over red, green, blue and, when
// withAlpha, alpha; 99 for identical pictures.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, bool withAlpha);
