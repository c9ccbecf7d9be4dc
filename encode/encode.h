// Kestrane texture encoding: 8-bit RGBA pictures back into PVR textures.
//
// Pure computation over byte buffers, the inverse of decode/: every file it
// produces is one that PlanTexture calls TextureFits, and DecodeImage reads
// back. Pixels are
// quantised to the nearest value at full range (a 5-bit v reads back as
// (v << 3) | (v >> 2), 6-bit as (v << 2) | (v >> 4), 4-bit as v * 17, the
// 1-bit alpha of 1-5-5-5 as 0 or 255), so a picture whose colours are
// representable comes back exactly. Vector-quantised layouts and index
// formats train their codebook or palette with k-means on the picture.
//
// Files written:
//   "GBIX" block (optional): the one WriteGbixBlock writes (decode/format.h).
//   "PVRT" block: the header WriteTextureHeader writes, its length that of
//     the bytes after it, then the data where PlanTexture's layout finds it.
//     The DataFormat is DataFormatFor's for the layout, mips and texels, but
//     13 for a twiddled rectangle (square blocks of side min(W, H) one after
//     another). Mip levels are 2 x box-filtered reductions (or the caller's
//     own) stored smallest first (1 x 1 first), the full image last.
//   YUV 4:2:2 (PixelFormat 3): each pair of pixels (x, y), (x + 1, y), x even,
//     as two texels Y0 << 8 | U and Y1 << 8 | V; Y per pixel, U and V of the
//     pair's mean, by the exact inverse of the decoder's formula.
//   "PVPL" palette (index formats): "PVPL", 32-bit length of the bytes after
//     it, the colour encoding (0 = 1-5-5-5, 1 = 5-6-5, 2 = 4-4-4-4, 6 = 8-8-8-8
//     as A << 24 | R << 16 | G << 8 | B), 5 zero bytes, a 16-bit entry count
//     (16 or 256), the entries.
// All multi-byte values are little-endian. Nothing here throws or touches a
// platform header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decode/decode.h"  // the plan; decode/format.h, the header

// A picture: 4 bytes a pixel (red, green, blue, alpha), rows packed, top row
// first. Only read.
struct PictureView {
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
};

enum EncodeLayout { EncodeTwiddled, EncodeVq, EncodeSmallVq, EncodeLinear };
enum EncodeEffort { EffortFast, EffortNormal, EffortMax };

// Palette colour encodings, as byte 8 of a "PVPL" block stores them.
// kPaletteAuto: 8-8-8-8, alpha or none.
enum { kPalette1555 = 0, kPalette565 = 1, kPalette4444 = 2, kPalette8888 = 6, kPaletteAuto = -1 };

struct EncodeOptions {
    EncodeLayout layout = EncodeTwiddled;
    int pixelFormat = PixelRgb565;        // a PixelFormat: 0, 1, 2, 3, 5 or 6
    bool mips = false;                    // needs a square power-of-two picture
    bool gbix = false;                    // write a "GBIX" block first
    uint32_t globalIndex = 0;             // its index
    EncodeEffort effort = EffortNormal;   // codebook and palette training
    bool dither = false;                  // Floyd-Steinberg; index formats only
    int paletteEncoding = kPaletteAuto;   // a kPalette code; index formats only
    // Hand-made mip levels, largest first (half the full side, then a
    // quarter...); the levels below the last are its box reductions. Only
    // read; needs mips.
    std::vector<PictureView> mipImages;
    // Index formats: map the pixels to these entries (4 bytes RGBA each)
    // instead of training a palette; no "PVPL" block is made. Only read.
    const uint8_t* givenPalette = nullptr;
    int givenPaletteEntries = 0;          // 1 to 16 or 256 are used
};

struct EncodedTexture {
    bool ok = false;
    std::string reason;            // on refusal: one line, no newline
    std::vector<uint8_t> texture;  // the whole texture file
    std::vector<uint8_t> palette;  // index formats: the "PVPL" block; else empty
};

// The reason a picture of this size cannot be stored with these options
// (bad option values, combinations no decoder reads, sides outside the
// decoders' limits, mips without a square power-of-two side), or "" when it
// can. Needs no pixels, so a caller can refuse before reading a picture.
std::string CheckEncodable(const EncodeOptions& options, int width, int height);

