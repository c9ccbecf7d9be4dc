/*
 * Forwards decoding to the product's planner and colour keying to the tests' model, with no state
 * kept between calls.
 */
#include "tests/two_pass/two_pass_decoder.h"

#include "tests/model/format_model.h"

void DecodeTexture(uint8_t* pixels, const TextureHeader* header, PassKind pass) {
    DecodePass(PlanTexture(header, ~uint64_t{0}), header, pass, pixels);
}

void ApplyColourKey(uint8_t* colour, const uint8_t* mask, const TextureHeader* header) {
    // Sides and pixel format come only from the header, so both buffers must hold passes of this
    // same texture.
    const model::Header h = model::ReadHeader(reinterpret_cast<const uint8_t*>(header));
    model::ColourKey(colour, mask, int(h.width), int(h.height), h.pixelFormat);
}
