// Decoding from a plan: one pass, or the keyed image in a single pass.
#include <cstring>

#include "decode/decode.h"

void DecodePass(const TexturePlan& plan, const TextureHeader* header, PassKind pass,
                uint8_t* pixels) {
    if (plan.pass[pass].action != PassDecodes) return;
    // YUV colours come in pairs along a row, in every layout; its mask
    // exists in the twiddled layouts only, from the 16-bit texels.
    const bool twiddled = plan.layout.decoder == DecoderTwiddled ||
                          plan.layout.decoder == DecoderTwiddledRectangle;
    if (plan.texels == TexelsYuv422 && (pass == ColourPass || !twiddled)) {
        if (pass == ColourPass) DecodeYuvRows(plan, header, pixels);
        return;
    }
    const uint8_t* start = reinterpret_cast<const uint8_t*>(header);
    const uint8_t* data = start + plan.layout.dataOffset;
    const uint8_t* codebook = start + plan.layout.codebookOffset;
    const int pf = plan.pixelFormat, w = plan.width, h = plan.height;
    switch (plan.layout.decoder) {
    case DecoderTwiddled: DecodeTwiddled(pixels, data, w, h, pf, pass); break;
    case DecoderVq: DecodeVq(pixels, data, codebook, w, h, pf); break;
    case DecoderSmallVq: DecodeSmallVq(pixels, data, codebook, w, h, pf); break;
    case DecoderLinear: DecodeLinear(pixels, data, w, h, pf); break;
    case DecoderTwiddledRectangle: DecodeTwiddledRectangle(pixels, data, w, h, pf, pass); break;
    case DecoderNone: break;
    }
}

namespace {

// Fill bytes, and images that no pass writes, must not carry what the
// buffer held before, so they read as 0. A decoding pass writes every
// pixel byte, so then only the fill bytes at the row ends need clearing.
void ClearUnwritten(const TexturePlan& plan, bool decodes, uint8_t* pixels) {
    const size_t size = size_t(plan.imageBytes);
    if (!decodes) {
        std::memset(pixels, 0, size);
        return;
    }
    const size_t stride = size_t(plan.rowStride);
    const size_t used = size_t(plan.bitsPerPixel) * size_t(plan.width) / 8;
    for (size_t row = 0; row + stride <= size && used < stride; row += stride)
        std::memset(pixels + row + used, 0, stride - used);
}

// Colours and key in one go; YUV's colours come from pairs, so its key is
// painted over them afterwards.
void DecodeKeyed(const TexturePlan& plan, const TextureHeader* header, uint8_t* pixels) {
    const uint8_t* data = reinterpret_cast<const uint8_t*>(header) + plan.layout.dataOffset;
    const int pf = plan.pixelFormat, w = plan.width, h = plan.height;
    if (plan.texels == TexelsYuv422) {
        DecodeYuvRows(plan, header, pixels);
        KeyTwiddledTexels(plan, header, pixels);
    } else if (plan.layout.decoder == DecoderTwiddledRectangle) {
        DecodeTwiddledRectangleKeyed(pixels, data, w, h, pf);
    } else {
        DecodeTwiddledKeyed(pixels, data, w, h, pf);
    }
}

}  // namespace

void DecodeImage(const TexturePlan& plan, const TextureHeader* header, uint8_t* pixels,
                 bool keyed) {
    if (plan.check != TextureFits) {
        ClearUnwritten(plan, false, pixels);
        return;
    }
    // Where the mask can key, colour and key come from the same 16-bit
    // texels: read once, with no mask buffer and no merge.
    if (keyed && plan.maskCanKey) {
        ClearUnwritten(plan, true, pixels);
        DecodeKeyed(plan, header, pixels);
        return;
    }
    ClearUnwritten(plan, plan.pass[ColourPass].action == PassDecodes, pixels);
    DecodePass(plan, header, ColourPass, pixels);
}
