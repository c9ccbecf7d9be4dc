// Kestrane texture decoding: PVR textures into bitmap rows, as pure
// computation over byte buffers.
//
// ---- The format ---------------------------------------------------------
//
// A texture is a "PVRT" block: a 16-byte header and the texel data right
// behind it. A "GBIX" block ("GBIX", a 32-bit body length L, L body bytes)
// may come first, so the header can sit at any byte position of a buffer;
// decode/format.h finds it, and holds the header's record and codes. Every
// multi-byte value is little-endian and may be unaligned, so the header is
// read byte by byte:
//
//   offset 0   "PVRT"
//   offset 4   32-bit length of the block after this field (the scan reads it)
//   offset 8   PixelFormat: what one texel holds
//   offset 9   DataFormat: how the texels are laid out
//   offset 10  2 bytes, not read
//   offset 12  width W, unsigned 16-bit (0 to 65535; 0 is an empty image)
//   offset 14  height H, unsigned 16-bit
//   offset 16  texel data, as DataFormat says
//
// PixelFormat (every byte value is accepted):
//   0  16-bit colour 1-5-5-5: bit 15 alpha, red 14-10, green 9-5, blue 4-0
//   1  16-bit colour 5-6-5: red 15-11, green 10-5, blue 4-0
//   2  16-bit colour 4-4-4-4: bits 15-12 alpha, then red, green, blue
//   5  4-bit palette indices, written out as they are
//   6  8-bit palette indices, written out as they are
//   3  YUV 4:2:2: pixels (x, y) and (x + 1, y), x even in image order, share
//      U (the first texel's low byte) and V (the second's); each has the Y of
//      its own high byte (decode/yuv.cpp has the sums). The width must be
//      even. The twiddled mask pass reads them as any 16-bit texels.
//   4  bump maps, not decoded: a 4-bit output that no path fills
//   7 to 255  16-bit texels with no colour: only the twiddled mask pass
//      reads them
//
// DataFormat, and where the full-size image begins, counted from the
// header's first byte. M(n) is MipChainLength(n), 1 plus the squares of
// n / 2, n / 4, ... (integer halving); every division rounds down. A mip
// chain (the smaller levels, smallest first) is stepped over, never decoded,
// and only the width feeds it:
//   1, 5, 7  twiddled                                   16
//   2        twiddled, mip chain of 16-bit texels       16 + 2 M(W)
//   6        twiddled, mip chain of 4-bit texels        16 + M(W) / 2
//   8        twiddled, mip chain of 8-bit texels        16 + M(W)
//   3        vector-quantised, 256 codes                2064 (codebook at 16)
//   4        the same, mip chain of index bytes first   2064 + M(W / 2)
//   16       small vector-quantised, 16 codes           144 (codebook at 16)
//   17       the same, mip chain first                  144 + M(W / 2) / 2
//   9        linear                                     16
//   13       rectangular twiddled                       16
//   any other value has no decoder (11, stride, among them): nothing is
//   decoded
// The two codes are not tested against each other: the layout follows
// DataFormat alone, the texel PixelFormat alone. The pairs that decode are
// PixelFormats 0, 1, 2 and 3 with every layout, 5 and 6 with the square
// twiddled ones, and, in the mask pass only, 7 to 255 with both twiddled
// kinds; every other pair decodes nothing.
//
// The layouts:
// - Twiddled: the coordinates' bits interleave. With T[i] holding bit k of i
//   at bit 2k, pixel (x, y) (x from the left, y from the top) is texel
//   (T[x] << 1) | T[y]: within every 2 by 2 square the order is top-left,
//   bottom-left, top-right, bottom-right, recursively. Texels take 2 bytes
//   (16-bit), 1 byte (8-bit indices) or half a byte (4-bit indices, the
//   even position in the low nibble).
// - Vector-quantised: a codebook of 2 by 2 blocks, four 16-bit texels a code
//   in twiddled order (2048 bytes for 256 codes, 128 for 16), then one code
//   per block at the block's twiddled position on the grid of blocks: a byte
//   each for 256 codes; for 16 codes two to a byte, the low nibble for the
//   upper block of a vertical pair.
// - Rectangular twiddled: square blocks of side S = min(W, H), each twiddled
//   as above, one after another, left to right when W > H, top to bottom
//   when H > W: pixel (x, y) is texel B S S + ((T[x % S] << 1) | T[y % S]),
//   B being x / S or y / S. Only 16-bit texels are stored so.
// - Linear: W by H 16-bit texels, row by row from the top.
//
// The limits, past which a texture is refused (TextureOutsideLimits):
// - twiddled: W and H at most 1024 (the twiddle table's reach); the 4-bit
//   index path needs an even W and H, as it works on 2 by 2 squares; the
//   rectangular layout sides that are powers of two;
// - YUV 4:2:2, in every layout: an even W;
// - vector-quantised: W and H at most 2048; W even, and H even for 256
//   codes, a multiple of 4 for 16 codes;
// - linear: none but the 16-bit sides.
// Every byte that a pass reads or steps over, codebook and mip chain
// included, must lie within the bytes the caller has (else
// TextureTruncated). A non-square twiddled image reads past W x H texels:
// up to position (T[W - 1] << 1) | T[H - 1].
//
// ---- The output -----------------------------------------------------------
//
// A PixelBuffer holds bottom-up Windows bitmap rows: the image's top row is
// the last row in memory; a row is bits per pixel x W / 8 bytes (rounded
// down), padded to a multiple of 4. Colour pixels take 3 bytes, blue, green,
// red, expanded through ColourExpansion: each channel lands in the top bits
// of its byte, so no expanded byte is ever 255. YUV 4:2:2 is written at full
// range instead, as its sums give it. Index outputs hold the raw
// indices, 4-bit ones two to a byte with the left pixel in the high nibble.
//
// A texture is decoded in up to two passes. The colour pass writes the
// colours; the mask pass differs from it only on the twiddled 16-bit path,
// where a texel whose high byte h is 15 or less gives the mask marker 255,
// 0, 255 and any other h, h, h. A keyed image is the colour pass with the
// colour key 255, 0, 255 wherever the mask pixel's blue and red are both
// 255: on the twiddled 16-bit path the texels with a high byte of 0 to 15
// or of 255, and nowhere else (expanded colours never reach 255, and index
// outputs are not keyed). YUV keys by the same rule on the twiddled layouts,
// and its mask pass elsewhere writes nothing, so it is keyed nowhere else
// (its colours may reach 255).
//
// ---- Using it ---------------------------------------------------------------
//
// PlanTexture decides everything about one texture once: its layout, both
// passes and the bytes they read, the output's depth and size, and the
// verdict against the bytes at hand. DecodeImage then fills a PixelBuffer of
// plan.imageBytes from the plan. Nothing here allocates from the heap,
// includes a platform header or reports an error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/format.h"

