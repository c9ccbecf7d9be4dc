// Vector quantisation: a codebook of 2 x 2 blocks trained on the picture's
// blocks as they read back in the chosen 16-bit encoding, alpha included.
#include <algorithm>

#include "encode/internal.h"

namespace {

// A block is 4 texels of 4 channels, or of 3 where the encoding keeps no
// alpha: every value would be 255, and the search is a quarter faster
// without them.
int ChannelsOf(int encoding) { return StoresAlpha(encoding) ? 4 : 3; }

// A pixel as it reads back in the encoding.
void PutRounded(const uint8_t* rgba, int encoding, int16_t* out) {
    uint8_t back[4];
    UnpackPixel(PackPixel(rgba, encoding), encoding, back);
    for (int c = 0; c < ChannelsOf(encoding); ++c) out[c] = back[c];
}

// One vector per 2 x 2 block, row-major by block, texels in code order.
std::vector<int16_t> BlockVectors(const PictureView& picture, int encoding) {
    const size_t channels = size_t(ChannelsOf(encoding)), dims = 4 * channels;
    const auto pixel = [&picture](int x, int y) {
        return picture.pixels + 4 * (size_t(y) * size_t(picture.width) + size_t(x));
    };
    if (picture.width == 1) {  // the 1 x 1 mip level: one block of its pixel
        std::vector<int16_t> out(dims);
        for (size_t k = 0; k < 4; ++k) PutRounded(pixel(0, 0), encoding, &out[k * channels]);
        return out;
    }
    const int bw = picture.width / 2, bh = picture.height / 2;
    std::vector<int16_t> out(size_t(bw) * size_t(bh) * dims);
    int16_t* v = out.data();
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx, v += dims) {
            const int x = 2 * bx, y = 2 * by;
            PutRounded(pixel(x, y), encoding, v);
            PutRounded(pixel(x, y + 1), encoding, v + channels);
            PutRounded(pixel(x + 1, y), encoding, v + 2 * channels);
            PutRounded(pixel(x + 1, y + 1), encoding, v + 3 * channels);
        }
    return out;
}

// Codes rounded to texels of the encoding, and those texels read back, so
// that blocks are matched against what the decoder will show.
void QuantiseCodes(std::vector<int16_t>* codes, int encoding, std::vector<uint16_t>* texels) {
    const size_t channels = size_t(ChannelsOf(encoding));
    texels->resize(codes->size() / channels);
    for (size_t t = 0; t < texels->size(); ++t) {
        uint8_t rgba[4] = {0, 0, 0, 255};
        int16_t* value = &(*codes)[channels * t];
        for (size_t c = 0; c < channels; ++c) rgba[c] = uint8_t(value[c]);
        (*texels)[t] = uint16_t(PackPixel(rgba, encoding));
        UnpackPixel((*texels)[t], encoding, rgba);
        for (size_t c = 0; c < channels; ++c) value[c] = rgba[c];
    }
}

std::vector<uint8_t> MapBlocks(const std::vector<int16_t>& vectors, const SearchCodes& codes) {
    const size_t count = vectors.size() / size_t(codes.dims);
    std::vector<uint32_t> index(count);
    Nearest(codes, vectors.data(), count, index.data(), nullptr);
    return std::vector<uint8_t>(index.begin(), index.end());
}

}  // namespace

VqImages VectorQuantise(const std::vector<PictureView>& pictures, int codeCount, int pixelFormat,
                        EncodeEffort effort) {
    VqImages out;
    const int dims = 4 * ChannelsOf(pixelFormat);
    const DistinctVectors set = Distinct(BlockVectors(pictures[0], pixelFormat), dims);
    std::vector<int16_t> trained = TrainCodebook(set, dims, codeCount, PlanFor(effort));
    QuantiseCodes(&trained, pixelFormat, &out.codebook);
    const SearchCodes codes = PrepareCodes(trained.data(), codeCount, dims);
    // The full image's blocks are searched once per distinct block.
    const std::vector<uint8_t> distinct = MapBlocks(set.values, codes);
    std::vector<uint8_t> fullCodes(set.of.size());
    for (size_t i = 0; i < fullCodes.size(); ++i) fullCodes[i] = distinct[set.of[i]];
    out.codes.push_back(std::move(fullCodes));
    for (size_t p = 1; p < pictures.size(); ++p)
        out.codes.push_back(MapBlocks(BlockVectors(pictures[p], pixelFormat), codes));
    return out;
}
