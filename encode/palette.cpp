// Index formats: a palette trained on the picture's colours as they read
// back in the palette's encoding, the mapping of pixels onto it (optionally
// with Floyd-Steinberg error diffusion), and the "PVPL" block.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "decode/endian.h"
#include "encode/internal.h"

namespace {

// Red, green, blue and alpha of one pixel make one vector: a size the vectorised search takes,
// whose 8 bytes fill exactly one chunk in HashVector.
enum { kColourDims = 4 };

// Every pixel as it reads back in the encoding.
std::vector<int16_t> ColourVectors(const PictureView& picture, int encoding) {
    const size_t count = size_t(picture.width) * size_t(picture.height);
    std::vector<int16_t> out(count * kColourDims);
    for (size_t i = 0; i < count; ++i) {
        uint8_t back[4];
        // The round trip makes pixels that differ only in lost bits equal, so Distinct merges
        // them: with 5 bits of red, 99 and 100 both pack to 12 and read back as 99.
        UnpackPixel(PackPixel(picture.pixels + 4 * i, encoding), encoding, back);
        for (int c = 0; c < 4; ++c) out[4 * i + size_t(c)] = back[c];
    }
    return out;
}

// Searches each distinct colour once and spreads the result over the pixels through `of`, so the
// cost of the search follows the number of colours rather than the picture's size.
std::vector<uint8_t> MapColours(const PictureView& picture, const std::vector<int16_t>& palette,
                                int codes, int encoding) {
    const DistinctVectors set = Distinct(ColourVectors(picture, encoding), kColourDims);
    std::vector<uint32_t> index(set.weights.size());
    NearestCodes(set.values.data(), index.size(), kColourDims, palette.data(), codes, index.data(),
                 nullptr);
    std::vector<uint8_t> out(set.of.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(index[set.of[i]]);
    return out;
}

// Floyd-Steinberg, left to right: each pixel takes the entry nearest to
// its colour plus the error carried to it, and hands its own error on
// (7/16 right, 3/16 below left, 5/16 below, 1/16 below right). Alpha is
// diffused too where the encoding stores it.
std::vector<uint8_t> DitherColours(const PictureView& picture, const std::vector<int16_t>& palette,
                                   int codes, int encoding) {
    const int w = picture.width, h = picture.height;
    const bool alpha = StoresAlpha(encoding);
    // One spare pixel at either end: pixel x lives in slot x + 1, so the shares that fall off the
    // left and right edges land in slots 0 and w + 1, which are never read, and the loop needs no
    // edge tests.
    std::vector<float> carry(size_t(w + 2) * 4, 0.0f), next(size_t(w + 2) * 4, 0.0f);
    std::vector<uint8_t> out(size_t(w) * size_t(h));
    const SearchCodes search = PrepareCodes(palette.data(), codes, kColourDims);
    for (int y = 0; y < h; ++y) {
        // After the swap below, `next` holds the row just finished; its old errors must go before
        // new ones are added.
        std::fill(next.begin(), next.end(), 0.0f);
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = picture.pixels + 4 * (size_t(y) * size_t(w) + size_t(x));
            float want[4];
            int16_t v[4];
            for (int c = 0; c < 4; ++c) {
                // Without stored alpha the target is 255, which is also how the entries read back,
                // so alpha neither sways the search nor leaves an error.
                const float original = (c == 3 && !alpha) ? 255.0f : float(p[c]);
                // Clamping keeps the vector within the search's range of 0 to 255. The error is
                // taken from the clamped value, so the excess is dropped instead of piling up
                // across flat areas.
                want[c] = std::min(255.0f, std::max(0.0f, original + carry[size_t(x + 1) * 4 + size_t(c)]));
                v[c] = int16_t(std::lround(want[c]));
            }
            uint32_t index = 0;
            Nearest(search, v, 1, &index, nullptr);
            out[size_t(y) * size_t(w) + size_t(x)] = uint8_t(index);
            for (int c = 0; c < 4; ++c) {
                // The four shares add up to the whole error: wanting 100 and getting 84 leaves 16,
                // handed on as 7, 3, 5 and 1.
                const float error = want[c] - float(palette[4 * size_t(index) + size_t(c)]);
                carry[size_t(x + 2) * 4 + size_t(c)] += error * (7.0f / 16);
                next[size_t(x) * 4 + size_t(c)] += error * (3.0f / 16);
                next[size_t(x + 1) * 4 + size_t(c)] += error * (5.0f / 16);
                next[size_t(x + 2) * 4 + size_t(c)] += error * (1.0f / 16);
            }
        }
        std::swap(carry, next);
    }
    return out;
}

// The caller's entries, as they are: the pixels go to the nearest of them.
IndexedImages IndexToGiven(const std::vector<PictureView>& pictures, int codes,
                           const EncodeOptions& options) {
    IndexedImages out;
    out.encoding = kPalette8888;
    // Searching only the entries given keeps every index within the caller's palette, even when it
    // has fewer than `codes`.
    const int used = std::min(codes, options.givenPaletteEntries);
    std::vector<int16_t> palette(size_t(used) * kColourDims);
    for (size_t v = 0; v < palette.size(); ++v) palette[v] = options.givenPalette[v];
    for (const PictureView& picture : pictures)
        out.indices.push_back(options.dither ? DitherColours(picture, palette, used, kPalette8888)
                                             : MapColours(picture, palette, used, kPalette8888));
    return out;
}

}  // namespace

