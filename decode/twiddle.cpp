// The twiddle order and the twiddled decoder.
//
// A twiddled image interleaves the bits of its coordinates: the row's bits
// take the even positions and the column's the odd ones, so pixel (x, y) is
// texel (T[x] << 1) | T[y]. Within every 2 by 2 square the order is
// top-left, bottom-left, top-right, bottom-right, recursively. The loops
// here are the reference and take the edges; the vector kernels of the
// tier chosen (decode/kernels.h) take the whole tiles.
#include "decode/decode.h"
#include "decode/endian.h"
#include "decode/kernels.h"

uint32_t TwiddleSpread(uint32_t i) {
    uint32_t v = i & 0x3FF;
    v = (v | (v << 8)) & 0x00FF00FF;
    v = (v | (v << 4)) & 0x0F0F0F0F;
    v = (v | (v << 2)) & 0x33333333;
    v = (v | (v << 1)) & 0x55555555;
    return v;
}

void BuildTwiddleTable(TwiddleTable* table) {
    for (uint32_t i = 0; i < kTwiddledMaxSide; ++i) table->entry[i] = TwiddleSpread(i);
}

const TwiddleTable& SharedTwiddleTable() {
    static const TwiddleTable table = [] {
        TwiddleTable built;
        BuildTwiddleTable(&built);
        return built;
    }();
    return table;
}

namespace {

uint32_t Texel16(const uint8_t* texels, uint32_t position) {
    return ReadLe16(texels + 2 * size_t(position));
}

// Mask mode: a high byte of 15 or less (bits 12 to 15 clear) is the mask
// marker, anything else a grey of the high byte.
void MaskPixel(uint32_t texel, uint8_t* out) {
    const uint8_t high = uint8_t(texel >> 8);
    const bool marker = high <= 15;
    out[0] = marker ? 255 : high;
    out[1] = marker ? 0 : high;
    out[2] = marker ? 255 : high;
}

// Keyed mode: the marker (high byte 15 or less) and white (high byte 255)
// are the mask pixels whose blue and red are both 255.
void KeyedPixel(uint32_t texel, const ColourExpansionRow& colour, uint8_t* out) {
    const uint32_t high = (texel >> 8) & 0xFF;
    if (high > 15 && high != 255) return ExpandTexel(texel, colour, out);
    out[0] = 255;
    out[1] = 0;
    out[2] = 255;
}

void Twiddled16Plain(const Twiddled16& d, int x0, int x1, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
        uint8_t* out = RowOf(d.rows, y);
        for (int x = x0; x < x1; ++x) {
            const uint32_t texel = Texel16(d.texels, Position(*d.t, x, y));
            if (d.mode == kMask16) MaskPixel(texel, out + 3 * size_t(x));
            else if (d.mode == kKeyed16) KeyedPixel(texel, d.colour, out + 3 * size_t(x));
            else ExpandTexel(texel, d.colour, out + 3 * size_t(x));
        }
    }
}

void Index8Plain(const uint8_t* texels, const Rows& rows, int x0, int x1, int y0, int y1,
                 const TwiddleTable& t) {
    for (int y = y0; y < y1; ++y) {
        uint8_t* out = RowOf(rows, y);
        for (int x = x0; x < x1; ++x) out[x] = texels[Position(t, x, y)];
    }
}

// One texel byte holds a vertical pair (upper pixel in the low nibble); the
// bitmap holds a horizontal pair (left pixel in the high nibble). Work on
// 2 by 2 squares: two texel bytes make one byte in each of two rows.
void Index4Plain(const uint8_t* texels, const Rows& rows, int x0, int x1, int y0, int y1,
                 const TwiddleTable& t) {
    for (int y = y0; y < y1; y += 2) {
        uint8_t* upper = RowOf(rows, y);
        uint8_t* lower = upper - rows.stride;
        const uint32_t ty = t.entry[y] >> 1;
        for (int x = x0; x < x1; x += 2) {
            const uint8_t a = texels[t.entry[x] | ty];
            const uint8_t b = texels[t.entry[x + 1] | ty];
            upper[x / 2] = uint8_t((a << 4) | (b & 0x0F));
            lower[x / 2] = uint8_t((a & 0xF0) | (b >> 4));
        }
    }
}

