// Colour quantisation at full range, YUV 4:2:2 pairs and the mip reductions.
#include <cstdlib>

#include "encode/internal.h"

namespace {

// For every bit count, the nearest n-bit value of each 8-bit value, found
// by search over the expansions so that it is their exact inverse.
struct QuantiseTables {
    uint8_t nearest[9][256];
    QuantiseTables() {
        for (int bits = 0; bits <= 8; ++bits)
            for (int v = 0; v < 256; ++v) {
                int best = 0;
                for (int q = 1; q < (1 << bits); ++q)
                    if (std::abs(ExpandChannel(uint32_t(q), bits) - v) <
                        std::abs(ExpandChannel(uint32_t(best), bits) - v))
                        best = q;
                nearest[bits][v] = uint8_t(best);
            }
    }
};

const QuantiseTables& Tables() {
    static const QuantiseTables tables;
    return tables;
}

}  // namespace

ChannelBits BitsOf(int encoding) {
    switch (encoding) {
    case PixelArgb1555: return {5, 5, 5, 1};
    case PixelArgb4444: return {4, 4, 4, 4};
    case kPalette8888: return {8, 8, 8, 8};
    default: return {5, 6, 5, 0};
    }
}

bool StoresAlpha(int encoding) { return BitsOf(encoding).alpha != 0; }

int ExpandChannel(uint32_t q, int bits) {
    switch (bits) {
    case 0: return 255;
    case 1: return q ? 255 : 0;
    case 4: return int(q * 17);
    case 5: return int((q << 3) | (q >> 2));
    case 6: return int((q << 2) | (q >> 4));
    default: return int(q);
    }
}

uint32_t QuantiseChannel(int v, int bits) { return Tables().nearest[bits][v & 0xFF]; }

// Channels packed from the top bit down: alpha, red, green, blue, except
// 8-8-8-8, whose word is A << 24 | R << 16 | G << 8 | B all the same.
uint32_t PackPixel(const uint8_t* rgba, int encoding) {
    const ChannelBits b = BitsOf(encoding);
    uint32_t word = QuantiseChannel(rgba[3], b.alpha);
    word = (word << b.red) | QuantiseChannel(rgba[0], b.red);
    word = (word << b.green) | QuantiseChannel(rgba[1], b.green);
    return (word << b.blue) | QuantiseChannel(rgba[2], b.blue);
}

void UnpackPixel(uint32_t word, int encoding, uint8_t* rgba) {
    const ChannelBits b = BitsOf(encoding);
    const auto take = [&word](int bits) {
        const uint32_t v = word & ((1u << bits) - 1);
        word >>= bits;
        return uint8_t(ExpandChannel(v, bits));
    };
    rgba[2] = take(b.blue);
    rgba[1] = take(b.green);
    rgba[0] = take(b.red);
    rgba[3] = take(b.alpha);
}

bool HasAlpha(const PictureView& image) {
    const size_t pixels = size_t(image.width) * size_t(image.height);
    for (size_t i = 0; i < pixels; ++i)
        if (image.pixels[4 * i + 3] != 255) return true;
    return false;
}

namespace {

// One pixel of a reduction: the mean of the side x side square at (x0, y0).
void MeanOfSquare(const PictureView& image, int x0, int y0, int side, bool weightByAlpha,
                  uint8_t* out) {
    uint64_t sum[4] = {0, 0, 0, 0}, weighted[3] = {0, 0, 0};
    for (int y = y0; y < y0 + side; ++y) {
        const uint8_t* p = image.pixels + 4 * (size_t(y) * size_t(image.width) + size_t(x0));
        for (int x = 0; x < side; ++x, p += 4) {
            for (int c = 0; c < 4; ++c) sum[c] += p[c];
            for (int c = 0; c < 3; ++c) weighted[c] += uint64_t(p[c]) * p[3];
        }
    }
    const uint64_t count = uint64_t(side) * uint64_t(side);
    const bool byAlpha = weightByAlpha && sum[3] != 0;
    for (int c = 0; c < 3; ++c)
        out[c] = byAlpha ? uint8_t((weighted[c] + sum[3] / 2) / sum[3])
                         : uint8_t((sum[c] + count / 2) / count);
    out[3] = uint8_t((sum[3] + count / 2) / count);
}

}  // namespace

std::vector<Picture> MipLevels(const PictureView& image, bool weightByAlpha) {
    std::vector<Picture> levels;
    for (int side = 1; side < image.width; side *= 2) {
        Picture level;
        level.width = level.height = side;
        level.rgba.resize(4 * size_t(side) * size_t(side));
        const int square = image.width / side;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                MeanOfSquare(image, x * square, y * square, square, weightByAlpha,
                             &level.rgba[4 * (size_t(y) * size_t(side) + size_t(x))]);
        levels.push_back(std::move(level));
    }
    return levels;
}

// ---- YUV 4:2:2 ----------------------------------------------------------------
// The decoder's R = Y + 11/8 (V - 128), G = Y - 11/32 (U - 128) - 11/16 (V - 128),
// B = Y + 55/32 (U - 128) solved for Y, U and V: Y = (5R + 10G + 2B) / 17,
// U - 128 = 32 (3B - R - 2G) / 187, V - 128 = 16 (6R - 5G - B) / 187. Kept
// in integers so that rounding is exact; none of these fractions can land
// on a half, so rounding to nearest needs no tie rule.

namespace {

// n / d rounded to nearest, d > 0, for either sign of n.
int RoundedQuotient(int64_t n, int64_t d) {
    const int64_t twice = 2 * n + d, den = 2 * d;
    return int(twice >= 0 ? twice / den : -((-twice + den - 1) / den));
}

uint32_t Clamped(int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); }

uint32_t LumaOf(const uint8_t* p) { return Clamped(RoundedQuotient(5 * p[0] + 10 * p[1] + 2 * p[2], 17)); }

}  // namespace

void PackYuvPair(const uint8_t* first, const uint8_t* second, uint32_t* words) {
    const int64_t u = 32 * (3 * (first[2] + second[2]) - (first[0] + second[0]) - 2 * (first[1] + second[1]));
    const int64_t v = 16 * (6 * (first[0] + second[0]) - 5 * (first[1] + second[1]) - (first[2] + second[2]));
    // The pair's mean: twice the denominator.
    words[0] = LumaOf(first) << 8 | Clamped(128 + RoundedQuotient(u, 2 * 187));
    words[1] = LumaOf(second) << 8 | Clamped(128 + RoundedQuotient(v, 2 * 187));
}

std::vector<uint32_t> PackedTexels(const PictureView& image, int pixelFormat) {
    const size_t count = size_t(image.width) * size_t(image.height);
    std::vector<uint32_t> out(count);
    if (pixelFormat != PixelYuv422) {
        for (size_t i = 0; i < count; ++i) out[i] = PackPixel(image.pixels + 4 * i, pixelFormat);
        return out;
    }
    // Widths are even (CheckEncodable), so pairs never straddle rows.
    for (size_t i = 0; i + 1 < count; i += 2)
        PackYuvPair(image.pixels + 4 * i, image.pixels + 4 * i + 4, &out[i]);
    return out;
}
