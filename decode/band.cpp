// Bands of rows: the image decoded a few rows at a time, into a buffer that
// stays in the cache and is written out before the next band.
//
// Every layout finds a row's texels from the row's number alone, and in the
// twiddled ones a band of B rows (B a power of two) starting at a multiple
// of B has row bits that never meet the band's own: row y0 + y lies at
// T[y0] | T[y] = T[y0] + T[y]. So a band is the whole-image decoder run on
// an image B rows high whose data starts that much later.
#include "decode/decode.h"

namespace {

bool PowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

// Bytes from the image's data to the first texel of row `first` (of the
// grid of blocks, for the vector-quantised layouts).
uint64_t RowOffset(const TexturePlan& plan, int first) {
    const uint64_t spread = TwiddleSpread(uint32_t(first));
    switch (plan.layout.decoder) {
    case DecoderTwiddled:
        if (plan.texels == TexelsIndex4) return spread >> 1;
        return plan.texels == TexelsIndex8 ? spread : 2 * spread;
    case DecoderVq: return TwiddleSpread(uint32_t(first / 2));
    case DecoderSmallVq: return TwiddleSpread(uint32_t(first / 2)) >> 1;
    case DecoderLinear: return 2 * uint64_t(first) * uint64_t(plan.width);
    case DecoderTwiddledRectangle:  // always one band (BitmapBandRows)
    case DecoderNone: break;
    }
    return 0;
}

}  // namespace

int BitmapBandRows(const TexturePlan& plan, uint64_t bandBytes) {
    // The rectangular layout's square blocks lie side by side in a wide
    // image, so no band of rows is one run of its data: it is one band.
    if (plan.layout.decoder == DecoderTwiddledRectangle) {
        int rows = kMinBandRows;
        while (rows < plan.height) rows *= 2;
        return rows;
    }
    int rows = kMinBandRows;
    while (rows < kMaxBandRows && plan.rowStride * uint64_t(2 * rows) <= bandBytes) rows *= 2;
    return rows;
}

int BitmapBandCount(const TexturePlan& plan, int bandRows) {
    return bandRows > 0 ? (plan.height + bandRows - 1) / bandRows : 0;
}

void DecodeImageBand(const TexturePlan& plan, const TextureHeader* header, uint8_t* pixels,
                     bool keyed, int bandRows, int band) {
    if (!PowerOfTwo(bandRows) || bandRows < kMinBandRows || band < 0 ||
        band >= BitmapBandCount(plan, bandRows))
        return;
    const int first = band * bandRows;
    TexturePlan part = plan;
    part.height = plan.height - first < bandRows ? plan.height - first : bandRows;
    part.imageBytes = plan.rowStride * uint64_t(part.height);
    part.layout.dataOffset += RowOffset(plan, first);
    DecodeImage(part, header, pixels, keyed);
}
