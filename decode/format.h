// The PVR container and the codes of its header, once for every reader and
// writer of textures: the decoders, the encoder, the scan, the fuzz targets,
// the benchmarks and the tests' generators. What the codes mean for the
// pixels is written out at the top of decode/decode.h.
//
// A texture file is an optional "GBIX" block, then a "PVRT" block:
//
//   "GBIX"  4 bytes, then a 32-bit length L of its body, then L body bytes:
//           the global index, 32 bits (a body of fewer than 4 bytes holds
//           only its low bytes); the encoder writes L = 8, the index and
//           4 zero bytes.
//   "PVRT"  4 bytes, then a 32-bit length of the bytes after that field,
//           then the rest of the 16-byte header and the texel data.
//
// In a file the GBIX block may only come first; the scan of other files
// (decode/scan.h) also finds one that ends right where a "PVRT" begins.
// Every length is little-endian (decode/endian.h) and may be unaligned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// ---- The header ----------------------------------------------------------------

// The header, read in place. Every field is a byte array so that the record
// has alignment 1 and can be laid over the file buffer at any position.
struct TextureHeader {
    uint8_t magic[4];
    uint8_t blockLength[4];
    uint8_t pixelFormat;
    uint8_t dataFormat;
    uint8_t unused[2];
    uint8_t width[2];
    uint8_t height[2];
};
static_assert(sizeof(TextureHeader) == 16, "the header is 16 bytes");

enum { kTextureHeaderSize = 16 };
// "GBIX" and its length field; the body follows.
enum { kGbixPrefixBytes = 8 };
// The block the encoder writes: prefix, the index and 4 zero bytes.
enum { kGbixBodyBytes = 8, kGbixBlockBytes = kGbixPrefixBytes + kGbixBodyBytes };

// The four bytes that begin each block, and whether p holds them (p must
// have 4 bytes).
extern const uint8_t kPvrtMagic[4];
extern const uint8_t kGbixMagic[4];
inline bool IsPvrtMagic(const uint8_t* p) { return std::memcmp(p, kPvrtMagic, 4) == 0; }
inline bool IsGbixMagic(const uint8_t* p) { return std::memcmp(p, kGbixMagic, 4) == 0; }

int HeaderPixelFormat(const TextureHeader* header);
int HeaderDataFormat(const TextureHeader* header);
int HeaderWidth(const TextureHeader* header);   // 0 to 65535, never negative
int HeaderHeight(const TextureHeader* header);  // 0 to 65535, never negative
// The PVRT block's length field: the bytes after it, header rest included.
uint32_t HeaderBlockLength(const TextureHeader* header);

// Writes a whole header at `at` (16 bytes). Sides are 0 to 65535.
void WriteTextureHeader(uint8_t* at, int pixelFormat, int dataFormat, int width, int height,
                        uint32_t blockLength);
// Writes the encoder's GBIX block at `at` (kGbixBlockBytes bytes).
void WriteGbixBlock(uint8_t* at, uint32_t globalIndex);

// ---- Where the header lies --------------------------------------------------------

enum LocateVerdict {
    TextureLocated,   // a "PVRT" header, all 16 bytes inside the file
    GbixEndsEarly,    // "GBIX" at 0 without the whole of its length field
    NoTextureHeader,  // no "PVRT" where the GBIX rule puts it, or cut short
};

struct TextureLocation {
    LocateVerdict verdict;
    uint64_t headerOffset;  // where "PVRT" lies; on TextureLocated only
    bool hasGbix;           // a GBIX block at 0 with its length field
    uint32_t gbixLength;    // its length field: the body bytes
    uint32_t globalIndex;   // the body's first 4 bytes, or those of them the file holds
    uint32_t blockLength;   // the PVRT block's length field; on TextureLocated only
};

// Where the header must begin, from the file's first min(length, 8) bytes,
// for a reader that does not hold the whole file: 0 without a GBIX block
// at 0, just past the block with one, and kHeaderOffsetCut when the block
// ends before its length field does. The reader then checks that 16 bytes
// lie there and that they begin with kPvrtMagic.
constexpr uint64_t kHeaderOffsetCut = UINT64_MAX;
uint64_t TextureHeaderOffset(const uint8_t* first, uint64_t length);

// Finds the header at 0, or behind a GBIX block at 0 whose length says
// where it ends: TextureHeaderOffset and its checks, on a file in memory.
// Reads only bytes inside the `length` bytes; the header's position is
// formed in 64 bits, so no GBIX length can wrap it.
TextureLocation LocateTexture(const uint8_t* file, size_t length);

// The located header, or null when the verdict is not TextureLocated.
const TextureHeader* LocatedHeader(const uint8_t* file, const TextureLocation& location);

