// The tests' one model of the texture format: the container, the layout of
// every DataFormat, the limits, both passes and the colour key, the bitmap
// rows a conversion must give and the full-range colours of the texels.
// Written from the format's description (the prose at the top of
// decode/decode.h, the README's tables), pixel by pixel and with its own
// twiddle order, offsets and expansion, never from the product's tables or
// decoders, so that the tests compare two implementations rather than one
// with itself. It takes only the names of the codes from decode/.
//
// Plain C++ with no platform header: the Windows build's decoder check
// links it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/decode.h"  // the PixelFormat and DataFormat names

namespace model {

// ---- Fields and order ------------------------------------------------------

// Little-endian, at any alignment.
uint32_t U16(const uint8_t* p);
uint32_t U32(const uint8_t* p);

// Twiddled position of (x, y): bit k of x at bit 2k + 1, of y at bit 2k.
uint64_t Position(uint32_t x, uint32_t y);

// M(n): 1 plus the squares of n / 2, n / 4, ... (integer halving).
uint64_t Mips(uint32_t n);

// ---- Layouts -----------------------------------------------------------------

enum Kind { None, Twiddled, Vq, SmallVq, Linear, TwiddledRectangle };

// Twiddled position of (x, y) in the rectangular layout: square blocks of
// side min(w, h), each twiddled, left to right when w > h, else top to
// bottom; w and h powers of two.
uint64_t RectanglePosition(uint32_t x, uint32_t y, uint32_t w, uint32_t h);

// Where a DataFormat keeps its parts, counted from the header's first byte:
// the full-size image, the codebook (vector-quantised only) and the mip
// chain that the image follows (as far as the data when there is none).
struct Layout {
    Kind kind = None;
    uint64_t data = 0, codebook = 0, chain = 0;
};
Layout LayoutOf(int dataFormat, uint32_t width);

// Bytes of the mip chain that a DataFormat steps over for a width.
uint64_t MipChainBytes(int dataFormat, uint32_t width);
// Bytes of a layout's codebook: 2048 (256 codes), 128 (16 codes) or 0.
uint64_t CodebookBytes(Kind kind);

// Output bits per pixel and bytes per bitmap row.
int Bits(int pixelFormat);
uint64_t Stride(int bits, uint32_t width);

// ---- Texels ------------------------------------------------------------------

// A 16-bit texel as the bitmap shows it: blue, green, red, each channel in
// the top bits of its byte. PixelFormats 0, 1, 2 only.
void ExpandBitmap(uint32_t texel, int pixelFormat, uint8_t* bgr);
// YUV 4:2:2: the pixel with luma y of a pair whose first texel's low byte
// is u and second's v, as red, green, blue, alpha (255).
void YuvPixel(uint32_t y, uint32_t u, uint32_t v, uint8_t* rgba);
// The mask pass's pixel for a 16-bit texel: 255, 0, 255 where the high
// byte is 15 or less, else the high byte three times.
void MaskMarker(uint32_t texel, uint8_t* bgr);
// True where the colour key replaces a pixel: mask blue and red both 255.
bool Keys(const uint8_t* maskBgr);
// A colour word at full range as RGBA: encodings 0 (1-5-5-5), 1 (5-6-5),
// 2 (4-4-4-4), 6 (8-8-8-8 as A << 24 | R << 16 | G << 8 | B).
void ExpandWord(uint32_t word, int encoding, uint8_t* rgba);

// ---- Decoding, one pass into bottom-up bitmap rows ----------------------------
// Each writes only the pixel bytes of a w by h image and reads only what its
// layout holds; fill bytes at the row ends are left as they were.

// 16-bit texels (colour or, with `mask`, the mask), 4-bit or 8-bit indices.
void DecodeTwiddled(uint8_t* pixels, const uint8_t* texels, int w, int h, int pixelFormat,
                    bool mask);
void DecodeVq(uint8_t* pixels, const uint8_t* indices, const uint8_t* codebook, int w, int h,
              int pixelFormat);
void DecodeSmallVq(uint8_t* pixels, const uint8_t* indices, const uint8_t* codebook, int w,
                   int h, int pixelFormat);
void DecodeLinear(uint8_t* pixels, const uint8_t* texels, int w, int h, int pixelFormat);
// The rectangular layout's 16-bit texels: colour or, with `mask`, the mask.
void DecodeTwiddledRectangle(uint8_t* pixels, const uint8_t* texels, int w, int h,
                             int pixelFormat, bool mask);
// The 16-bit texel at image (x, y) of the layout whose header is at
// `header`: the codebook's texel in the vector-quantised layouts.
uint32_t TexelAt(const uint8_t* header, int x, int y);
// YUV 4:2:2 in any layout, the colour pass (24-bit rows).
void DecodeYuv(uint8_t* pixels, const uint8_t* header);
// The colour key merged into 24-bit rows; other depths are left alone.
void ColourKey(uint8_t* colour, const uint8_t* mask, int w, int h, int pixelFormat);

// ---- Passes ------------------------------------------------------------------

struct Header {
    int pixelFormat = 0, dataFormat = 0;
    uint32_t width = 0, height = 0;
};
// The 16 bytes at `header`.
Header ReadHeader(const uint8_t* header);

// What one pass does: skip (no decoder for the pair), refuse (a decoder
// outside its limits) or read up to `end`, counted from the header's first
// byte, with `decoder` from `data` (and `codebook`).
enum Action { Skips, Outside, Reads };
struct Pass {
    Action action = Skips;
    Kind decoder = None;
    uint64_t data = 0, codebook = 0, end = 0;
};
Pass PlanPass(const Header& header, bool mask);

// Runs one pass of the texture whose header is at `header` into `pixels`;
// a pass that does not read writes nothing.
void DecodePass(const uint8_t* header, bool mask, uint8_t* pixels);

// ---- Conversion ----------------------------------------------------------------

// Offset of the "PVRT" header behind an optional "GBIX" block; -1 when no
// whole header is there.
int64_t HeaderOffset(const uint8_t* file, uint64_t length);

// The verdict on converting a file held in memory, with the project's
// choices for what lies outside the decoders: no bitmap whose file size
// would not fit 32 bits, and no more than 256 MiB of rows.
enum Verdict { Converts, NotTexture, TooLarge, Unsupported, Truncated };
struct Conversion {
    Verdict verdict = NotTexture;
    int bitsPerPixel = 0;
    int width = 0, height = 0;
    uint64_t imageBytes = 0;      // what the bitmap's rows take
    uint64_t bytesNeeded = 0;     // file bytes from the header on that both passes read
    std::vector<uint8_t> pixels;  // filled by Convert when the texture converts
};

// The verdict and sizes alone, without decoding.
Conversion Plan(const uint8_t* file, uint64_t length);
// The verdict and, when it converts, the pixel rows of the keyed or opaque
// conversion, fill bytes 0.
Conversion Convert(const uint8_t* file, uint64_t length, bool keyed);

}  // namespace model
