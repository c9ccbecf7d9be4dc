/*
 * Works out, one texel at a time, the bitmap that a texture file should convert to. Convert asks
 * Plan for a verdict; Plan finds the header, sizes the image and has PlanPass give the bytes read
 * by the colour pass and the mask pass. Only a verdict of Converts lets DecodePass run, once for
 * the colours and, for a keyed 24-bit image, again into a mask that ColourKey applies. The
 * decoders check no bounds themselves, so planning has to come first. LayoutOf supplies the
 * offsets to planning and decoding alike.
 */
#include "tests/model/format_model.h"

#include <cmath>
#include <cstring>

namespace model {
namespace {

// Bit k of v moved to bit 2k, one bit at a time.
uint64_t Spread(uint32_t v) {
    // Takes the low 16 bits of v. For example 5, binary 101, becomes binary 10001, which is 17.
    uint64_t out = 0;
    for (int k = 0; k < 16; ++k) out |= uint64_t((v >> k) & 1) << (2 * k);
    return out;
}

bool HasColour(int pf) { return pf == PixelArgb1555 || pf == PixelRgb565 || pf == PixelArgb4444; }
bool IsIndex(int pf) { return pf == PixelIndex4 || pf == PixelIndex8; }
bool IsYuv(int pf) { return pf == PixelYuv422; }
// Zero is ruled out by hand, since 0 & (0 - 1) is 0 and would pass.
bool PowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }
// YUV pairs texels along a row: an odd width has a texel without a pair.
bool Unpaired(const Header& t) { return IsYuv(t.pixelFormat) && t.width % 2 != 0; }

// Offset of image pixel (x, y) in bottom-up rows of `bits` a pixel.
size_t RowOf(int y, int w, int h, int bits) { return size_t(uint64_t(h - 1 - y) * Stride(bits, uint32_t(w))); }
// For 24-bit images. With w 3 and h 2 a row takes 12 bytes, so pixel (1, 0) of the top row is at
// 12 + 3 = 15.
size_t At(int x, int y, int w, int h) { return RowOf(y, w, h, 24) + 3 * size_t(x); }

// The even texel of a pair is in the low half: n 5 is the high half of byte 2.
uint8_t Nibble(const uint8_t* bytes, uint64_t n) {
    const uint8_t b = bytes[n / 2];
    return (n & 1) ? uint8_t(b >> 4) : uint8_t(b & 0x0F);
}

// Two pixels share an output byte, the left one in its high half. Their texels lie two positions
// apart, so they come from different source bytes. An odd last column would be left unwritten;
// PlanTwiddledPass refuses such widths.
void DecodeIndex4(uint8_t* pixels, const uint8_t* texels, int w, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x + 1 < w; x += 2) {
            const uint8_t left = Nibble(texels, Position(uint32_t(x), uint32_t(y)));
            const uint8_t right = Nibble(texels, Position(uint32_t(x + 1), uint32_t(y)));
            pixels[RowOf(y, w, h, 4) + size_t(x) / 2] = uint8_t(left << 4 | right);
        }
}

// The four texels of a code fill its 2 by 2 block in twiddled order:
// top-left, bottom-left, top-right, bottom-right.
void PutCode(uint8_t* pixels, const uint8_t* codebook, uint32_t code, int x, int y, int w, int h,
             int pf) {
    // An entry is four 16-bit texels, 8 bytes. k / 2 picks the column and k % 2 the row, so k 2 of
    // code 3 reads byte 24 + 4 = 28 and lands top right.
    for (int k = 0; k < 4; ++k)
        ExpandBitmap(U16(codebook + 8 * size_t(code) + 2 * size_t(k)), pf,
                     pixels + At(x + k / 2, y + k % 2, w, h));
}

