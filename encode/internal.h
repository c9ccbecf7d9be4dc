// What the encoder's files share: colour quantisation, mip reductions,
// k-means training and the nearest-code search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "encode/encode.h"

// ---- Colours ----------------------------------------------------------------
// An encoding is a 16-bit PixelFormat (0, 1, 2) or the palette's 8-8-8-8 (6).

// Bits of red, green, blue and alpha; alpha 0 means not stored (reads 255).
struct ChannelBits {
    int red, green, blue, alpha;
};
ChannelBits BitsOf(int encoding);
bool StoresAlpha(int encoding);

// The n-bit value (n from 0 to 8) whose full-range expansion lies nearest
// to v, the lower one on a tie; and that expansion.
uint32_t QuantiseChannel(int v, int bits);
int ExpandChannel(uint32_t q, int bits);

// An RGBA pixel as the encoding's word, and a word back to RGBA.
uint32_t PackPixel(const uint8_t* rgba, int encoding);
void UnpackPixel(uint32_t word, int encoding, uint8_t* rgba);

// A pair of pixels (x, y) and (x + 1, y), x even, as YUV 4:2:2 texels:
// words[0] = Y0 << 8 | U, words[1] = Y1 << 8 | V, U and V from the pair's
// mean.
void PackYuvPair(const uint8_t* first, const uint8_t* second, uint32_t* words);

// Every pixel of a picture as its texel, row-major, for the 16-bit formats
// and YUV 4:2:2 (whose width is even).
std::vector<uint32_t> PackedTexels(const PictureView& image, int pixelFormat);

// Any alpha below 255.
bool HasAlpha(const PictureView& image);

// ---- Mip levels ---------------------------------------------------------------

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    PictureView View() const { return {rgba.data(), width, height}; }
};

// The reductions of a square power-of-two picture to 1 x 1, 2 x 2, ... up to
// half its side, smallest first: each pixel the mean of the square it covers
// (exactly the repeated 2 x box filter, rounded once). With weightByAlpha
// colours are averaged by alpha, so see-through pixels give none of theirs.
std::vector<Picture> MipLevels(const PictureView& image, bool weightByAlpha);

// ---- Training -----------------------------------------------------------------
// Vectors are `dims` int16 values from 0 to 255 (dims 4, 12 or 16), stored
// one after another.

struct KMeansPlan {
    int splitIterations;   // Lloyd steps after each doubling of the codebook
    int finalIterations;   // at most this many once the codebook is full
    int restarts;          // whole trainings, the best one kept
    double stopGain;       // stop when a step gains less than this fraction
    size_t growSample;     // at most this many vectors while splitting; 0: all
    bool searchAll = false;  // no bounds: every step searches every vector
};
KMeansPlan PlanFor(EncodeEffort effort);

// Distinct vectors and how often each occurs; `of[i]` is the distinct
// vector that input vector i equals.
struct DistinctVectors {
    std::vector<int16_t> values;
    std::vector<uint32_t> weights;
    std::vector<uint32_t> of;
};
DistinctVectors Distinct(std::vector<int16_t> vectors, int dims);

// At most k codes (k * dims values, rounded to integers) for the weighted
// vectors: the vectors themselves when there are no more than k, else LBG
// splitting and Lloyd iterations. Codes beyond those found are copies of
// code 0, so that no index points at an unused code.
std::vector<int16_t> TrainCodebook(const DistinctVectors& set, int dims, int k,
                                   const KMeansPlan& plan);

// For each vector, the index of the nearest code (squared distance; lowest
// index on a tie) and, where the pointers are not null, that distance and
// the distance to the next nearest code (UINT32_MAX with one code). Codes
// are prepared once for the vectorised search, which takes dims 4, 12 and 16;
// Nearest takes the fastest path the processor has.
struct SearchCodes {
    int dims = 0, count = 0;
    std::vector<int16_t> codes, grouped;
    std::vector<int32_t> norms;
};
SearchCodes PrepareCodes(const int16_t* codes, int codeCount, int dims);
void Nearest(const SearchCodes& codes, const int16_t* vectors, size_t count, uint32_t* index,
             uint32_t* distance, uint32_t* second = nullptr);
void NearestCodes(const int16_t* vectors, size_t count, int dims, const int16_t* codes,
                  int codeCount, uint32_t* index, uint32_t* distance);

// One path by name, for the tests; an unavailable one falls back to plain.
enum SearchPath { kSearchPlain, kSearchSse2, kSearchAvx2 };
bool SearchPathAvailable(SearchPath path);
void NearestBy(SearchPath path, const SearchCodes& codes, const int16_t* vectors, size_t count,
               uint32_t* index, uint32_t* distance, uint32_t* second);
// The plain reference.
void NearestCodesPlain(const int16_t* vectors, size_t count, int dims, const int16_t* codes,
                       int codeCount, uint32_t* index, uint32_t* distance, uint32_t* second);

// ---- Index formats ----------------------------------------------------------

// Palette and indices (one per pixel, row-major) of an index texture,
// shared by the full image and its mip levels.
struct IndexedImages {
    int encoding = 0;                   // the palette's
    std::vector<uint32_t> entries;      // palette words, 16 or 256
    std::vector<std::vector<uint8_t>> indices;  // one per picture given
};
IndexedImages IndexPictures(const std::vector<PictureView>& pictures, int codes, int encoding,
                            const EncodeOptions& options);
std::vector<uint8_t> PaletteBlock(int encoding, const std::vector<uint32_t>& entries);

// ---- Vector quantisation ------------------------------------------------------

// Codebook (codes x 4 texels, in the decoder's order: top-left, bottom-left,
// top-right, bottom-right) and one code per 2 x 2 block, row-major by block.
struct VqImages {
    std::vector<uint16_t> codebook;
    std::vector<std::vector<uint8_t>> codes;  // one per picture given
};
// Trains on the first picture (the full image) and maps every picture's
// blocks to the nearest code; a 1 x 1 picture is one block of its pixel.
VqImages VectorQuantise(const std::vector<PictureView>& pictures, int codeCount, int pixelFormat,
                        EncodeEffort effort);
