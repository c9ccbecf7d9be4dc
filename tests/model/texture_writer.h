// Writes PVR textures from plain images by the tests' model of the format
// (tests/model/format_model.h), and works out the bitmap rows the viewer's
// conversion must make of them: for the sample generator, the tests, the
// fuzz seeds and the benchmarks.
#pragma once

#include <cstdint>
#include <vector>

struct TextureSource {
    int pixelFormat = 1;
    int dataFormat = 1;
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

// The 16-byte header alone.
std::vector<uint8_t> EncodeHeader(int pixelFormat, int dataFormat, int width, int height);

// The whole file: optional GBIX block, header, then for mip-chain layouts a
// chain of filler bytes of the length the layout steps over, and the data.
// Twiddled positions that the image does not cover (non-square shapes) are
// filled too, so the file is exactly as long as the decoder reads.
std::vector<uint8_t> EncodeTexture(const TextureSource& source);

// Bytes of the mip chain that a DataFormat steps over for a width.
uint64_t MipChainBytes(int dataFormat, int width);

// The header followed by `data`.
std::vector<uint8_t> TextureBytes(int pixelFormat, int dataFormat, int width, int height,
                                  const std::vector<uint8_t>& data);

// The layout family of a DataFormat.
bool IsTwiddledFormat(int dataFormat);
bool IsVqFormat(int dataFormat);
bool IsSmallVqFormat(int dataFormat);

// Random image data of the shape the source's layout wants.
void FillRandomImage(TextureSource* source, uint32_t seed);

// What image pixel (x, y), from the top left, holds: a 16-bit texel, from
// the codebook in the vector-quantised layouts, or an index.
uint16_t SourceTexel(const TextureSource& source, int x, int y);

// Bitmap pixel rows as the converter must produce them from `source`, with
// zero fill bytes and the colour key where the mask pass marks a texel.
std::vector<uint8_t> ExpectedPixels(const TextureSource& source, bool keyed);

// A 16-bit texel as the bitmap shows it: blue, green, red.
std::vector<uint8_t> Expanded(uint16_t texel, int pixelFormat);