// Whether a twiddled pass runs a decoder, and its limits.
Pass PlanTwiddledPass(const Header& t, const Layout& l, bool mask) {
    const int pf = t.pixelFormat;
    // 4 has a 4-bit buffer that no path fills; 7 up have no colour, only a
    // mask.
    if (pf == PixelBlank4 || (!HasColour(pf) && !IsIndex(pf) && !IsYuv(pf) && !mask)) return {};
    // Outside means that a decoder would run but not for this size, and Plan turns it into
    // Unsupported. An empty Pass means that there is nothing to decode, which is no failure.
    if (t.width > 1024 || t.height > 1024 || Unpaired(t)) return {Outside, Twiddled, 0, 0, 0};
    if (pf == PixelIndex4 && (t.width % 2 || t.height % 2)) return {Outside, Twiddled, 0, 0, 0};
    uint64_t end = l.data;
    if (t.width > 0 && t.height > 0) {
        // Position grows with x and with y, so the bottom right texel is the furthest one. In an
        // image that is not square it lies beyond w * h: for 8 x 4 it is 47, so 48 texels must be
        // there and not 32.
        const uint64_t last = Position(t.width - 1, t.height - 1);
        // The last position is turned into a count of bytes: 4 x 4 ends at position 15, which
        // takes 8 bytes at 4 bits, 16 at 8 bits and 32 at 16 bits.
        end += pf == PixelIndex4 ? last / 2 + 1 : pf == PixelIndex8 ? last + 1 : 2 * (last + 1);
    }
    return {Reads, Twiddled, l.data, 0, end};
}

// 16-bit texels only: colour ones and YUV in both passes, the others in the
// mask pass; every texel of the w by h image is stored.
Pass PlanRectanglePass(const Header& t, const Layout& l, bool mask) {
    const int pf = t.pixelFormat;
    const bool sixteen = HasColour(pf) || IsYuv(pf) || (pf > PixelIndex8 && mask);
    if (!sixteen) return {};
    // Powers of two make the long side a whole number of squares. Zero is refused too, which keeps
    // RectanglePosition from dividing by a side of 0.
    if (t.width > 1024 || t.height > 1024 || !PowerOfTwo(t.width) || !PowerOfTwo(t.height) ||
        Unpaired(t))
        return {Outside, TwiddledRectangle, 0, 0, 0};
    return {Reads, TwiddledRectangle, l.data, 0, l.data + 2 * uint64_t(t.width) * t.height};
}

Pass PlanVqPass(const Header& t, const Layout& l) {
    // The small layout packs two codes to a byte and needs a height that divides by 4; the other
    // needs even sides.
    const bool small = l.kind == SmallVq;
    if (t.width > 2048 || t.height > 2048 || t.width % 2 || t.height % (small ? 4 : 2))
        return {Outside, l.kind, 0, 0, 0};
    // The codebook counts as read even when the image is empty.
    uint64_t end = l.codebook + CodebookBytes(l.kind);
    if (t.width > 0 && t.height > 0) {
        // One code covers a 2 x 2 block, so the positions are those of an image half as wide and
        // high. 8 x 8 ends at Position(3, 3) = 15: 16 index bytes, or 8 in the small layout.
        const uint64_t last = Position(t.width / 2 - 1, t.height / 2 - 1);
        const uint64_t indexEnd = l.data + (small ? last / 2 : last) + 1;
        if (indexEnd > end) end = indexEnd;
    } else if (l.data > end) {
        end = l.data;  // an empty image still steps over its mip chain
    }
    return {Reads, l.kind, l.data, l.codebook, end};
}

}  // namespace

// Puts the low byte first whatever the host's byte order, and p need not be aligned.
uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t U32(const uint8_t* p) { return U16(p) | U16(p + 2) << 16; }

// y takes the even bits and x the odd ones, so the order goes down before it goes right: (0, 1) is
// 1, (1, 0) is 2 and (3, 1) is 10 | 1 = 11.
uint64_t Position(uint32_t x, uint32_t y) { return Spread(x) << 1 | Spread(y); }

// The image is a run of squares along its longer side, each twiddled by itself. In 8 x 4, texel
// (5, 2) is in block 1 at Position(1, 2) = 6, so at 16 + 6 = 22. Neither side may be 0.
uint64_t RectanglePosition(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    const uint32_t side = w < h ? w : h;
    const uint64_t block = w > h ? x / side : y / side;
    return block * side * side + Position(x % side, y % side);
}

// Counts the levels smaller than n, plus one extra unit; level n itself is not included. For 8
// that is 1 + 16 + 4 + 1 = 22.
uint64_t Mips(uint32_t n) {
    uint64_t sum = 1;
    for (uint32_t m = n / 2; m != 0; m /= 2) sum += uint64_t(m) * m;
    return sum;
}

