#include "tests/two_pass/two_pass_decoder.h"

#include "tests/model/format_model.h"

void DecodeTexture(uint8_t* pixels, const TextureHeader* header, PassKind pass) {
    const TexturePlan plan = PlanTexture(header, ~uint64_t{0});
    if (plan.pass[pass].action != PassDecodes) return;
    const uint8_t* start = reinterpret_cast<const uint8_t*>(header);
    const uint8_t* data = start + plan.layout.dataOffset;
    const uint8_t* codebook = start + plan.layout.codebookOffset;
    const int pf = plan.pixelFormat, w = plan.width, h = plan.height;
    switch (plan.layout.decoder) {
    case DecoderTwiddled: DecodeTwiddled(pixels, data, w, h, pf, pass); break;
    case DecoderVq: DecodeVq(pixels, data, codebook, w, h, pf); break;
    case DecoderSmallVq: DecodeSmallVq(pixels, data, codebook, w, h, pf); break;
    case DecoderLinear: DecodeLinear(pixels, data, w, h, pf); break;
    case DecoderNone: break;
    }
}

void ApplyColourKey(uint8_t* colour, const uint8_t* mask, const TextureHeader* header) {
    const model::Header h = model::ReadHeader(reinterpret_cast<const uint8_t*>(header));
    model::ColourKey(colour, mask, int(h.width), int(h.height), h.pixelFormat);
}
