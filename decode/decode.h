// Kestrane texture decoding: pure computation over byte buffers.
//
// A PVR texture is a 16-byte "PVRT" header followed by texel data. The header
// is little-endian and may sit at any byte position of the file buffer (a
// "GBIX" block of any length can precede it), so it is read byte by byte:
//
//   offset 0   "PVRT"
//   offset 8   PixelFormat: 0, 1, 2 are 16-bit colours (1-5-5-5, 5-6-5,
//              4-4-4-4); 5 and 6 are 4-bit and 8-bit palette indices
//   offset 9   DataFormat: the storage layout (twiddled, vector-quantised,
//              small vector-quantised or linear, with or without mip chain)
//   offset 12  width, unsigned 16-bit
//   offset 14  height, unsigned 16-bit
//   offset 16  texel data, laid out as DataFormat says
//
// Output pixels go to a PixelBuffer: a bottom-up Windows bitmap, rows padded
// to 4 bytes, colour pixels stored blue, green, red. Decoders write pixel
// bytes only, never the fill bytes at the end of a row.
//
// Nothing here allocates from the heap, includes a platform header, or
// reports errors: the decoders trust their caller, which first asks
// CheckTexture whether both passes stay within the decoders' limits and
// within the bytes the file holds.
#pragma once

#include <cstddef>
#include <cstdint>

// The header, read in place. Every field is a byte array so that the record
// has alignment 1 and can be laid over the file buffer at any position.
struct TextureHeader {
    uint8_t magic[4];
    uint8_t unused0[4];
    uint8_t pixelFormat;
    uint8_t dataFormat;
    uint8_t unused1[2];
    uint8_t width[2];
    uint8_t height[2];
};
static_assert(sizeof(TextureHeader) == 16, "the header is 16 bytes");

enum { kTextureHeaderSize = 16 };

// Codebook sizes of the two vector-quantised layouts, in bytes.
enum { kVqCodebookBytes = 2048, kSmallVqCodebookBytes = 128 };

// Decoder limits. The twiddle table covers coordinates 0 to 1023; the
// vector-quantised decoders index it by block, so they reach 2048 pixels.
enum { kTwiddledMaxSide = 1024, kVqMaxSide = 2048 };

int HeaderPixelFormat(const TextureHeader* header);
int HeaderDataFormat(const TextureHeader* header);
int HeaderWidth(const TextureHeader* header);   // 0 to 65535, never negative
int HeaderHeight(const TextureHeader* header);  // 0 to 65535, never negative
const uint8_t* HeaderTexelData(const TextureHeader* header);

// Output bits per pixel for a PixelFormat: 4 for 4 and 5, 8 for 6, else 24.
int BitsPerPixel(int pixelFormat);

// Bytes of one PixelBuffer row: bits x width / 8 rounded down, then up to a
// multiple of 4. Computed in 64 bits so no width can wrap it.
uint64_t RowStride(int bitsPerPixel, int width);

// 1 plus the squares of n/2, n/4, ... down to the first zero term.
// n is 0 to 65535; the result always fits an int.
int MipChainLength(int n);

// ---- Colour expansion ----------------------------------------------------

// One row per 16-bit colour PixelFormat: red right shift, red mask, green
// right shift, green mask, blue left shift, blue mask.
struct ColourExpansionRow {
    int32_t redShift, redMask, greenShift, greenMask, blueShift, blueMask;
};
enum { kColourExpansionRows = 3 };
extern const ColourExpansionRow ColourExpansion[kColourExpansionRows];

// True for the PixelFormats that have a ColourExpansion row (0, 1, 2).
bool HasColourRow(int pixelFormat);

// Writes blue, green, red of texel t into dst[0..2]. Each channel lands in
// the top bits of its byte, so no expanded byte is ever 255.
void ExpandTexel(uint32_t texel, const ColourExpansionRow& row, uint8_t* dst);

// ---- Twiddle order -------------------------------------------------------