// Bytes stored ahead of the full image, taken from the width alone. Width 8 gives 44 bytes for
// 16-bit texels, 11 for 4-bit and 22 for 8-bit ones. The vector-quantised chains count blocks, so
// they start from w / 2: Mips(4) = 6 bytes, or 3 at two codes a byte.
uint64_t MipChainBytes(int df, uint32_t w) {
    switch (df) {
    case DataTwiddledMips16: return 2 * Mips(w);
    case DataTwiddledMips4: return Mips(w) / 2;
    case DataTwiddledMips8: return Mips(w);
    case DataVqMips: return Mips(w / 2);
    case DataSmallVqMips: return Mips(w / 2) / 2;
    default: return 0;
    }
}

// Entries of 8 bytes: 256 of them for a whole byte of index, 16 for half a byte.
uint64_t CodebookBytes(Kind kind) { return kind == Vq ? 2048 : kind == SmallVq ? 128 : 0; }

// Offsets count from the start of the 16-byte texture header, not from the start of the file. A
// vector-quantised texture with mips and width 8 has its codebook at 16, its chain at 2064 and its
// full image at 2070. An unknown format returns early, and callers must test for kind None before
// they use the offsets.
Layout LayoutOf(int df, uint32_t w) {
    Layout l;
    switch (df) {
    case DataTwiddled: case DataTwiddledAlias5: case DataTwiddledAlias7:
    case DataTwiddledMips16: case DataTwiddledMips4: case DataTwiddledMips8:
        l.kind = Twiddled;
        break;
    case DataVq: case DataVqMips: l.kind = Vq; break;
    case DataSmallVq: case DataSmallVqMips: l.kind = SmallVq; break;
    case DataLinear: l.kind = Linear; break;
    case DataTwiddledRectangle: l.kind = TwiddledRectangle; break;
    default: return l;
    }
    l.codebook = l.kind == Vq || l.kind == SmallVq ? 16 : 0;
    l.chain = 16 + CodebookBytes(l.kind);
    l.data = l.chain + MipChainBytes(df, w);
    return l;
}

int Bits(int pf) { return pf == PixelBlank4 || pf == PixelIndex4 ? 4 : pf == PixelIndex8 ? 8 : 24; }

// Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and are stored in
// 16.
uint64_t Stride(int bits, uint32_t w) { return (uint64_t(bits) * w / 8 + 3) / 4 * 4; }

// pf indexes the three tables, so callers must check HasColour first. The low bits stay zero:
// white in 5-6-5 becomes F8 FC F8 and not FF FF FF, which is how this differs from ExpandWord.
void ExpandBitmap(uint32_t t, int pf, uint8_t* bgr) {
    const uint32_t b[3] = {(t << 3) & 0xF8, (t << 3) & 0xF8, (t << 4) & 0xF0};
    const uint32_t g[3] = {(t >> 2) & 0xF8, (t >> 3) & 0xFC, t & 0xF0};
    const uint32_t r[3] = {(t >> 7) & 0xF8, (t >> 8) & 0xF8, (t >> 4) & 0xF0};
    bgr[0] = uint8_t(b[pf]);
    bgr[1] = uint8_t(g[pf]);
    bgr[2] = uint8_t(r[pf]);
}

void YuvPixel(uint32_t y, uint32_t u, uint32_t v, uint8_t* rgba) {
    const double du = double(u) - 128, dv = double(v) - 128;
    const double channels[3] = {y + 1.375 * dv, y - 0.34375 * du - 0.6875 * dv, y + 1.71875 * du};
    for (int c = 0; c < 3; ++c) {
        const double rounded = std::floor(channels[c] + 0.5);
        rgba[c] = uint8_t(rounded < 0 ? 0 : rounded > 255 ? 255 : rounded);
    }
    rgba[3] = 255;
}

// Looks at the texel's high byte alone. 15 and below become FF 00 FF, the marker for the colour
// key; for 4-4-4-4 those are the texels with alpha 0.
void MaskMarker(uint32_t t, uint8_t* bgr) {
    const uint8_t high = uint8_t(t >> 8);
    bgr[0] = high <= 15 ? 255 : high;
    bgr[1] = high <= 15 ? 0 : high;
    bgr[2] = high <= 15 ? 255 : high;
}

