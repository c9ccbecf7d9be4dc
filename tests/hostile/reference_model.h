// An independent model of what converting a texture held in memory must
// give: the verdict (a reason for refusing it, or success) and, on success,
// the bitmap's pixel rows. Written straight from the format's rules and the
// project's choices for input outside the decoders' limits, pixel by pixel
// and without the decoders' tables, so that the tests compare two
// implementations rather than one with itself.
#pragma once

#include <cstdint>
#include <vector>

#include "convert/convert.h"

struct ModelResult {
    ConvertResult result = ConvertNotTexture;
    int bitsPerPixel = 0;
    int width = 0, height = 0;
    uint64_t imageBytes = 0;     // what the bitmap's rows take
    uint64_t bytesNeeded = 0;    // file bytes from the header on that both passes read
    std::vector<uint8_t> pixels; // filled by ModelConvert on success only
};

// The verdict and sizes alone, without decoding.
ModelResult ModelPlan(const uint8_t* file, uint64_t length);

// The verdict and, on ConvertOk, the pixel rows of the keyed or opaque
// conversion.
ModelResult ModelConvert(const uint8_t* file, uint64_t length, bool colourKey);

// Offset of the "PVRT" header by the GBIX rule; -1 when no header fits.
int64_t ModelHeaderOffset(const uint8_t* file, uint64_t length);
