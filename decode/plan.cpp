// The plan of a texture: every decision about it, taken once, from the
// DataFormat table of decode/format.h.
#include <initializer_list>

#include "decode/decode.h"

namespace {

// Largest twiddled position read for a width by height grid; both > 0.
uint64_t LastTwiddledPosition(int width, int height) {
    return (uint64_t{TwiddleSpread(uint32_t(width - 1))} << 1) | TwiddleSpread(uint32_t(height - 1));
}

bool Even(int v) { return (v & 1) == 0; }
bool PowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

// YUV 4:2:2 takes its colours from pairs of texels side by side, so a row
// of odd length leaves a texel without its pair.
bool YuvWithoutPairs(const TexturePlan& p) { return p.texels == TexelsYuv422 && !Even(p.width); }

// Where the layout of the table's row keeps its codebook and image.
TextureLayout DescribeLayout(int dataFormat, int w) {
    const DataFormatRow row = DataFormatRowOf(dataFormat);
    uint64_t data = kTextureHeaderSize, codebook = 0;
    if (row.decoder == DecoderNone) return {DecoderNone, 0, 0};
    if (row.decoder == DecoderVq || row.decoder == DecoderSmallVq) {
        codebook = data;
        data += row.decoder == DecoderVq ? kVqCodebookBytes : kSmallVqCodebookBytes;
    }
    return {row.decoder, data + MipChainBytes(row.mips, w), codebook};
}

PassPlan Decodes(uint64_t readEnd) { return {PassDecodes, readEnd}; }
const PassPlan kSkips = {PassSkips, 0}, kOutside = {PassOutsideLimits, 0};

// The twiddled layouts: the texels pick the path, the pass the mode.
PassPlan PlanTwiddled(const TexturePlan& p, PassKind pass) {
    // PixelFormat 4 gets a 4-bit buffer that the 16-bit path would overrun.
    if (p.texels == TexelsBlank4) return kSkips;
    // The colour pass needs a colour row; the mask pass does not use one.
    if (p.texels == TexelsOther16 && pass == ColourPass) return kSkips;
    const int w = p.width, h = p.height;
    if (w > kTwiddledMaxSide || h > kTwiddledMaxSide || YuvWithoutPairs(p)) return kOutside;
    const bool fourBit = p.texels == TexelsIndex4;
    if (fourBit && (!Even(w) || !Even(h))) return kOutside;
    const uint64_t data = p.layout.dataOffset;
    if (w == 0 || h == 0) return Decodes(data);
    const uint64_t last = LastTwiddledPosition(w, h);
    if (fourBit) return Decodes(data + (last >> 1) + 1);
    if (p.texels == TexelsIndex8) return Decodes(data + last + 1);
    return Decodes(data + 2 * (last + 1));
}

// Both vector-quantised layouts: the codebook is always read whole.
PassPlan PlanVq(const TexturePlan& p) {
    const bool small = p.layout.decoder == DecoderSmallVq;
    const int w = p.width, h = p.height;
    if (w > kVqMaxSide || h > kVqMaxSide || !Even(w)) return kOutside;
    if (small ? (h % 4 != 0) : !Even(h)) return kOutside;
    const uint64_t codebookEnd =
        p.layout.codebookOffset + (small ? kSmallVqCodebookBytes : kVqCodebookBytes);
    uint64_t end = p.layout.dataOffset;
    if (w != 0 && h != 0) {
        const uint64_t last = LastTwiddledPosition(w / 2, h / 2);
        end += (small ? last >> 1 : last) + 1;
    }
    return Decodes(end > codebookEnd ? end : codebookEnd);
}

// Square twiddled blocks of side min(W, H), one after another: every texel
// is read, and only 16-bit texels are laid out so. The mask pass takes the
// texels without colour as the twiddled layouts do.
PassPlan PlanTwiddledRectangle(const TexturePlan& p, PassKind pass) {
    const bool colour = p.texels == TexelsColour16 || p.texels == TexelsYuv422;
    if (!colour && !(p.texels == TexelsOther16 && pass == MaskPass)) return kSkips;
    const int w = p.width, h = p.height;
    if (w > kTwiddledMaxSide || h > kTwiddledMaxSide || !PowerOfTwo(w) || !PowerOfTwo(h))
        return kOutside;
    if (YuvWithoutPairs(p)) return kOutside;
    return Decodes(p.layout.dataOffset + 2 * uint64_t(w) * uint64_t(h));
}

PassPlan PlanPass(const TexturePlan& p, PassKind pass) {
    switch (p.layout.decoder) {
    case DecoderTwiddled: return PlanTwiddled(p, pass);
    case DecoderTwiddledRectangle: return PlanTwiddledRectangle(p, pass);
    case DecoderNone: return kSkips;
    default: break;
    }
    // The other layouts are colour paths only, in both passes: 3 bytes a
    // pixel through a colour row (or from YUV pairs), which PixelFormats 4,
    // 5 and 6 have no buffer room for.
    if (p.texels != TexelsColour16 && p.texels != TexelsYuv422) return kSkips;
    if (YuvWithoutPairs(p)) return kOutside;
    if (p.layout.decoder == DecoderLinear)
        return Decodes(p.layout.dataOffset + 2 * uint64_t(p.width) * uint64_t(p.height));
    return PlanVq(p);
}

TextureCheck Check(const TexturePlan& p, uint64_t available) {
    for (const PassPlan& pass : p.pass)
        if (pass.action == PassOutsideLimits) return TextureOutsideLimits;
    return p.readEnd > available ? TextureTruncated : TextureFits;
}

}  // namespace