bool Keys(const uint8_t* mask) { return mask[0] == 255 && mask[2] == 255; }

// Repeats the top bits in the low ones so that full range is reached: five bits of 31 give 255 and
// 16 gives 132, four bits of 8 give 136.
void ExpandWord(uint32_t t, int encoding, uint8_t* rgba) {
    const auto five = [](uint32_t v) { return uint8_t((v << 3) | (v >> 2)); };
    const auto six = [](uint32_t v) { return uint8_t((v << 2) | (v >> 4)); };
    const auto four = [](uint32_t v) { return uint8_t(v * 17); };
    switch (encoding) {
    case PixelArgb1555:
        rgba[0] = five(t >> 10 & 31), rgba[1] = five(t >> 5 & 31), rgba[2] = five(t & 31);
        rgba[3] = (t & 0x8000) ? 255 : 0;
        break;
    case PixelRgb565:
        rgba[0] = five(t >> 11 & 31), rgba[1] = six(t >> 5 & 63), rgba[2] = five(t & 31), rgba[3] = 255;
        break;
    case PixelArgb4444:
        rgba[0] = four(t >> 8 & 15), rgba[1] = four(t >> 4 & 15), rgba[2] = four(t & 15);
        rgba[3] = four(t >> 12 & 15);
        break;
    // Any other encoding is taken as a 32-bit word with alpha in the top byte, then red, green and
    // blue.
    default:
        rgba[0] = uint8_t(t >> 16), rgba[1] = uint8_t(t >> 8), rgba[2] = uint8_t(t), rgba[3] = uint8_t(t >> 24);
    }
}

void DecodeTwiddled(uint8_t* pixels, const uint8_t* texels, int w, int h, int pf, bool mask) {
    if (pf == PixelIndex4) return DecodeIndex4(pixels, texels, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint64_t p = Position(uint32_t(x), uint32_t(y));
            // The order of the tests matters: indices are copied in either pass, and the mask
            // comes before the colours so that formats without colour can still be marked. What
            // matches no branch is left as the caller filled it.
            if (pf == PixelIndex8) pixels[RowOf(y, w, h, 8) + size_t(x)] = texels[p];
            else if (mask) MaskMarker(U16(texels + 2 * p), pixels + At(x, y, w, h));
            else if (HasColour(pf)) ExpandBitmap(U16(texels + 2 * p), pf, pixels + At(x, y, w, h));
        }
}

void DecodeVq(uint8_t* pixels, const uint8_t* indices, const uint8_t* codebook, int w, int h,
              int pf) {
    if (!HasColour(pf)) return;
    for (int by = 0; by < h / 2; ++by)
        for (int bx = 0; bx < w / 2; ++bx)
            PutCode(pixels, codebook, indices[Position(uint32_t(bx), uint32_t(by))], 2 * bx, 2 * by, w,
                    h, pf);
}

void DecodeSmallVq(uint8_t* pixels, const uint8_t* indices, const uint8_t* codebook, int w, int h,
                   int pf) {
    if (!HasColour(pf)) return;
    for (int by = 0; by < h / 2; ++by)
        for (int bx = 0; bx < w / 2; ++bx)
            PutCode(pixels, codebook, Nibble(indices, Position(uint32_t(bx), uint32_t(by))), 2 * bx,
                    2 * by, w, h, pf);
}

// The source is stored top row first while the bitmap is bottom-up; At does the turning over.
void DecodeLinear(uint8_t* pixels, const uint8_t* texels, int w, int h, int pf) {
    if (!HasColour(pf)) return;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ExpandBitmap(U16(texels + 2 * (size_t(y) * size_t(w) + size_t(x))), pf,
                         pixels + At(x, y, w, h));
}

void DecodeTwiddledRectangle(uint8_t* pixels, const uint8_t* texels, int w, int h, int pf,
                             bool mask) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint64_t p = RectanglePosition(uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h));
            if (mask) MaskMarker(U16(texels + 2 * p), pixels + At(x, y, w, h));
            else if (HasColour(pf)) ExpandBitmap(U16(texels + 2 * p), pf, pixels + At(x, y, w, h));
        }
}

