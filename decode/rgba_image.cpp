// Decoding into RGBA from a plan, pixel by pixel through the twiddle order.
#include "decode/rgba_image.h"

#include <algorithm>

#include "decode/endian.h"

namespace {

// Image rows [first, end), top row 0.
struct Rows {
    int first, end;
};

// Counted in 64 bits: a caller's first row plus its count may pass INT_MAX.
Rows ClipRows(int height, int first, int count) {
    const int64_t begin = std::min<int64_t>(height, std::max(0, first));
    return {int(begin), int(std::min<int64_t>(height, begin + std::max(0, count)))};
}

void FillOpaqueBlack(Rgba* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = Rgba{0, 0, 0, 255};
}

// Twiddled 16-bit texels: pixel (x, y) is texel (T[x] << 1) | T[y]. The
// PixelFormat is a template argument so the expansion is chosen once, not
// per texel.
template <int kPixelFormat>
void Twiddled16As(const TwiddleTable& t, const uint8_t* texels, int w, Rows rows, Rgba* out) {
    for (int y = rows.first; y < rows.end; ++y) {
        const uint32_t ty = t.entry[y];
        for (int x = 0; x < w; ++x)
            *out++ = ExpandTexelRgba(ReadLe16(texels + 2 * size_t(t.entry[x] << 1 | ty)), kPixelFormat);
    }
}

void Twiddled16(const TwiddleTable& t, const uint8_t* texels, int w, Rows rows, int pf, Rgba* out) {
    switch (pf) {
    case PixelArgb1555: return Twiddled16As<PixelArgb1555>(t, texels, w, rows, out);
    case PixelRgb565: return Twiddled16As<PixelRgb565>(t, texels, w, rows, out);
    default: return Twiddled16As<PixelArgb4444>(t, texels, w, rows, out);
    }
}

// The rectangular layout's square blocks, 16-bit colour texels.
void Rectangle16(const TwiddleTable& t, const uint8_t* texels, int w, int h, Rows rows, int pf, Rgba* out) {
    for (int y = rows.first; y < rows.end; ++y)
        for (int x = 0; x < w; ++x)
            *out++ = ExpandTexelRgba(ReadLe16(texels + 2 * size_t(RectanglePosition(t, w, h, x, y))), pf);
}

// Twiddled indices: a byte each, or half a byte with the even position in
// the low nibble.
uint64_t TwiddledIndices(const TwiddleTable& t, const uint8_t* texels, int w, Rows rows, int bits,
                         const IndexColours& colours, Rgba* out) {
    uint64_t missing = 0;
    for (int y = rows.first; y < rows.end; ++y)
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

// One row of blocks, both pixel rows, or only the upper (`half` 0) or the
// lower (1) when the range asked for cuts the blocks.
void VqBlockRow(const TwiddleTable& t, const uint8_t* indices, const Rgba (*codes)[4], bool small,
                int w, int by, int halves, int half, Rgba* out) {
    Rgba* lower = out + size_t(w);
    for (int bx = 0; bx < w / 2; ++bx) {
        const Rgba* code = codes[CodeOf(t, indices, small, bx, by)];
        if (halves == 2) {
            lower[2 * bx] = code[1];
            lower[2 * bx + 1] = code[3];
        }
        out[2 * bx] = code[half];
        out[2 * bx + 1] = code[2 + half];
    }
}

// Codebook entries: four texels a code, in twiddled order within the block
// (top-left, bottom-left, top-right, bottom-right), expanded once.
void VectorQuantised(const TwiddleTable& t, const uint8_t* indices, const uint8_t* codebook,
                     bool small, int w, Rows rows, int pf, Rgba* out) {
    Rgba codes[256][4];
    const int count = small ? 16 : 256;
    for (int c = 0; c < count; ++c)
        for (int k = 0; k < 4; ++k) codes[c][k] = ExpandTexelRgba(ReadLe16(codebook + 8 * c + 2 * k), pf);
    for (int y = rows.first; y < rows.end;) {
        const int half = y & 1, halves = half == 0 && y + 1 < rows.end ? 2 : 1;
        VqBlockRow(t, indices, codes, small, w, y / 2, halves, half, out);
        out += size_t(w) * size_t(halves);
        y += halves;
    }
}

void Linear(const uint8_t* texels, size_t count, int pf, Rgba* out) {
    for (size_t i = 0; i < count; ++i) out[i] = ExpandTexelRgba(ReadLe16(texels + 2 * i), pf);
}

}  // namespace

uint64_t DecodeRgba(const TexturePlan& plan, const TextureHeader* header,
                    const IndexColours* indexColours, Rgba* out) {
    return DecodeRgbaRows(plan, header, indexColours, 0, plan.height, out);
}

uint64_t DecodeRgbaRows(const TexturePlan& plan, const TextureHeader* header,
                        const IndexColours* indexColours, int firstRow, int rowCount, Rgba* out) {
    const int w = plan.width, pf = plan.pixelFormat;
    const Rows rows = ClipRows(plan.height, firstRow, rowCount);
    if (rows.end <= rows.first) return 0;
    const size_t count = size_t(w) * size_t(rows.end - rows.first);
    if (plan.check != TextureFits || plan.pass[ColourPass].action != PassDecodes) {
        FillOpaqueBlack(out, count);
        return 0;
    }
    if (plan.texels == TexelsYuv422) {
        DecodeYuvRgba(plan, header, rows.first, rows.end, out);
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
            return TwiddledIndices(t, data, w, rows, bits, indexColours ? *indexColours : grey, out);
        }
        if (plan.texels != TexelsColour16) break;
        Twiddled16(t, data, w, rows, pf, out);
        return 0;
    case DecoderVq:
    case DecoderSmallVq:
        if (plan.texels != TexelsColour16) break;
        VectorQuantised(t, data, codebook, plan.layout.decoder == DecoderSmallVq, w, rows, pf, out);
        return 0;
    case DecoderTwiddledRectangle:
        if (plan.texels != TexelsColour16) break;
        Rectangle16(t, data, w, plan.height, rows, pf, out);
        return 0;
    case DecoderLinear:
        if (plan.texels != TexelsColour16) break;
        Linear(data + 2 * size_t(w) * size_t(rows.first), count, pf, out);
        return 0;
    case DecoderNone: break;
    }
    FillOpaqueBlack(out, count);
    return 0;
}
