// Decoding into RGBA from a plan, pixel by pixel through the twiddle order.
#include "decode/rgba_image.h"

namespace {

uint32_t Load16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

void FillOpaqueBlack(Rgba* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = Rgba{0, 0, 0, 255};
}

// Twiddled 16-bit texels: pixel (x, y) is texel (T[x] << 1) | T[y].
void Twiddled16(const TwiddleTable& t, const uint8_t* texels, int w, int h, int pf, Rgba* out) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t at = size_t(t.entry[x] << 1 | t.entry[y]);
            *out++ = ExpandTexelRgba(Load16(texels + 2 * at), pf);
        }
}

// Twiddled indices: a byte each, or half a byte with the even position in
// the low nibble.
uint64_t TwiddledIndices(const TwiddleTable& t, const uint8_t* texels, int w, int h, int bits,
                         const IndexColours& colours, Rgba* out) {
    uint64_t missing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t at = t.entry[x] << 1 | t.entry[y];
            const uint32_t v = bits == 4 ? (texels[at >> 1] >> ((at & 1) * 4)) & 15 : texels[at];
            *out++ = colours.colour[v];
            missing += colours.missing[v];
        }
    return missing;
}

// The code of block (bx, by): a byte each at the block's twiddled position
// for 256 codes; for 16 codes, two blocks of a vertical pair share a byte,
// the upper one in the low nibble.
uint32_t CodeOf(const TwiddleTable& t, const uint8_t* indices, bool small, int bx, int by) {
    if (!small) return indices[t.entry[bx] << 1 | t.entry[by]];
    const uint8_t pair = indices[t.entry[bx] + (t.entry[by & ~1] >> 1)];
    return (by & 1) ? pair >> 4 : pair & 15u;
}

// Codebook entries: four texels a code, in twiddled order within the block.
void VectorQuantised(const TwiddleTable& t, const uint8_t* indices, const uint8_t* codebook,
                     bool small, int w, int h, int pf, Rgba* out) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t code = CodeOf(t, indices, small, x / 2, y / 2);
            const uint32_t corner = uint32_t((x & 1) << 1 | (y & 1));
            *out++ = ExpandTexelRgba(Load16(codebook + 8 * code + 2 * corner), pf);
        }
}

void Linear(const uint8_t* texels, size_t count, int pf, Rgba* out) {
    for (size_t i = 0; i < count; ++i) out[i] = ExpandTexelRgba(Load16(texels + 2 * i), pf);
}

}  // namespace

uint64_t DecodeRgba(const TexturePlan& plan, const TextureHeader* header,
                    const IndexColours* indexColours, Rgba* out) {
    const int w = plan.width, h = plan.height, pf = plan.pixelFormat;
    const size_t count = size_t(w) * size_t(h);
    if (plan.check != TextureFits || plan.pass[ColourPass].action != PassDecodes) {
        FillOpaqueBlack(out, count);
        return 0;
    }
    const uint8_t* start = reinterpret_cast<const uint8_t*>(header);
    const uint8_t* data = start + plan.layout.dataOffset;
    const uint8_t* codebook = start + plan.layout.codebookOffset;
    TwiddleTable t;
    if (plan.layout.decoder != DecoderLinear) BuildTwiddleTable(&t);
    const bool index = plan.texels == TexelsIndex4 || plan.texels == TexelsIndex8;
    switch (plan.layout.decoder) {
    case DecoderTwiddled:
        if (index) {
            IndexColours grey;
            const int bits = plan.texels == TexelsIndex4 ? 4 : 8;
            if (indexColours == nullptr) BuildIndexColours(&grey, bits, 0, nullptr);
            return TwiddledIndices(t, data, w, h, bits, indexColours ? *indexColours : grey, out);
        }
        if (plan.texels != TexelsColour16) break;
        Twiddled16(t, data, w, h, pf, out);
        return 0;
    case DecoderVq:
    case DecoderSmallVq:
        if (plan.texels != TexelsColour16) break;
        VectorQuantised(t, data, codebook, plan.layout.decoder == DecoderSmallVq, w, h, pf, out);
        return 0;
    case DecoderLinear:
        if (plan.texels != TexelsColour16) break;
        Linear(data, count, pf, out);
        return 0;
    case DecoderNone: break;
    }
    FillOpaqueBlack(out, count);
    return 0;
}