// Reads one stored texel through whichever layout the header names, with no check against the
// file's length. An unknown layout gives 0.
uint32_t TexelAt(const uint8_t* header, int x, int y) {
    const Header t = ReadHeader(header);
    const Layout l = LayoutOf(t.dataFormat, t.width);
    const uint8_t* data = header + l.data;
    const uint32_t ux = uint32_t(x), uy = uint32_t(y);
    switch (l.kind) {
    case Twiddled: return U16(data + 2 * Position(ux, uy));
    case TwiddledRectangle: return U16(data + 2 * RectanglePosition(ux, uy, t.width, t.height));
    case Linear: return U16(data + 2 * (uint64_t(uy) * t.width + ux));
    case Vq:
    case SmallVq: {
        // Texel (3, 5) is in block (1, 2), whose code is at position 6. Within the block it is
        // number 1 * 2 + 1 = 3, the bottom right one.
        const uint64_t q = Position(ux / 2, uy / 2);
        const uint32_t code = l.kind == Vq ? data[q] : Nibble(data, q);
        // top-left, bottom-left, top-right, bottom-right
        return U16(header + l.codebook + 8 * code + 2 * ((ux % 2) * 2 + uy % 2));
    }
    case None: break;
    }
    return 0;
}

void DecodeYuv(uint8_t* pixels, const uint8_t* header) {
    const Header t = ReadHeader(header);
    const int w = int(t.width), h = int(t.height);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x + 1 < w; x += 2) {
            // Two neighbours share their colour: U is the low byte of the left texel and V that of
            // the right one, while each keeps its own brightness in its high byte. The last column
            // of an odd width would have no partner, which is why planning refuses it.
            const uint32_t first = TexelAt(header, x, y), second = TexelAt(header, x + 1, y);
            for (int k = 0; k < 2; ++k) {
                uint8_t rgba[4];
                YuvPixel((k == 0 ? first : second) >> 8, first & 0xFF, second & 0xFF, rgba);
                uint8_t* bgr = pixels + At(x + k, y, w, h);
                // YuvPixel gives red first; the bitmap wants blue first.
                bgr[0] = rgba[2], bgr[1] = rgba[1], bgr[2] = rgba[0];
            }
        }
}

void ColourKey(uint8_t* colour, const uint8_t* mask, int w, int h, int pf) {
    if (Bits(pf) != 24) return;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // One offset serves both buffers, since the mask has the size and row order of the
            // colour image.
            const size_t o = At(x, y, w, h);
            if (!Keys(mask + o)) continue;
            colour[o] = 255;
            colour[o + 1] = 0;
            colour[o + 2] = 255;
        }
}

// The pointer must be at the PVRT tag, with 16 bytes readable; HeaderOffset makes sure of both.
Header ReadHeader(const uint8_t* header) {
    return {header[8], header[9], U16(header + 12), U16(header + 14)};
}

Pass PlanPass(const Header& t, bool mask) {
    const Layout l = LayoutOf(t.dataFormat, t.width);
    if (l.kind == None) return {};
    // The two twiddled layouts leave before the test for colour formats below, because they also
    // take indices and, in the mask pass, formats without colour.
    if (l.kind == Twiddled) return PlanTwiddledPass(t, l, mask);
    if (l.kind == TwiddledRectangle) return PlanRectanglePass(t, l, mask);
    if (!HasColour(t.pixelFormat) && !IsYuv(t.pixelFormat)) return {};
    if (Unpaired(t)) return {Outside, l.kind, 0, 0, 0};
    if (l.kind == Linear) return {Reads, Linear, l.data, 0, l.data + 2 * uint64_t(t.width) * t.height};
    return PlanVqPass(t, l);
}

