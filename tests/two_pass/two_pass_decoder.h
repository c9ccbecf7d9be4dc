// The two passes of a texture, as the format defines them, run through the
// product's own plan and decoders: a colour pass, a mask pass, and the merge
// of the colour key. DecodeImage gives the keyed or opaque image in one go;
// the tests hold its decoders to these passes one at a time, and the
// benchmarks time one pass. Test code: no program calls it.
#pragma once

#include <cstdint>

#include "decode/decode.h"

// Runs one pass of the texture planned with no bound on its bytes
// (DecodePass): steps over any mip chain and calls the one decoder that
// PlanTexture names for it, or none. A pass that PlanTexture does not mark
// PassDecodes writes nothing, so a header never checked still cannot drive
// a decoder outside its limits (the byte extent is the caller's to check).
void DecodeTexture(uint8_t* pixels, const TextureHeader* header, PassKind pass);

// Paints the colour key into every 24-bit colour pixel whose mask pixel has
// 255 in its blue and red bytes, by the tests' model of the format. Fill
// bytes and the mask are left alone; outputs of 4 and 8 bits a pixel hold
// raw indices and are left unchanged.
void ApplyColourKey(uint8_t* colour, const uint8_t* mask, const TextureHeader* header);
