// Header fields, the DataFormat dispatch table, mip-chain skips and the
// read extent of each pass.
#include "decode/decode.h"
#include "decode/keyed.h"

namespace {

// Decides, from a texture header alone, which decoder runs, where its data begins and how far into
// the texture it reads. DescribeLayout turns the DataFormat and width into offsets from the
// header's start. PlanPass adds the PixelFormat, sides and mask flag to choose between decoding,
// skipping and refusing. CheckTexture and DecodeTexture both go through PlanPass, so the extent
// that is checked is that of the pass that later runs. CheckTexture has to come first, because the
// decode functions take no length.
int ReadU16(const uint8_t* p) { return p[0] | (p[1] << 8); }

// DataFormat codes with a decoder.
enum {
    kTwiddled = 1,
    kTwiddledMips = 2,
    kVq = 3,
    kVqMips = 4,
    kTwiddledAlt5 = 5,
    kTwiddledMips4 = 6,
    kTwiddledAlt7 = 7,
    kTwiddledMips8 = 8,
    kLinear = 9,
    kSmallVq = 16,
    kSmallVqMips = 17,
};

// Largest twiddled position read for a width by height grid; both > 0.
uint64_t LastTwiddledPosition(int width, int height) {
    // Position bits of x and y alternate, x in the higher bit of each pair, so the last column and
    // row give the maximum. A 4 by 4 grid gives 10 | 5 = 15. A 4 by 2 grid gives 10 | 1 = 11
    // although it has only 8 texels, so width * height would understate the read.
    return (uint64_t{TwiddleSpread(uint32_t(width - 1))} << 1) | TwiddleSpread(uint32_t(height - 1));
}

bool Even(int v) { return (v & 1) == 0; }

// The twiddled layouts: PixelFormat picks the path, the flag the mode.
PassAction PlanTwiddled(int pixelFormat, int maskFlag, int w, int h, uint64_t data,
                        uint64_t* readEnd) {
    const bool fourBit = pixelFormat == 5, eightBit = pixelFormat == 6;
    // PixelFormat 4 gets a 4-bit buffer that the 16-bit path would overrun.
    if (pixelFormat == 4) return PassSkips;
    // Colour mode needs a colour row; mask mode does not use one.
    if (!fourBit && !eightBit && maskFlag == 0 && !HasColourRow(pixelFormat)) return PassSkips;
    // Sides are tested after the skips, so an oversized texture whose pass does nothing counts as
    // skipped, not as outside the limits.
    if (w > kTwiddledMaxSide || h > kTwiddledMaxSide) return PassOutsideLimits;
    if (fourBit && (!Even(w) || !Even(h))) return PassOutsideLimits;
    *readEnd = data;
    // An empty image reads no texels, but readEnd still covers the header and any mip chain. Going
    // on would compute width - 1 from zero.
    if (w == 0 || h == 0) return PassDecodes;
    const uint64_t last = LastTwiddledPosition(w, h);
    // The last position becomes a byte count by texel size: for last = 15, 8 bytes at 4 bits, 16
    // at 8 bits and 32 at 16 bits.
    if (fourBit) *readEnd = data + (last >> 1) + 1;
    else if (eightBit) *readEnd = data + last + 1;
    else *readEnd = data + 2 * (last + 1);
    return PassDecodes;
}

// Both vector-quantised layouts: the codebook is always read whole.
PassAction PlanVq(bool small, int w, int h, const TextureLayout& layout, uint64_t* readEnd) {
    if (w > kVqMaxSide || h > kVqMaxSide || !Even(w)) return PassOutsideLimits;
    if (small ? (h % 4 != 0) : !Even(h)) return PassOutsideLimits;
    const uint64_t codebookEnd =
        layout.codebookOffset + (small ? kSmallVqCodebookBytes : kVqCodebookBytes);
    uint64_t end = layout.dataOffset;
    if (w != 0 && h != 0) {
        // One code stands for a 2 by 2 block, so positions are counted on the halved grid. An 8 by
        // 8 image has last = 15: 16 code bytes, or 8 in the small layout, which packs two codes to
        // a byte.
        const uint64_t last = LastTwiddledPosition(w / 2, h / 2);
        end += (small ? last >> 1 : last) + 1;
    }
    *readEnd = end > codebookEnd ? end : codebookEnd;
    return PassDecodes;
}

}  // namespace

int HeaderPixelFormat(const TextureHeader* header) { return header->pixelFormat; }
int HeaderDataFormat(const TextureHeader* header) { return header->dataFormat; }
int HeaderWidth(const TextureHeader* header) { return ReadU16(header->width); }
int HeaderHeight(const TextureHeader* header) { return ReadU16(header->height); }
const uint8_t* HeaderTexelData(const TextureHeader* header) {
    // Just past the header, whatever the DataFormat. A codebook or mip chain may lie there first,
    // so decoding uses DescribeLayout's offsets instead.
    return reinterpret_cast<const uint8_t*>(header) + kTextureHeaderSize;
}

int BitsPerPixel(int pixelFormat) {
    if (pixelFormat == 4 || pixelFormat == 5) return 4;
    if (pixelFormat == 6) return 8;
    return 24;
}

uint64_t RowStride(int bitsPerPixel, int width) {
    const uint64_t bytes = uint64_t(bitsPerPixel) * uint64_t(width) / 8;
    // Rounds up to a multiple of 4: 24 bits at width 5 is 15 bytes, so the stride is 16.
    return (bytes + 3) & ~uint64_t{3};
}

int MipChainLength(int n) {
    int result = 1;
    // For n = 8 the terms are 16, 4 and 1, giving 22 with the initial 1. For n = 0 or 1 the loop
    // does not run and the result is 1.
    for (int m = n / 2; m != 0; m /= 2) result += m * m;
    return result;
}