// The two passes of a texture; the value is the mask flag of the format's
// own definition.
enum PassKind { ColourPass = 0, MaskPass = 1 };

// Decoder limits. The twiddle table covers coordinates 0 to 1023; the
// vector-quantised decoders index it by block, so they reach 2048 pixels.
enum { kTwiddledMaxSide = 1024, kVqMaxSide = 2048 };

// Output bits per pixel for a PixelFormat: 4 for 4 and 5, 8 for 6, else 24.
int BitsPerPixel(int pixelFormat);

// Bytes of one PixelBuffer row: bits x width / 8 rounded down, then up to a
// multiple of 4. Computed in 64 bits so no width can wrap it.
uint64_t RowStride(int bitsPerPixel, int width);

// ---- The plan -----------------------------------------------------------------

// Where the DataFormat keeps its data, as offsets from the header's first
// byte. dataOffset is past any mip chain. Offsets are 64-bit: twice
// MipChainLength(65535) does not fit an int.
struct TextureLayout {
    TextureDecoder decoder;
    uint64_t dataOffset;
    uint64_t codebookOffset;  // vector-quantised layouts only
};

enum PassAction {
    PassSkips,          // nothing is decoded; the buffer keeps its content
    PassDecodes,        // one decoder runs within its limits
    PassOutsideLimits,  // the decoder would run outside its limits
};

struct PassPlan {
    PassAction action;
    // On PassDecodes, one past the last byte, counted from the header's
    // first byte, that the pass reads or steps over; else 0.
    uint64_t readEnd;
};

enum TextureCheck { TextureFits, TextureTruncated, TextureOutsideLimits };