// No colour: what the keyed mode writes for a PixelFormat without a colour
// row, where the colour pass writes nothing and the buffer is cleared.
const ColourExpansionRow kBlack = {0, 0, 0, 0, 0, 0};

// Whole tiles cover the image up to a multiple of the tile size; the plain
// loops take the right and bottom edges.
int TiledPart(int side, int tile) { return tile == 0 ? 0 : side - side % tile; }

void DecodeTwiddled16(const DecodeKernels& k, const Twiddled16& d, int w, int h) {
    const int w4 = TiledPart(w, k.tile16), h4 = TiledPart(h, k.tile16);
    if (w4 != 0 && h4 != 0) k.twiddled16(d, w4, h4);
    Twiddled16Plain(d, w4, w, 0, h4);
    Twiddled16Plain(d, 0, w, h4, h);
}

void DecodeIndex8(const DecodeKernels& k, const uint8_t* texels, const Rows& rows, int w, int h,
                  const TwiddleTable& t) {
    const int w8 = TiledPart(w, k.tileIndex), h8 = TiledPart(h, k.tileIndex);
    if (w8 != 0 && h8 != 0) k.index8(texels, rows, w8, h8, t);
    Index8Plain(texels, rows, w8, w, 0, h8, t);
    Index8Plain(texels, rows, 0, w, h8, h, t);
}

// w and h are even here, so the edges left by whole tiles are too.
void DecodeIndex4(const DecodeKernels& k, const uint8_t* texels, const Rows& rows, int w, int h,
                  const TwiddleTable& t) {
    const int w8 = TiledPart(w, k.tileIndex), h8 = TiledPart(h, k.tileIndex);
    if (w8 != 0 && h8 != 0) k.index4(texels, rows, w8, h8, t);
    Index4Plain(texels, rows, w8, w, 0, h8, t);
    Index4Plain(texels, rows, 0, w, h8, h, t);
}

}  // namespace

void DecodeTwiddledWith(const DecodeKernels& kernels, uint8_t* pixels, const uint8_t* texels,
                        int width, int height, int pixelFormat, Mode16 mode) {
    // The keyed image is a 24-bit one: index and 4-bit outputs are not keyed.
    if (width <= 0 || height <= 0) return;
    if (mode == kKeyed16 && BitsPerPixel(pixelFormat) != 24) return;
    const TexelKind kind = TexelKindOf(pixelFormat);
    const TwiddleTable& table = SharedTwiddleTable();
    if (kind == TexelsIndex4 || kind == TexelsIndex8) {
        const int bits = kind == TexelsIndex4 ? 4 : 8;
        const Rows rows{pixels, size_t(RowStride(bits, width)), height};
        if (kind == TexelsIndex4) return DecodeIndex4(kernels, texels, rows, width, height, table);
        return DecodeIndex8(kernels, texels, rows, width, height, table);
    }
    // Colour needs a colour row; the mask takes any 16-bit texels.
    ColourExpansionRow colour = kBlack;
    if (kind == TexelsColour16) colour = ColourExpansion[pixelFormat];
    else if (mode == kColour16) return;
    const Twiddled16 d{texels, {pixels, size_t(RowStride(24, width)), height}, width, mode, colour,
                       &table};
    DecodeTwiddled16(kernels, d, width, height);
}

void DecodeTwiddled16Rows(const DecodeKernels& kernels, const Rows& rows, const uint8_t* texels,
                          int side, int pixelFormat, Mode16 mode) {
    ColourExpansionRow colour = kBlack;
    if (TexelKindOf(pixelFormat) == TexelsColour16) colour = ColourExpansion[pixelFormat];
    else if (mode == kColour16) return;
    TwiddleTable table;
    BuildTwiddleTable(&table);
    const Twiddled16 d{texels, rows, side, mode, colour, &table};
    DecodeTwiddled16(kernels, d, side, side);
}

void DecodeTwiddled(uint8_t* pixels, const uint8_t* texels, int width, int height,
                    int pixelFormat, PassKind pass) {
    DecodeTwiddledWith(ChosenKernels(), pixels, texels, width, height, pixelFormat,
                       pass == ColourPass ? kColour16 : kMask16);
}

void DecodeTwiddledKeyed(uint8_t* pixels, const uint8_t* texels, int width, int height,
                         int pixelFormat) {
    DecodeTwiddledWith(ChosenKernels(), pixels, texels, width, height, pixelFormat, kKeyed16);
}