// The order in the texture is header, codebook, mip chain, full-size image. Chain sizes depend on
// the width only. At width 8, kTwiddledMips puts the image at 16 + 2 * 22 = 60 and kTwiddledMips4
// at 16 + 11 = 27.
TextureLayout DescribeLayout(const TextureHeader* header) {
    const int w = HeaderWidth(header);
    const uint64_t base = kTextureHeaderSize;
    const uint64_t vqBase = base + kVqCodebookBytes, smallBase = base + kSmallVqCodebookBytes;
    switch (HeaderDataFormat(header)) {
    case kTwiddled:
    case kTwiddledAlt5:
    case kTwiddledAlt7: return {DecoderTwiddled, base, 0};
    case kTwiddledMips: return {DecoderTwiddled, base + 2 * uint64_t(MipChainLength(w)), 0};
    case kTwiddledMips4: return {DecoderTwiddled, base + uint64_t(MipChainLength(w)) / 2, 0};
    case kTwiddledMips8: return {DecoderTwiddled, base + uint64_t(MipChainLength(w)), 0};
    case kVq: return {DecoderVq, vqBase, base};
    case kVqMips: return {DecoderVq, vqBase + uint64_t(MipChainLength(w / 2)), base};
    case kLinear: return {DecoderLinear, base, 0};
    case kSmallVq: return {DecoderSmallVq, smallBase, base};
    case kSmallVqMips:
        return {DecoderSmallVq, smallBase + uint64_t(MipChainLength(w / 2)) / 2, base};
    default: return {DecoderNone, 0, 0};
    }
}

// Writes readEnd only when it returns PassDecodes, so callers must look at the action first.
PassAction PlanPass(const TextureHeader* header, int maskFlag, uint64_t* readEnd) {
    const TextureLayout layout = DescribeLayout(header);
    const int pf = HeaderPixelFormat(header);
    const int w = HeaderWidth(header), h = HeaderHeight(header);
    switch (layout.decoder) {
    case DecoderTwiddled: return PlanTwiddled(pf, maskFlag, w, h, layout.dataOffset, readEnd);
    case DecoderNone: return PassSkips;
    default: break;
    }
    // The other layouts are colour paths only: 3 bytes a pixel through a
    // colour row, which PixelFormats 4, 5 and 6 have no buffer room for.
    if (!HasColourRow(pf)) return PassSkips;
    // The linear layout has no side limit here. The product is formed in 64 bits because two sides
    // of 65535 at 2 bytes a pixel exceed 32 bits.
    if (layout.decoder == DecoderLinear) {
        *readEnd = layout.dataOffset + 2 * uint64_t(w) * uint64_t(h);
        return PassDecodes;
    }
    return PlanVq(layout.decoder == DecoderSmallVq, w, h, layout, readEnd);
}

TextureCheck CheckTexture(const TextureHeader* header, uint64_t available) {
    // Must come before PlanPass, which reads the header's fields.
    if (available < kTextureHeaderSize) return TextureTruncated;
    // Both modes are tried because they can differ: without a colour row, a 16-bit twiddled
    // texture skips the colour pass yet decodes its mask. A skipped pass reads nothing and cannot
    // fail the check, so a texture that skips both still fits.
    for (int maskFlag = 0; maskFlag <= 1; ++maskFlag) {
        uint64_t readEnd = 0;
        const PassAction action = PlanPass(header, maskFlag, &readEnd);
        if (action == PassOutsideLimits) return TextureOutsideLimits;
        if (action == PassDecodes && readEnd > available) return TextureTruncated;
    }
    return TextureFits;
}

void DecodeTexture(uint8_t* pixels, const TextureHeader* header, int maskFlag) {
    uint64_t readEnd = 0;
    // readEnd is not compared with anything here; the caller must already know that the bytes are
    // present. On a skip or a refusal, pixels is left untouched.
    if (PlanPass(header, maskFlag, &readEnd) != PassDecodes) return;
    const TextureLayout layout = DescribeLayout(header);
    const uint8_t* start = reinterpret_cast<const uint8_t*>(header);
    const uint8_t* data = start + layout.dataOffset;
    // For twiddled and linear layouts codebookOffset is 0 and this points at the header itself;
    // only the two vector-quantised cases pass it on.
    const uint8_t* codebook = start + layout.codebookOffset;
    const int pf = HeaderPixelFormat(header);
    const int w = HeaderWidth(header), h = HeaderHeight(header);
    switch (layout.decoder) {
    case DecoderTwiddled: DecodeTwiddled(pixels, data, w, h, pf, maskFlag); break;
    case DecoderVq: DecodeVq(pixels, data, codebook, w, h, pf); break;
    case DecoderSmallVq: DecodeSmallVq(pixels, data, codebook, w, h, pf); break;
    case DecoderLinear: DecodeLinear(pixels, data, w, h, pf); break;
    case DecoderNone: break;
    }
}

// Handles colour and mask in one call, and only where both separate passes would decode. The
// colour row is tested explicitly because PlanPass lets PixelFormats 5 and 6 through without one.
// On false nothing has been written to pixels.
bool DecodeKeyedTexture(uint8_t* pixels, const TextureHeader* header) {
    const int pf = HeaderPixelFormat(header);
    const TextureLayout layout = DescribeLayout(header);
    uint64_t colourEnd = 0, maskEnd = 0;
    if (layout.decoder != DecoderTwiddled || !HasColourRow(pf) ||
        PlanPass(header, 0, &colourEnd) != PassDecodes ||
        PlanPass(header, 1, &maskEnd) != PassDecodes)
        return false;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(header) + layout.dataOffset;
    DecodeTwiddledKeyed(pixels, data, HeaderWidth(header), HeaderHeight(header), pf);
    return true;
}