// Without a given palette, `pictures` must not be empty: the first alone trains the palette, and
// the rest are only mapped onto it.
IndexedImages IndexPictures(const std::vector<PictureView>& pictures, int codes, int encoding,
                            const EncodeOptions& options) {
    if (options.givenPalette != nullptr) return IndexToGiven(pictures, codes, options);
    IndexedImages out;
    out.encoding = encoding;
    const DistinctVectors set = Distinct(ColourVectors(pictures[0], encoding), kColourDims);
    std::vector<int16_t> palette = TrainCodebook(set, kColourDims, codes, PlanFor(options.effort));
    // Always full, since TrainCodebook pads with copies of code 0; ties go to the lowest index, so
    // the padding is not picked.
    out.entries.resize(size_t(codes));
    for (size_t e = 0; e < out.entries.size(); ++e) {
        uint8_t rgba[4];
        for (int c = 0; c < 4; ++c) rgba[c] = uint8_t(palette[4 * e + size_t(c)]);
        out.entries[e] = PackPixel(rgba, encoding);
        // Trained codes are rounded means that the encoding may not hold. Reading each entry back
        // makes the mapping and the dither error measure against the colour a decoder will show.
        UnpackPixel(out.entries[e], encoding, rgba);
        for (int c = 0; c < 4; ++c) palette[4 * e + size_t(c)] = rgba[c];
    }
    for (const PictureView& picture : pictures)
        out.indices.push_back(options.dither ? DitherColours(picture, palette, codes, encoding)
                                             : MapColours(picture, palette, codes, encoding));
    return out;
}

std::vector<uint8_t> PaletteBlock(int encoding, const std::vector<uint32_t>& entries) {
    const size_t entryBytes = encoding == kPalette8888 ? 4 : 2;
    std::vector<uint8_t> out(16 + entries.size() * entryBytes, 0);
    std::memcpy(out.data(), "PVPL", 4);
    // The length leaves out the tag and itself: 16 entries of 2 bytes make a block of 48 bytes and
    // a length of 40.
    WriteLe32(out.data() + 4, uint32_t(out.size() - 8));
    out[8] = uint8_t(encoding);
    WriteLe16(out.data() + 14, uint32_t(entries.size()));
    for (size_t e = 0; e < entries.size(); ++e) {
        uint8_t* at = out.data() + 16 + e * entryBytes;
        if (entryBytes == 4) WriteLe32(at, entries[e]);
        else WriteLe16(at, entries[e]);
    }
    return out;
}