// The part of CheckEncodable that needs no size: option values and their
// combinations. "" when they go together.
std::string CheckEncodeOptions(const EncodeOptions& options);

// Encodes the picture, or refuses with CheckEncodable's reason and no bytes.
EncodedTexture EncodeTexture(const EncodeOptions& options, const PictureView& image);

// The DataFormat the options write (DataFormatFor): DataTwiddled, with mips
// DataTwiddledMips16, 4 or 8 by the texels' size; DataVq, DataVqMips;
// DataSmallVq, DataSmallVqMips; DataLinear. 0 for option values that have
// none.
int EncodedDataFormat(const EncodeOptions& options);
// The DataFormat a picture of this size is written in: EncodedDataFormat's,
// or DataTwiddledRectangle for a twiddled one that is not square.
int EncodedDataFormatOf(const EncodeOptions& options, int width, int height);

// Option words: "twiddled" "vq" "small-vq" "linear"; "1555" "565" "4444"
// "yuv422" "index4" "index8"; "fast" "normal" "max"; palettes "1555" "565" "4444"
// "8888". False, and *out unchanged, for any other word.
bool ParseEncodeLayout(const std::string& word, EncodeLayout* out);
bool ParseEncodePixel(const std::string& word, int* out);
bool ParseEncodeEffort(const std::string& word, EncodeEffort* out);
bool ParsePaletteEncoding(const std::string& word, int* out);

// Layout, pixel format, mips and GBIX index of an existing texture file, laid
// over `base` (whose effort, dither and palette encoding stay, for
// EncodeTexture to judge). Refuses files without a "PVRT" header where the
// converter finds one, and kinds that have no encoder.
struct TextureLikeness {
    bool ok = false;
    std::string reason;
    EncodeOptions options;
    int width = 0, height = 0;  // of the existing texture
    std::vector<uint8_t> gbixBlock;  // every byte before its "PVRT" header, kept as it is
    std::vector<uint8_t> mipChain;   // 16-bit twiddled mip chains: the stored bytes; else empty
    bool mipChainCut = false;        // the file ends within that chain
};
TextureLikeness OptionsLikeTexture(const uint8_t* file, size_t length, const EncodeOptions& base);

// Why the model's stored mip levels cannot be kept for a picture of this
// size (an index or vector-quantised model, whose palette or codebook is
// made anew; another size), or "" when they can (or the model has none).
std::string KeepMipsRefusal(const TextureLikeness& like, int width, int height);

// Puts the model's bytes into a texture encoded with its options but
// without a "GBIX" block: its GBIX block, byte for byte, in front, and with
// keepMips its stored mip chain in place of the one made.
void DressLike(const TextureLikeness& like, bool keepMips, std::vector<uint8_t>* texture);

// ---- The keyed viewer's colour key (encode/key.cpp) -------------------------------
// The keyed bitmap (the viewer's "out.bmp") paints the colour key over each
// twiddled 16-bit texel whose high byte is 0 to 15 or 255 (KeyedTexel),
// whatever its alpha. A texel's stored alpha is 0 where 1-5-5-5's bit 15 is
// clear or 4-4-4-4's top nibble is 0; 5-6-5 and YUV 4:2:2 store none.

// Texels of every stored level the keyed bitmap shows (PixelFormats 0 to 3
// in the twiddled layouts) whose see-through differs from a stored alpha of
// 0: drawn though transparent, or keyed though not.
struct KeyCounts {
    uint64_t shownTransparent = 0;
    uint64_t keyedOpaque = 0;
};

// The texel with its high byte moved to the value, among those that key it
// exactly when its stored alpha is 0 and keep its alpha bits, whose colour
// lies nearest (the nearer high byte on a tie); the texel itself when it
// already agrees. Every 16-bit texel has such a value.
uint32_t MatchKeyTexel(uint32_t texel, int pixelFormat);

// The counts of the texture whose plan (PlanTexture of header, available)
// is given; nothing is counted unless the plan fits. MatchKey also changes
// each texel counted by MatchKeyTexel, so that none is left to count.
KeyCounts CountKeyMismatches(const TextureHeader* header, const TexturePlan& plan, uint64_t available);
KeyCounts MatchKey(TextureHeader* header, const TexturePlan& plan, uint64_t available);