// How far the first `length` bytes of a file, which may go on, reach
// towards a texture's header. Ruled out: no texture can begin so (the first
// bytes are neither "PVRT" nor "GBIX" as far as they go, or those where the
// GBIX block says the header begins are not "PVRT" as far as they go).
// Complete: the whole header is there, exactly when LocateTexture finds it.
// Incomplete: more bytes are needed before either can be said.
enum HeaderProgress { HeaderRuledOut, HeaderIncomplete, HeaderComplete };
HeaderProgress TextureHeaderProgress(const uint8_t* first, uint64_t length);

// ---- The codes ----------------------------------------------------------------------

// The PixelFormat values that have a meaning (header byte 8).
enum PixelFormat {
    PixelArgb1555 = 0,
    PixelRgb565 = 1,
    PixelArgb4444 = 2,
    PixelYuv422 = 3,  // pairs of texels: Y0 and U, then Y1 and V
    PixelBlank4 = 4,  // a bump map: its texels are not decoded
    PixelIndex4 = 5,
    PixelIndex8 = 6,
};

// The DataFormat values that have a decoder (header byte 9).
enum DataFormat {
    DataTwiddled = 1,
    DataTwiddledMips16 = 2,
    DataVq = 3,
    DataVqMips = 4,
    DataTwiddledAlias5 = 5,
    DataTwiddledMips4 = 6,
    DataTwiddledAlias7 = 7,
    DataTwiddledMips8 = 8,
    DataLinear = 9,
    DataStride = 11,  // known, but no decoder: its layout is not known here
    // Square twiddled blocks of side min(W, H), left to right or top to
    // bottom; 16-bit texels, no mip chain.
    DataTwiddledRectangle = 13,
    DataSmallVq = 16,
    DataSmallVqMips = 17,
};

// What the texels of a PixelFormat are, as far as decoding tells them apart.
enum TexelKind {
    TexelsColour16,  // 0, 1, 2: a ColourExpansion row each
    TexelsIndex4,    // 5
    TexelsIndex8,    // 6
    TexelsBlank4,    // 4: never read
    TexelsYuv422,    // 3: 16-bit, colours from pairs of texels in a row
    TexelsOther16,   // 7 to 255: 16-bit, no colour row
};
TexelKind TexelKindOf(int pixelFormat);
// True for the PixelFormats whose texels index a palette: 5 and 6.
bool IsIndexPixelFormat(int pixelFormat);

enum TextureDecoder {
    DecoderNone,
    DecoderTwiddled,
    DecoderVq,
    DecoderSmallVq,
    DecoderLinear,
    DecoderTwiddledRectangle,  // square twiddled blocks side by side or stacked
};

// The codes' names for messages: "YUV 4:2:2", "bump map", "stride", ...;
// "unknown" for a value with no meaning. Never null, static storage.
const char* PixelFormatName(int pixelFormat);
const char* DataFormatName(int dataFormat);

// What a DataFormat stores before its full-size image: nothing, or a mip
// chain whose elements are texels of 16, 4 or 8 bits (twiddled), or block
// codes of 8 or 4 bits (vector-quantised).
enum MipChain { MipsNone, MipsTexels16, MipsTexels4, MipsTexels8, MipsCodes8, MipsCodes4 };

// Codebook sizes of the two vector-quantised layouts, in bytes.
enum { kVqCodebookBytes = 2048, kSmallVqCodebookBytes = 128 };

// 1 plus the squares of n/2, n/4, ... down to the first zero term.
// n is 0 to 65535; the result always fits an int.
int MipChainLength(int n);

// The bytes a mip chain takes ahead of the full-size image of this width:
// twiddled chains of 2 M(W), M(W) / 2 and M(W) bytes, vector-quantised ones
// of M(W / 2) and M(W / 2) / 2 (M is MipChainLength, division rounds down).
uint64_t MipChainBytes(MipChain mips, int width);

// ---- The layout table and its reverse ------------------------------------------------

struct DataFormatRow {
    int dataFormat;  // a DataFormat, or any other header byte
    TextureDecoder decoder;
    MipChain mips;
};

// The row of a DataFormat; {dataFormat, DecoderNone, MipsNone} for a value
// that has no decoder.
DataFormatRow DataFormatRowOf(int dataFormat);

// The DataFormat that stores texels of this kind in this layout, with or
// without a mip chain: the twiddled layouts pick the chain by texel size
// (1, never its aliases 5 and 7, without one); the vector-quantised ones
// do not look at the texels. 0 where no DataFormat does (DecoderNone, a
// linear mip chain, a twiddled chain of TexelsBlank4 texels).
int DataFormatFor(TextureDecoder decoder, bool mips, TexelKind texels);