int BitsPerPixel(int pixelFormat) {
    if (pixelFormat == PixelBlank4 || pixelFormat == PixelIndex4) return 4;
    if (pixelFormat == PixelIndex8) return 8;
    return 24;
}

uint64_t RowStride(int bitsPerPixel, int width) {
    const uint64_t bytes = uint64_t(bitsPerPixel) * uint64_t(width) / 8;
    return (bytes + 3) & ~uint64_t{3};
}

TexturePlan PlanTexture(const TextureHeader* header, uint64_t available) {
    TexturePlan p{};
    if (available < kTextureHeaderSize) {
        p.check = TextureTruncated;
        return p;
    }
    p.pixelFormat = HeaderPixelFormat(header);
    p.dataFormat = HeaderDataFormat(header);
    p.width = HeaderWidth(header);
    p.height = HeaderHeight(header);
    p.texels = TexelKindOf(p.pixelFormat);
    p.layout = DescribeLayout(p.dataFormat, p.width);
    p.readEnd = kTextureHeaderSize;
    for (PassKind pass : {ColourPass, MaskPass}) {
        p.pass[pass] = PlanPass(p, pass);
        if (p.pass[pass].readEnd > p.readEnd) p.readEnd = p.pass[pass].readEnd;
    }
    p.bitsPerPixel = BitsPerPixel(p.pixelFormat);
    p.rowStride = RowStride(p.bitsPerPixel, p.width);
    p.imageBytes = p.rowStride * uint64_t(p.height);
    // Every other layout writes its colours into the mask too, and index
    // outputs are not keyed.
    const bool twiddled =
        p.layout.decoder == DecoderTwiddled || p.layout.decoder == DecoderTwiddledRectangle;
    p.maskCanKey = twiddled && p.bitsPerPixel == 24 &&
                   p.pass[MaskPass].action == PassDecodes;
    p.check = Check(p, available);
    return p;
}

Undecoded UndecodedCode(const TexturePlan& plan) {
    if (plan.check != TextureFits) return NothingUndecoded;
    if (plan.layout.decoder == DecoderNone) return DataFormatUndecoded;
    return plan.pass[ColourPass].action == PassSkips ? PixelFormatUndecoded : NothingUndecoded;
}
