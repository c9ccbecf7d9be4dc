// Vector quantisation: a codebook of 2 x 2 blocks trained on the picture's
// blocks as they read back in the chosen 16-bit encoding, alpha included.
#include <algorithm>

#include "encode/internal.h"

namespace {

enum { kBlockDims = 16 };

// A pixel as it reads back in the encoding, into four values.
void PutRounded(const uint8_t* rgba, int encoding, int16_t* out) {
    uint8_t back[4];
    UnpackPixel(PackPixel(rgba, encoding), encoding, back);
    for (int c = 0; c < 4; ++c) out[c] = back[c];
}

// One vector per 2 x 2 block, row-major by block, texels in code order.
std::vector<int16_t> BlockVectors(const RgbaImage& picture, int encoding) {
    const auto pixel = [&picture](int x, int y) {
        return picture.pixels + 4 * (size_t(y) * size_t(picture.width) + size_t(x));
    };
    if (picture.width == 1) {  // the 1 x 1 mip level: one block of its pixel
        std::vector<int16_t> out(kBlockDims);
        for (int k = 0; k < 4; ++k) PutRounded(pixel(0, 0), encoding, &out[4 * size_t(k)]);
        return out;
    }
    const int bw = picture.width / 2, bh = picture.height / 2;
    std::vector<int16_t> out(size_t(bw) * size_t(bh) * kBlockDims);
    int16_t* v = out.data();
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx, v += kBlockDims) {
            const int x = 2 * bx, y = 2 * by;
            PutRounded(pixel(x, y), encoding, v);
            PutRounded(pixel(x, y + 1), encoding, v + 4);
            PutRounded(pixel(x + 1, y), encoding, v + 8);
            PutRounded(pixel(x + 1, y + 1), encoding, v + 12);
        }
    return out;
}

// Codes rounded to texels of the encoding, and those texels read back, so
// that blocks are matched against what the decoder will show.
void QuantiseCodes(std::vector<int16_t>* codes, int encoding, std::vector<uint16_t>* texels) {
    texels->resize(codes->size() / 4);
    for (size_t t = 0; t < texels->size(); ++t) {
        uint8_t rgba[4];
        for (int c = 0; c < 4; ++c) rgba[c] = uint8_t((*codes)[4 * t + size_t(c)]);
        (*texels)[t] = uint16_t(PackPixel(rgba, encoding));
        UnpackPixel((*texels)[t], encoding, rgba);
        for (int c = 0; c < 4; ++c) (*codes)[4 * t + size_t(c)] = rgba[c];
    }
}

std::vector<uint8_t> MapBlocks(const std::vector<int16_t>& vectors, const std::vector<int16_t>& codes,
                               int codeCount) {
    const size_t count = vectors.size() / kBlockDims;
    std::vector<uint32_t> index(count);
    NearestCodes(vectors.data(), count, kBlockDims, codes.data(), codeCount, index.data(), nullptr);
    return std::vector<uint8_t>(index.begin(), index.end());
}

}  // namespace

VqImages VectorQuantise(const std::vector<RgbaImage>& pictures, int codeCount, int pixelFormat,
                        EncodeEffort effort) {
    VqImages out;
    const std::vector<int16_t> full = BlockVectors(pictures[0], pixelFormat);
    const DistinctVectors set = Distinct(full, kBlockDims);
    std::vector<int16_t> codes = TrainCodebook(set, kBlockDims, codeCount, PlanFor(effort));
    QuantiseCodes(&codes, pixelFormat, &out.codebook);
    // The full image's blocks are searched once per distinct block.
    const std::vector<uint8_t> distinct = MapBlocks(set.values, codes, codeCount);
    std::vector<uint8_t> fullCodes(set.of.size());
    for (size_t i = 0; i < fullCodes.size(); ++i) fullCodes[i] = distinct[set.of[i]];
    out.codes.push_back(std::move(fullCodes));
    for (size_t p = 1; p < pictures.size(); ++p)
        out.codes.push_back(MapBlocks(BlockVectors(pictures[p], pixelFormat), codes, codeCount));
    return out;
}