// Everything decided about one texture.
struct TexturePlan {
    int pixelFormat, dataFormat;  // the header's raw bytes
    int width, height;
    TexelKind texels;
    TextureLayout layout;
    PassPlan pass[2];  // indexed by PassKind
    // The PixelBuffer: BitsPerPixel, RowStride, and rowStride x height,
    // which the caller bounds (a bitmap's size field has 32 bits).
    int bitsPerPixel;
    uint64_t rowStride;
    uint64_t imageBytes;
    // One past the last byte either pass reads, the header included: where
    // the texture ends.
    uint64_t readEnd;
    // True when the mask pass can key a pixel (the twiddled 16-bit path of
    // a 24-bit output, within its limits). A keyed image is then decoded in
    // one pass that writes colours and key together; elsewhere it is the
    // colour pass as it stands.
    bool maskCanKey;
    TextureCheck check;  // both passes against the bytes available
};

// Plans the texture whose header starts `available` bytes before the end
// of the caller's buffer (header included). The header is read only when
// all of its 16 bytes are there; with fewer the plan is all zero and
// TextureTruncated. TextureFits means DecodeImage reads nothing beyond
// those bytes and writes nothing beyond plan.imageBytes.
TexturePlan PlanTexture(const TextureHeader* header, uint64_t available);

// Whether the colours of a texture that fits are decoded: not where its
// DataFormat has no decoder, nor where the layout does not decode its
// PixelFormat (the bitmap is then black, but for the colour key). A plan
// that does not fit is a failure, never a black picture: NothingUndecoded.
enum Undecoded { NothingUndecoded, PixelFormatUndecoded, DataFormatUndecoded };
Undecoded UndecodedCode(const TexturePlan& plan);

// The bitmap the rows go into: the two bitmap headers before them, and the
// most pixel-row bytes any bitmap holds. No real texture of these formats
// comes near it (a 16-byte header of an undecoded layout can claim more),
// and with the headers it stays well inside the 32 bits of bfSize.
constexpr uint64_t kBitmapHeaderBytes = 54;
constexpr uint64_t kMaxImageBytes = uint64_t{256} << 20;
inline bool BitmapSizeAllowed(const TexturePlan& plan) {
    return kBitmapHeaderBytes + plan.imageBytes <= 0xFFFFFFFFu && plan.imageBytes <= kMaxImageBytes;
}

// Fills `pixels`, plan.imageBytes bytes, with the bitmap rows of the
// opaque or the keyed image. Bytes that no pass writes (row fill, and the
// whole image where the pass decodes nothing) come out as 0. A plan whose
// check is not TextureFits decodes nothing: its rows are all 0.
void DecodeImage(const TexturePlan& plan, const TextureHeader* header, uint8_t* pixels,
                 bool keyed);

// The same rows a band at a time (decode/band.cpp): band k of bandRows
// rows (a power of two, at least kMinBandRows) holds image rows k x
// bandRows on, the last band what is left, in a PixelBuffer of its own
// rows only, bottom-up as ever: band k is bitmap rows height - (k + 1) x
// bandRows on, and the bands from the last to the first are the bitmap's
// rows in file order. `pixels` holds rowStride x bandRows bytes. Each band
// is byte for byte the rows DecodeImage writes there; an argument out of
// range decodes nothing.
enum { kMinBandRows = 4, kMaxBandRows = 1024 };
void DecodeImageBand(const TexturePlan& plan, const TextureHeader* header, uint8_t* pixels,
                     bool keyed, int bandRows, int band);
// The most rows a band of at most bandBytes may hold (never fewer than
// kMinBandRows), and how many bands of bandRows rows the image takes.
int BitmapBandRows(const TexturePlan& plan, uint64_t bandBytes);
int BitmapBandCount(const TexturePlan& plan, int bandRows);

// Runs one pass of a plan: the one decoder it names, from the plan's
// offsets, or none where the pass does not decode. DecodeImage is built on
// it; unlike DecodeImage it clears nothing, and it checks nothing beyond
// the pass's action: the byte extent (plan.check) is the caller's.
void DecodePass(const TexturePlan& plan, const TextureHeader* header, PassKind pass,
                uint8_t* pixels);

// ---- Colour expansion ----------------------------------------------------------