// The buffer must hold the whole image and be filled beforehand, as some formats and passes write
// nothing. The caller must also have compared the pass's end with the file's length.
void DecodePass(const uint8_t* header, bool mask, uint8_t* pixels) {
    const Header t = ReadHeader(header);
    const Pass pass = PlanPass(t, mask);
    if (pass.action != Reads) return;
    const uint8_t* data = header + pass.data;
    const uint8_t* codebook = header + pass.codebook;
    const int pf = t.pixelFormat, w = int(t.width), h = int(t.height);
    // YUV's mask is the twiddled layouts' alone; elsewhere it stays empty.
    const bool twiddled = pass.decoder == Twiddled || pass.decoder == TwiddledRectangle;
    if (IsYuv(pf) && (!mask || !twiddled)) {
        if (!mask) DecodeYuv(pixels, header);
        return;
    }
    // The vector-quantised and linear decoders take no mask flag and write plain colours in the
    // mask pass too. ExpandBitmap gives at most F8 for blue and red, so these bytes do not match
    // Keys and nothing is keyed.
    switch (pass.decoder) {
    case Twiddled: DecodeTwiddled(pixels, data, w, h, pf, mask); break;
    case Vq: DecodeVq(pixels, data, codebook, w, h, pf); break;
    case SmallVq: DecodeSmallVq(pixels, data, codebook, w, h, pf); break;
    case Linear: DecodeLinear(pixels, data, w, h, pf); break;
    case TwiddledRectangle: DecodeTwiddledRectangle(pixels, data, w, h, pf, mask); break;
    case None: break;
    }
}

int64_t HeaderOffset(const uint8_t* file, uint64_t length) {
    uint64_t at = 0;
    if (length >= 4 && std::memcmp(file, "GBIX", 4) == 0) {
        if (length < 8) return -1;
        // The tag's length field says how much to step over: a field of 8 puts the texture header
        // at 16. The sum is made in 64 bits, so a huge field cannot wrap round and instead fails
        // the length test below.
        at = 8 + uint64_t(U32(file + 4));
    }
    // The length is tested first, so the comparison does not read past the end.
    if (at + 16 > length || std::memcmp(file + at, "PVRT", 4) != 0) return -1;
    return int64_t(at);
}

Conversion Plan(const uint8_t* file, uint64_t length) {
    Conversion m;
    const int64_t at = HeaderOffset(file, length);
    if (at < 0) return m;
    const Header t = ReadHeader(file + at);
    m.bitsPerPixel = Bits(t.pixelFormat);
    m.width = int(t.width);
    m.height = int(t.height);
    m.imageBytes = Stride(m.bitsPerPixel, t.width) * t.height;
    m.verdict = Converts;
    // An image of more than 256 MiB stops here, before its texels are looked for. 65535 x 1025
    // needs rows of 196608 bytes, 201523200 in all, and gets through.
    if (54 + m.imageBytes > 0xFFFFFFFFu || m.imageBytes > (uint64_t{256} << 20)) {
        m.verdict = TooLarge;
        return m;
    }
    // Counted from the texture header, as the offsets in a Pass are.
    const uint64_t available = length - uint64_t(at);
    // Both passes are planned even for a conversion without a colour key, so a mask pass that
    // needs missing bytes makes the file Truncated either way. The first verdict other than
    // Converts ends the loop.
    for (int mask = 0; mask <= 1 && m.verdict == Converts; ++mask) {
        const Pass pass = PlanPass(t, mask != 0);
        if (pass.action == Outside) m.verdict = Unsupported;
        if (pass.action != Reads) continue;
        // Keeps the larger need of the two passes.
        if (pass.end > m.bytesNeeded) m.bytesNeeded = pass.end;
        if (pass.end > available) m.verdict = Truncated;
    }
    return m;
}

Conversion Convert(const uint8_t* file, uint64_t length, bool keyed) {
    Conversion m = Plan(file, length);
    if (m.verdict != Converts) return m;
    const uint8_t* header = file + HeaderOffset(file, length);
    // Zeros stay in the padding at the end of rows and wherever no decoder writes.
    m.pixels.assign(size_t(m.imageBytes), 0);
    DecodePass(header, false, m.pixels.data());
    // Index images have no room for a key colour, so the mask pass is left out for them.
    if (!keyed || m.bitsPerPixel != 24) return m;
    std::vector<uint8_t> mask(size_t(m.imageBytes), 0);
    DecodePass(header, true, mask.data());
    const int pf = ReadHeader(header).pixelFormat;
    ColourKey(m.pixels.data(), mask.data(), m.width, m.height, pf);
    return m;
}

}  // namespace model