// Entry i holds bit k of i at bit 2k. Pixel (x, y) of a twiddled image lies
// at position (T[x] << 1) | T[y].
struct TwiddleTable {
    uint32_t entry[kTwiddledMaxSide];
};
void BuildTwiddleTable(TwiddleTable* table);

// ---- Decoders ------------------------------------------------------------
// None of them checks its arguments; CheckTexture states their limits.
// All write into `pixels`, a PixelBuffer sized for W x H at the path's
// bit depth, and read only the bytes that CheckTexture accounted for.

// Twiddled image. PixelFormat 5: 4-bit indices (2 by 2 squares, left pixel
// in the high nibble); 6: 8-bit indices; anything else: 16-bit texels,
// expanded through ColourExpansion in colour mode (maskFlag 0) or turned
// into the transparency mask in mask mode (maskFlag != 0). Colour mode with
// a PixelFormat that has no colour row writes nothing.
void DecodeTwiddled(uint8_t* pixels, const uint8_t* texels, int width, int height,
                    int pixelFormat, int maskFlag);

// 256-code vector-quantised image: one index byte per 2 by 2 block, at the
// block's twiddled position; the 2048-byte codebook is expanded once.
// A PixelFormat without a colour row writes nothing.
void DecodeVq(uint8_t* pixels, const uint8_t* indices, const uint8_t* codebook, int width,
              int height, int pixelFormat);

// 16-code vector-quantised image: two 4-bit codes per index byte, each byte
// covering 2 by 4 pixels. A PixelFormat without a colour row writes nothing.
void DecodeSmallVq(uint8_t* pixels, const uint8_t* indices, const uint8_t* codebook, int width,
                   int height, int pixelFormat);

// Row-major 16-bit texels, top row first. A PixelFormat without a colour row
// writes nothing.
void DecodeLinear(uint8_t* pixels, const uint8_t* texels, int width, int height,
                  int pixelFormat);

// ---- Dispatch ------------------------------------------------------------

enum TextureDecoder { DecoderNone, DecoderTwiddled, DecoderVq, DecoderSmallVq, DecoderLinear };

// Where the DataFormat keeps its data, as offsets from the header's first
// byte. dataOffset is past any mip chain. Offsets are 64-bit: twice
// MipChainLength(65535) does not fit an int.
struct TextureLayout {
    TextureDecoder decoder;
    uint64_t dataOffset;
    uint64_t codebookOffset;  // vector-quantised layouts only
};
TextureLayout DescribeLayout(const TextureHeader* header);

// What one pass (colour: maskFlag 0, mask: maskFlag 1) does with a header.
enum PassAction {
    PassSkips,          // nothing is decoded; the buffer keeps its content
    PassDecodes,        // one decoder runs within its limits
    PassOutsideLimits,  // the decoder would run outside its limits
};
// On PassDecodes, *readEnd receives one past the last byte, counted from
// the header's first byte, that the pass reads or steps over.
PassAction PlanPass(const TextureHeader* header, int maskFlag, uint64_t* readEnd);

enum TextureCheck { TextureFits, TextureTruncated, TextureOutsideLimits };
// Checks both passes against the `available` bytes that start at the header
// (header included). TextureFits means DecodeTexture reads nothing beyond
// them and writes nothing beyond a PixelBuffer sized by BitsPerPixel.
TextureCheck CheckTexture(const TextureHeader* header, uint64_t available);

// Runs one pass: looks DataFormat up, steps over any mip chain and calls one
// decoder, or none. A pass that PlanPass does not call PassDecodes writes
// nothing, so a header that was never checked still cannot drive a decoder
// outside its limits (the byte extent is the caller's to check).
void DecodeTexture(uint8_t* pixels, const TextureHeader* header, int maskFlag);

// Bit k of i moved to bit 2k, for i from 0 to 1023: entry i of TwiddleTable.
uint32_t TwiddleSpread(uint32_t i);