// One row per 16-bit colour PixelFormat: red right shift, red mask, green
// right shift, green mask, blue left shift, blue mask.
struct ColourExpansionRow {
    int32_t redShift, redMask, greenShift, greenMask, blueShift, blueMask;
};
enum { kColourExpansionRows = 3 };
extern const ColourExpansionRow ColourExpansion[kColourExpansionRows];

// Writes blue, green, red of texel t into dst[0..2]. Each channel lands in
// the top bits of its byte, so no expanded byte is ever 255.
void ExpandTexel(uint32_t texel, const ColourExpansionRow& row, uint8_t* dst);

// ---- Twiddle order ---------------------------------------------------------------

// Entry i holds bit k of i at bit 2k. Pixel (x, y) of a twiddled image lies
// at position (T[x] << 1) | T[y].
struct TwiddleTable {
    uint32_t entry[kTwiddledMaxSide];
};
void BuildTwiddleTable(TwiddleTable* table);
// The one table the decoders share, built at the first call (safe from
// several threads): a bitmap decoded a band at a time would otherwise build
// it again for every band.
const TwiddleTable& SharedTwiddleTable();

// Bit k of i moved to bit 2k, for i from 0 to 1023: entry i of TwiddleTable.
uint32_t TwiddleSpread(uint32_t i);

// ---- Decoders ----------------------------------------------------------------------
// None of them checks its arguments; PlanTexture states their limits.
// All write into `pixels`, a PixelBuffer sized for W x H at the path's
// bit depth, and read only the bytes that PlanTexture accounted for.

// Twiddled image. PixelFormat 5: 4-bit indices (2 by 2 squares, left pixel
// in the high nibble); 6: 8-bit indices; anything else: 16-bit texels,
// expanded through ColourExpansion in the colour pass or turned into the
// mask in the mask pass. The colour pass of a PixelFormat without a colour
// row writes nothing.
void DecodeTwiddled(uint8_t* pixels, const uint8_t* texels, int width, int height,
                    int pixelFormat, PassKind pass);

// The colour pass, the mask pass and the colour key in one, for twiddled
// 16-bit texels on a 24-bit output: the colour key wherever the mask pass
// would key the pixel (a texel's high byte 0 to 15 or 255), the texel's
// colour elsewhere, or black for a PixelFormat without a colour row (whose
// colour pass writes nothing). PixelFormats 4, 5 and 6 write nothing.
void DecodeTwiddledKeyed(uint8_t* pixels, const uint8_t* texels, int width, int height,
                         int pixelFormat);

// Rectangular twiddled image: square twiddled blocks of side min(W, H), left
// to right when W > H, top to bottom when H > W, each as DecodeTwiddled's
// 16-bit path decodes a square (W and H powers of two). Index and 4-bit
// outputs write nothing.
void DecodeTwiddledRectangle(uint8_t* pixels, const uint8_t* texels, int width, int height,
                             int pixelFormat, PassKind pass);
void DecodeTwiddledRectangleKeyed(uint8_t* pixels, const uint8_t* texels, int width, int height,
                                  int pixelFormat);
// Texel position of pixel (x, y) in that layout; W and H powers of two, both
// at most 1024.
uint32_t RectanglePosition(const TwiddleTable& t, int width, int height, int x, int y);

// YUV 4:2:2 (PixelFormat 3) in whatever layout the plan names: the colour
// pass into 24-bit rows. Pixels (x, y) and (x + 1, y), x even, share the
// U of the first texel's low byte and the V of the second's; each has the
// Y of its own high byte. The plan has passed its checks (even width).
void DecodeYuvRows(const TexturePlan& plan, const TextureHeader* header, uint8_t* pixels);
// Paints the colour key over the pixels the twiddled mask rule keys (a
// texel's high byte 0 to 15 or 255), for plans of the twiddled layouts.
void KeyTwiddledTexels(const TexturePlan& plan, const TextureHeader* header, uint8_t* pixels);
// The twiddled mask rule for one 16-bit texel, whatever its PixelFormat:
// true where its high byte is 0 to 15 or 255, which the keyed image paints
// with the colour key.
inline bool KeyedTexel(uint32_t texel) {
    const uint32_t high = (texel >> 8) & 255;
    return high <= 15 || high == 255;
}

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
