/*
 * Decodes texture data into bottom-up bitmap rows one pixel at a time, and works out where in a
 * file a pass would read. PlanPass takes the data offset from Layout, applies the size limits and
 * computes the end of the input. The decoders take pointers already moved to the texels, indices
 * or codebook and check no sizes themselves. Twiddled input is addressed through Position; 16-bit
 * texels become three bytes in Expand or Mask, and ColourKey then combines the two results. No
 * state is kept between calls.
 */
#include "tests/decode_golden/reference.h"

#include <cstddef>

namespace reference {
namespace {

// Bit k of v moved to bit 2k, one bit at a time.
uint32_t Spread(uint32_t v) {
    uint32_t out = 0;
    // Ten bits cover coordinates up to 1023; higher bits are dropped. For example, 5 (binary 101)
    // becomes 17 (binary 10001).
    for (int k = 0; k < 10; ++k) out |= ((v >> k) & 1u) << (2 * k);
    return out;
}

// Offset of image pixel (x, y) in a bottom-up 24-bit buffer.
size_t At(int x, int y, int w, int h) { return size_t(h - 1 - y) * Stride(24, w) + 3 * size_t(x); }

// Built from single bytes, low byte first, so the texel may start at an odd address.
uint32_t Texel16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// The caller must ensure pf is 0 to 2, since it indexes the table directly. Low bits are left
// zero, not replicated: with pf 1, texel 0xFFFF gives F8, FC, F8.
void Expand(uint32_t t, int pf, uint8_t* out) {
    static const int kShifts[3][6] = {
        {7, 0xF8, 2, 0xF8, 3, 0xF8}, {8, 0xF8, 3, 0xFC, 3, 0xF8}, {4, 0xF0, 0, 0xF0, 4, 0xF0}};
    const int* r = kShifts[pf];
    out[0] = uint8_t((t << r[4]) & uint32_t(r[5]));
    out[1] = uint8_t((t >> r[2]) & uint32_t(r[3]));
    out[2] = uint8_t((t >> r[0]) & uint32_t(r[1]));
}

// Formats that fail this test make the colour decoders return without touching the output.
bool HasRow(int pf) { return pf >= 0 && pf <= 2; }

// A high byte of 0 to 15 gives 255, 0, 255; a larger one is copied to all three bytes as grey.
void Mask(uint32_t t, uint8_t* out) {
    const uint8_t h = uint8_t(t >> 8);
    out[0] = h <= 15 ? 255 : h;
    out[1] = h <= 15 ? 0 : h;
    out[2] = h <= 15 ? 255 : h;
}

uint8_t Nibble(const uint8_t* texels, uint32_t p) {
    const uint8_t b = texels[p >> 1];
    return (p & 1) ? uint8_t(b >> 4) : uint8_t(b & 0x0F);
}

// Handles two pixels per output byte, the left one in the high nibble, whereas in the input the
// even position is the low nibble. An odd width would read a position beyond the row, so w must be
// even.
void Index4(uint8_t* pixels, const uint8_t* texels, int w, int h) {
    const size_t stride = Stride(4, w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 2) {
            const uint8_t left = Nibble(texels, Position(x, y));
            const uint8_t right = Nibble(texels, Position(x + 1, y));
            pixels[size_t(h - 1 - y) * stride + size_t(x) / 2] = uint8_t(left << 4 | right);
        }
}

// The four texels of a code fill a block in twiddled order.
void PutCode(uint8_t* pixels, const uint8_t* codebook, int code, int x, int y, int w, int h,
             int pf) {
    // Second texel lies below the first, not beside it, matching Position, where y takes the
    // lowest bit.
    static const int kDx[4] = {0, 0, 1, 1}, kDy[4] = {0, 1, 0, 1};
    for (int k = 0; k < 4; ++k)
        Expand(Texel16(codebook + 8 * code + 2 * k), pf, pixels + At(x + kDx[k], y + kDy[k], w, h));
}

// One unit plus the squares of the halved sides: Mips(8) is 1 + 16 + 4 + 1 = 22.
uint64_t Mips(int n) {
    uint64_t sum = 1;
    for (int m = n / 2; m != 0; m /= 2) sum += uint64_t(m) * uint64_t(m);
    return sum;
}

// Where the full-size image begins for each DataFormat, past any mip chain.
bool Layout(int df, int w, int* layout, uint64_t* data) {
    switch (df) {
    case 1: case 5: case 7: *layout = 1, *data = 16; return true;
    case 2: *layout = 1, *data = 16 + 2 * Mips(w); return true;
    case 6: *layout = 1, *data = 16 + Mips(w) / 2; return true;
    case 8: *layout = 1, *data = 16 + Mips(w); return true;
    case 3: *layout = 3, *data = 16 + 2048; return true;
    case 4: *layout = 3, *data = 16 + 2048 + Mips(w / 2); return true;
    case 16: *layout = 16, *data = 16 + 128; return true;
    case 17: *layout = 16, *data = 16 + 128 + Mips(w / 2) / 2; return true;
    case 9: *layout = 9, *data = 16; return true;
    default: return false;
    }
}

}  // namespace

// Bits of y land in even places and those of x in odd ones, so (3, 1) gives 10 | 1 = 11.
uint32_t Position(int x, int y) { return (Spread(uint32_t(x)) << 1) | Spread(uint32_t(y)); }

int Bits(int pf) { return pf == 4 || pf == 5 ? 4 : pf == 6 ? 8 : 24; }

// Rounds rows up to a multiple of four bytes: three 24-bit pixels take 9 bytes, stored as 12.
size_t Stride(int bits, int w) { return ((size_t(bits) * size_t(w) / 8) + 3) & ~size_t{3}; }

Pass PlanPass(int pf, int df, int w, int h, int maskFlag) {
    int layout = 0;
    uint64_t data = 0;
    const Pass none = {None, false, 0, 0, 0};
    if (!Layout(df, w, &layout, &data)) return none;
    const bool colour = pf >= 0 && pf <= 2;
    if (layout == 1) {
        // 4 has a 4-bit buffer; 3 and 7 and up have no colour, only a mask.
        if (pf == 4 || (!colour && pf != 5 && pf != 6 && maskFlag == 0)) return none;
        const Kind kind = pf == 5 ? TwiddledIndex4 : pf == 6 ? TwiddledIndex8 : Twiddled16;
        if (w > 1024 || h > 1024 || (kind == TwiddledIndex4 && (w % 2 || h % 2))) return {kind, true, 0, 0, 0};
        uint64_t end = data;
        if (w > 0 && h > 0) {
            // The last pixel has the highest position in the image, so it bounds the read. A 2x2
            // image ends at position 3: 8 bytes at 16 bits, 4 at 8 bits, 2 at 4 bits.
            const uint64_t last = Position(w - 1, h - 1);
            end += kind == TwiddledIndex4 ? last / 2 + 1 : kind == TwiddledIndex8 ? last + 1 : 2 * (last + 1);
        }
        return {kind, false, data, 0, end};
    }
    if (!colour) return none;
    if (layout == 9) return {Linear16, false, data, 0, data + 2 * uint64_t(w) * uint64_t(h)};
    const bool small = layout == 16;
    const Kind kind = small ? Vq16 : Vq256;
    if (w > 2048 || h > 2048 || w % 2 || h % (small ? 4 : 2)) return {kind, true, 0, 0, 0};
    // Starts at the end of the codebook, so that an empty image still counts it as read.
    uint64_t end = 16 + (small ? 128 : 2048);
    if (w > 0 && h > 0) {
        const uint64_t last = Position(w / 2 - 1, h / 2 - 1);
        const uint64_t indexEnd = data + (small ? last / 2 : last) + 1;
        if (indexEnd > end) end = indexEnd;
    } else if (data > end) {
        end = data;  // an empty image still steps over its mip chain
    }
    return {kind, false, data, 16, end};
}

void Twiddled(uint8_t* pixels, const uint8_t* texels, int w, int h, int pf, int maskFlag) {
    if (pf == 5) return Index4(pixels, texels, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t p = Position(x, y);
            if (pf == 6) pixels[size_t(h - 1 - y) * Stride(8, w) + size_t(x)] = texels[p];
            else if (maskFlag != 0) Mask(Texel16(texels + 2 * size_t(p)), pixels + At(x, y, w, h));
            else if (HasRow(pf)) Expand(Texel16(texels + 2 * size_t(p)), pf, pixels + At(x, y, w, h));
        }
}

void Vq(uint8_t* pixels, const uint8_t* indices, const uint8_t* codebook, int w, int h, int pf) {
    if (!HasRow(pf)) return;
    for (int by = 0; by < h / 2; ++by)
        for (int bx = 0; bx < w / 2; ++bx)
            PutCode(pixels, codebook, indices[Position(bx, by)], 2 * bx, 2 * by, w, h, pf);
}

void SmallVq(uint8_t* pixels, const uint8_t* indices, const uint8_t* codebook, int w, int h,
             int pf) {
    if (!HasRow(pf)) return;
    for (int by = 0; by < h / 2; ++by)
        for (int bx = 0; bx < w / 2; ++bx)
            PutCode(pixels, codebook, Nibble(indices, Position(bx, by)), 2 * bx, 2 * by, w, h, pf);
}

// Input rows are packed without padding, while output rows follow Stride.
void Linear(uint8_t* pixels, const uint8_t* texels, int w, int h, int pf) {
    if (!HasRow(pf)) return;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            Expand(Texel16(texels + 2 * (size_t(y) * size_t(w) + size_t(x))), pf,
                   pixels + At(x, y, w, h));
}

void ColourKey(uint8_t* colour, const uint8_t* mask, int w, int h, int pf) {
    if (pf == 4 || pf == 5 || pf == 6) return;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t o = At(x, y, w, h);
            // The middle byte is not compared, so a mask pixel of 255, 255, 255, from a high byte
            // of 0xFF, is keyed too.
            if (mask[o] != 255 || mask[o + 2] != 255) continue;
            colour[o] = 255;
            colour[o + 1] = 0;
            colour[o + 2] = 255;
        }
}

}  // namespace reference
