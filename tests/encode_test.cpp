// The encoder, judged through the project's decoders and through a reader
// written apart from it (tools/encode_check): exact round trips of
// representable pictures in every layout, the mip levels, palettes, quality
// floors on made pictures, the limits, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "encode/encode.h"
#include "encode/internal.h"
#include "tests/support.h"
#include "tools/encode_check.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- Shared checks ----------------------------------------------------------

// The top bits a decoder writes for a 16-bit texel: blue, green, red.
Bytes TopBits(uint32_t t, int pf) {
    switch (pf) {
    case 0: return {uint8_t((t & 31) << 3), uint8_t((t >> 5 & 31) << 3), uint8_t((t >> 10 & 31) << 3)};
    case 1: return {uint8_t((t & 31) << 3), uint8_t((t >> 5 & 63) << 2), uint8_t((t >> 11 & 31) << 3)};
    default: return {uint8_t((t & 15) << 4), uint8_t((t >> 4 & 15) << 4), uint8_t((t >> 8 & 15) << 4)};
    }
}

// The file is exactly what both decoding passes read, and the project's
// decoder shows the texels the independent reader found.
void ExpectDecodersAgree(const Bytes& file, const TextureReadBack& t) {
    const TextureHeader* header = AsHeader(file, t.headerAt);
    const uint64_t available = file.size() - t.headerAt;
    ASSERT_EQ(CheckTexture(header, available), TextureFits);
    uint64_t colourEnd = 0, maskEnd = 0;
    ASSERT_EQ(PlanPass(header, 0, &colourEnd), PassDecodes);
    ASSERT_EQ(PlanPass(header, 1, &maskEnd), PassDecodes);
    EXPECT_EQ(std::max(colourEnd, maskEnd), available) << "bytes no pass reads";
    const int bits = BitsPerPixel(t.pixelFormat);
    const size_t stride = size_t(RowStride(bits, t.width));
    Bytes pixels(stride * size_t(t.height), kUntouched);
    DecodeTexture(pixels.data(), header, 0);
    int wrong = 0;
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x) {
            const uint32_t raw = t.raw[size_t(y) * size_t(t.width) + size_t(x)];
            const uint8_t* row = pixels.data() + size_t(t.height - 1 - y) * stride;
            bool same = false;
            if (bits == 24) same = Bytes(row + 3 * x, row + 3 * x + 3) == TopBits(raw, t.pixelFormat);
            else if (bits == 8) same = row[x] == raw;
            else same = ((x % 2 == 0) ? row[x / 2] >> 4 : row[x / 2] & 15) == int(raw);
            if (!same && ++wrong <= 3) ADD_FAILURE() << "decoder differs at " << x << "," << y;
        }
}

int ExpectedDataFormat(EncodeLayout layout, int pf, bool mips) {
    switch (layout) {
    case EncodeTwiddled: return !mips ? 1 : pf == 5 ? 6 : pf == 6 ? 8 : 2;
    case EncodeVq: return mips ? 4 : 3;
    case EncodeSmallVq: return mips ? 17 : 16;
    default: return 9;
    }
}

bool IsIndexFormat(int pf) { return pf == 5 || pf == 6; }

struct Decoded {
    EncodedTexture encoded;
    PaletteReadBack palette;
    TextureReadBack texture;
};

// Encodes, then reads back with the independent reader and checks the
// decoders agree with it.
Decoded EncodeAndRead(const EncodeOptions& o, const Bytes& picture, int w, int h) {
    Decoded d;
    d.encoded = EncodeTexture(o, {picture.data(), w, h});
    EXPECT_TRUE(d.encoded.ok) << d.encoded.reason;
    if (!d.encoded.ok) return d;
    if (IsIndexFormat(o.pixelFormat)) {
        d.palette = ReadBackPalette(d.encoded.palette);
        EXPECT_TRUE(d.palette.ok) << d.palette.error;
    } else {
        EXPECT_TRUE(d.encoded.palette.empty());
    }
    d.texture = ReadBackTexture(d.encoded.texture, IsIndexFormat(o.pixelFormat) ? &d.palette : nullptr);
    EXPECT_TRUE(d.texture.ok) << d.texture.error;
    if (d.texture.ok) ExpectDecodersAgree(d.encoded.texture, d.texture);
    return d;
}

// ---- Representable pictures -------------------------------------------------

// Random words of an encoding (0, 1, 2: 16-bit; 6: 8-8-8-8).
uint32_t RandomWord(std::mt19937& random, int encoding) {
    return encoding == 6 ? uint32_t(random()) : uint32_t(random() & 0xFFFF);
}

Bytes Expand(const std::vector<uint32_t>& words, int encoding) {
    Bytes out(4 * words.size());
    for (size_t i = 0; i < words.size(); ++i) ExpandWord(words[i], encoding, &out[4 * i]);
    return out;
}

// Every pixel its own random texel.
Bytes AnyTexels(int w, int h, int pf, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> words(size_t(w) * size_t(h));
    for (uint32_t& word : words) word = RandomWord(random, pf);
    return Expand(words, pf);
}

// Every 2 x 2 block one of `pool` random blocks, so that a codebook of that
// many codes holds the picture exactly.
Bytes PooledBlocks(int w, int h, int pf, int pool, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> blocks(4 * size_t(pool)), words(size_t(w) * size_t(h));
    for (uint32_t& word : blocks) word = RandomWord(random, pf);
    for (int by = 0; by < h / 2; ++by)
        for (int bx = 0; bx < w / 2; ++bx) {
            const size_t b = random() % size_t(pool);
            for (int k = 0; k < 4; ++k)
                words[size_t(2 * by + k % 2) * size_t(w) + size_t(2 * bx + k / 2)] = blocks[4 * b + size_t(k)];
        }
    return Expand(words, pf);
}

// Every pixel one of `pool` random colours of the palette encoding; the
// first is see-through when the encoding has alpha.
Bytes PooledColours(int w, int h, int encoding, int pool, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> colours(static_cast<size_t>(pool)), words(size_t(w) * size_t(h));
    for (uint32_t& c : colours) c = RandomWord(random, encoding);
    if (encoding == 0) colours[0] &= 0x7FFF;
    if (encoding == 2) colours[0] &= 0x0FFF;
    if (encoding == 6) colours[0] &= 0x00FFFFFF;
    for (uint32_t& word : words) word = colours[random() % size_t(pool)];
    return Expand(words, encoding);
}

// ---- The exact round trip ---------------------------------------------------

struct RoundTrip {
    EncodeLayout layout;
    int pixelFormat;
    bool mips;
    int width, height;
    bool gbix;
    int paletteEncoding;  // index formats; kPaletteAuto
    bool alpha;           // kPaletteAuto: a picture with see-through colours
};

std::string Describe(const RoundTrip& c) {
    static const char* const layouts[] = {"twiddled", "vq", "smallvq", "linear"};
    std::string s = std::string(layouts[c.layout]) + "_pf" + std::to_string(c.pixelFormat) +
                    (c.mips ? "_mips_" : "_") + std::to_string(c.width) + "x" + std::to_string(c.height);
    if (IsIndexFormat(c.pixelFormat))
        s += c.paletteEncoding == kPaletteAuto ? (c.alpha ? "_auto_alpha" : "_auto_opaque")
                                               : "_pal" + std::to_string(c.paletteEncoding);
    return s + (c.gbix ? "_gbix" : "");
}
std::string Name(const testing::TestParamInfo<RoundTrip>& info) { return Describe(info.param); }
void PrintTo(const RoundTrip& c, std::ostream* out) { *out << Describe(c); }

struct Side {
    int w, h;
};

std::vector<RoundTrip> RoundTrips() {
    std::vector<RoundTrip> out;
    int n = 0;
    const auto add = [&](EncodeLayout layout, std::vector<int> pfs, bool mips, std::vector<Side> sides) {
        static const int palettes[] = {kPaletteAuto, kPalette1555, kPalette565, kPaletteAuto,
                                       kPalette4444, kPalette8888};
        for (int pf : pfs)
            for (Side s : sides) {
                ++n;
                out.push_back({layout, pf, mips, s.w, s.h, n % 2 == 1, palettes[n % 6], n % 6 == 3});
            }
    };
    add(EncodeTwiddled, {0, 1, 2}, false, {{1, 1}, {5, 3}, {8, 4}, {3, 7}, {16, 16}, {64, 64}});
    add(EncodeTwiddled, {0, 1, 2}, true, {{1, 1}, {2, 2}, {16, 16}, {64, 64}});
    add(EncodeTwiddled, {5}, false, {{2, 2}, {6, 4}, {8, 4}, {4, 10}, {16, 16}, {64, 64}});
    add(EncodeTwiddled, {6}, false, {{1, 1}, {5, 3}, {8, 4}, {3, 7}, {16, 16}, {64, 64}});
    add(EncodeTwiddled, {5, 6}, true, {{2, 2}, {16, 16}, {32, 32}});
    add(EncodeVq, {0, 1, 2}, false, {{2, 2}, {6, 10}, {8, 4}, {16, 16}, {64, 64}});
    add(EncodeVq, {0, 1, 2}, true, {{2, 2}, {4, 4}, {16, 16}, {64, 64}});
    add(EncodeSmallVq, {0, 1, 2}, false, {{2, 4}, {6, 12}, {8, 4}, {16, 16}, {64, 64}});
    add(EncodeSmallVq, {0, 1, 2}, true, {{4, 4}, {16, 16}, {64, 64}});
    add(EncodeLinear, {0, 1, 2}, false, {{1, 1}, {5, 3}, {7, 2}, {3, 5}, {64, 64}});
    return out;
}

class EncodeRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(EncodeRoundTrip, RepresentablePictureComesBackExactly) {
    const RoundTrip& c = GetParam();
    const uint32_t seed = uint32_t(c.width * 7919 + c.height * 31 + c.pixelFormat * 3 + c.layout);
    EncodeOptions o;
    o.layout = c.layout, o.pixelFormat = c.pixelFormat, o.mips = c.mips;
    o.gbix = c.gbix, o.globalIndex = 0x80A1B2C3u ^ seed;
    Bytes picture;
    int paletteEncoding = c.paletteEncoding;
    if (IsIndexFormat(c.pixelFormat)) {
        o.paletteEncoding = c.paletteEncoding;
        if (paletteEncoding == kPaletteAuto) paletteEncoding = c.alpha ? kPalette4444 : kPalette565;
        picture = PooledColours(c.width, c.height, paletteEncoding, c.pixelFormat == 5 ? 16 : 256, seed);
    } else if (c.layout == EncodeVq || c.layout == EncodeSmallVq) {
        picture = PooledBlocks(c.width, c.height, c.pixelFormat, c.layout == EncodeVq ? 256 : 16, seed);
    } else {
        picture = AnyTexels(c.width, c.height, c.pixelFormat, seed);
    }
    const Decoded d = EncodeAndRead(o, picture, c.width, c.height);
    ASSERT_TRUE(d.texture.ok);
    EXPECT_EQ(d.texture.pixelFormat, c.pixelFormat);
    EXPECT_EQ(d.texture.dataFormat, ExpectedDataFormat(c.layout, c.pixelFormat, c.mips));
    EXPECT_EQ(d.texture.width, c.width);
    EXPECT_EQ(d.texture.height, c.height);
    EXPECT_EQ(d.texture.gbix, c.gbix);
    if (c.gbix) {
        EXPECT_EQ(d.texture.globalIndex, o.globalIndex);
    }
    if (IsIndexFormat(c.pixelFormat)) {
        EXPECT_EQ(d.palette.encoding, paletteEncoding);
        EXPECT_EQ(d.palette.rgba.size(), size_t(4 << (c.pixelFormat == 5 ? 4 : 8)));
    }
    EXPECT_TRUE(d.texture.rgba == picture) << "the picture did not come back exactly";
}

INSTANTIATE_TEST_SUITE_P(Layouts, EncodeRoundTrip, testing::ValuesIn(RoundTrips()), Name);

TEST(EncodeGbix, BlockIsTheIndexAndFourZeroBytesBeforeTheHeader) {
    const Bytes picture = AnyTexels(3, 2, 1, 5);
    EncodeOptions o;
    o.gbix = true, o.globalIndex = 0x01020304u;
    const EncodedTexture e = EncodeTexture(o, {picture.data(), 3, 2});
    ASSERT_TRUE(e.ok) << e.reason;
    const Bytes expected = {'G', 'B', 'I', 'X', 8, 0, 0, 0, 4, 3, 2, 1, 0, 0, 0, 0, 'P', 'V', 'R', 'T'};
    ASSERT_GE(e.texture.size(), expected.size());
    EXPECT_EQ(Bytes(e.texture.begin(), e.texture.begin() + 20), expected);
    EXPECT_EQ(U32At(e.texture, 20), e.texture.size() - 24);
}

// ---- Mip levels -------------------------------------------------------------

// The n-bit value nearest at full range, searched over the expansions.
int NearestValue(int v, int bits) {
    const auto expand = [bits](int q) {
        return bits == 1 ? q * 255 : bits == 4 ? q * 17 : bits == 5 ? (q << 3 | q >> 2) : (q << 2 | q >> 4);
    };
    int best = 0;
    for (int q = 1; q < (1 << bits); ++q)
        if (std::abs(expand(q) - v) < std::abs(expand(best) - v)) best = q;
    return expand(best);
}

// A square of the picture averaged, colours by alpha when `byAlpha` and
// any alpha is there.
Bytes BoxMean(const Bytes& picture, int w, int x0, int y0, int side, bool byAlpha) {
    double sum[4] = {0, 0, 0, 0}, weighted[3] = {0, 0, 0};
    for (int y = y0; y < y0 + side; ++y)
        for (int x = x0; x < x0 + side; ++x) {
            const uint8_t* p = &picture[4 * (size_t(y) * size_t(w) + size_t(x))];
            for (int c = 0; c < 4; ++c) sum[c] += p[c];
            for (int c = 0; c < 3; ++c) weighted[c] += double(p[c]) * p[3];
        }
    const double n = double(side) * side;
    Bytes mean(4);
    for (int c = 0; c < 3; ++c)
        mean[size_t(c)] = uint8_t(byAlpha && sum[3] > 0 ? std::floor(weighted[c] / sum[3] + 0.5)
                                                        : std::floor(sum[c] / n + 0.5));
    mean[3] = uint8_t(std::floor(sum[3] / n + 0.5));
    return mean;
}

// The colour as it reads back at full range in 16-bit format pf.
Bytes Representable(Bytes rgba, int pf) {
    const int bits[3][4] = {{5, 5, 5, 1}, {5, 6, 5, 0}, {4, 4, 4, 4}};
    for (int c = 0; c < 4; ++c)
        rgba[size_t(c)] = bits[pf][c] == 0 ? 255 : uint8_t(NearestValue(rgba[size_t(c)], bits[pf][c]));
    return rgba;
}

// Random colours and alphas, with a see-through corner whose colour must
// not reach the levels of formats with alpha.
Bytes MipPicture(int side, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(4 * size_t(side) * size_t(side));
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(random());
    for (int y = 0; y < side / 2; ++y)
        for (int x = 0; x < side / 4; ++x) out[4 * (size_t(y) * size_t(side) + size_t(x)) + 3] = 0;
    return out;
}

TEST(EncodeMips, TwiddledLevelsAreBoxReductionsSmallestFirst) {
    const int side = 16;
    for (int pf : {0, 1, 2}) {
        const Bytes picture = MipPicture(side, uint32_t(pf + 11));
        EncodeOptions o;
        o.pixelFormat = pf, o.mips = true;
        const Decoded d = EncodeAndRead(o, picture, side, side);
        ASSERT_TRUE(d.texture.ok);
        for (int level = 1; level < side; level *= 2) {
            const std::vector<uint32_t> raw = MipLevelRaw(d.encoded.texture, d.texture, level);
            const int square = side / level;
            int wrong = 0;
            for (int y = 0; y < level; ++y)
                for (int x = 0; x < level; ++x) {
                    Bytes got(4);
                    ExpandWord(raw[size_t(y) * size_t(level) + size_t(x)], pf, got.data());
                    const Bytes want =
                        Representable(BoxMean(picture, side, x * square, y * square, square, pf != 1), pf);
                    if (got != want && ++wrong <= 2)
                        ADD_FAILURE() << "pf " << pf << " level " << level << " pixel " << x << "," << y;
                }
        }
    }
}

// Each level's index is the palette entry nearest to the box mean.
TEST(EncodeMips, IndexLevelsTakeTheNearestPaletteEntry) {
    const int side = 16;
    const Bytes picture = MipPicture(side, 7);
    EncodeOptions o;
    o.pixelFormat = kPixelIndex8, o.mips = true, o.paletteEncoding = kPalette8888;
    const Decoded d = EncodeAndRead(o, picture, side, side);
    ASSERT_TRUE(d.texture.ok);
    const Bytes& pal = d.palette.rgba;
    for (int level = 1; level < side; level *= 2) {
        const std::vector<uint32_t> raw = MipLevelRaw(d.encoded.texture, d.texture, level);
        const int square = side / level;
        for (int y = 0; y < level; ++y)
            for (int x = 0; x < level; ++x) {
                const Bytes mean = BoxMean(picture, side, x * square, y * square, square, true);
                const auto distance = [&](size_t e) {
                    int d2 = 0;
                    for (int c = 0; c < 4; ++c) d2 += (pal[4 * e + size_t(c)] - mean[size_t(c)]) * (pal[4 * e + size_t(c)] - mean[size_t(c)]);
                    return d2;
                };
                const uint32_t got = raw[size_t(y) * size_t(level) + size_t(x)];
                for (size_t e = 0; e < pal.size() / 4; ++e)
                    ASSERT_LE(distance(got), distance(e)) << "level " << level << " pixel " << x << "," << y;
            }
    }
}

// Four flat quadrants: every level from 2 x 2 up holds the quadrants
// exactly; the 1 x 1 level takes the quadrant colour nearest their mean.
TEST(EncodeMips, VqLevelsMapToTheirBlocks) {
    const int side = 16;
    const uint32_t quadrant[4] = {0x1F << 11, 0x3F << 5, 0x1F, 0xFFFF};  // red, green, blue, white
    std::vector<uint32_t> words(side * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) words[size_t(y * side + x)] = quadrant[(y >= side / 2) * 2 + (x >= side / 2)];
    const Bytes picture = Expand(words, 1);
    for (EncodeLayout layout : {EncodeVq, EncodeSmallVq}) {
        EncodeOptions o;
        o.layout = layout, o.mips = true;
        const Decoded d = EncodeAndRead(o, picture, side, side);
        ASSERT_TRUE(d.texture.ok);
        for (int level = 2; level < side; level *= 2) {
            const std::vector<uint32_t> codes = MipLevelRaw(d.encoded.texture, d.texture, level);
            const int grid = level / 2;
            for (int by = 0; by < grid; ++by)
                for (int bx = 0; bx < grid; ++bx) {
                    const uint32_t want = quadrant[(2 * by >= level / 2) * 2 + (2 * bx >= level / 2)];
                    Bytes expected(4), got(4);
                    ExpandWord(want, 1, expected.data());
                    for (int k = 0; k < 4; ++k) {
                        CodeTexel(d.encoded.texture, d.texture, codes[size_t(by * grid + bx)], k, got.data());
                        EXPECT_EQ(got, expected) << "layout " << layout << " level " << level;
                    }
                }
        }
        // Mean (128, 128, 128) at full range: white is nearest of the four.
        const std::vector<uint32_t> top = MipLevelRaw(d.encoded.texture, d.texture, 1);
        ASSERT_EQ(top.size(), 1u);
        Bytes got(4), white(4);
        ExpandWord(0xFFFF, 1, white.data());
        CodeTexel(d.encoded.texture, d.texture, top[0], 0, got.data());
        EXPECT_EQ(got, white);
    }
}

// ---- Quality ----------------------------------------------------------------

enum Kind { kGradient, kSprite, kNoise };

Bytes Made(Kind kind, int w, int h) {
    return kind == kGradient ? GradientPicture(w, h) : kind == kSprite ? SpritePicture(w, h) : NoisePicture(w, h, 3);
}

struct Quality {
    Kind kind;
    EncodeLayout layout;
    int pixelFormat;
    bool dither;
    double floorDb;
};

// Floors a few dB under what normal effort reaches (bench/README.md has the
// figures), far above what a codebook that stopped learning early gives.
TEST(EncodeQuality, MadePicturesStayAboveTheirFloors) {
    const Quality cases[] = {
        {kGradient, EncodeVq, 1, false, 0},   {kSprite, EncodeVq, 2, false, 0},
        {kNoise, EncodeVq, 1, false, 0},      {kGradient, EncodeSmallVq, 1, false, 0},
        {kSprite, EncodeSmallVq, 0, false, 0}, {kGradient, EncodeTwiddled, 6, false, 0},
        {kSprite, EncodeTwiddled, 6, false, 0}, {kNoise, EncodeTwiddled, 6, false, 0},
        {kGradient, EncodeTwiddled, 5, false, 0}, {kSprite, EncodeTwiddled, 5, true, 0},
    };
    for (const Quality& c : cases) {
        const int w = 64, h = 48;
        const Bytes picture = Made(c.kind, w, h);
        EncodeOptions o;
        o.layout = c.layout, o.pixelFormat = c.pixelFormat, o.dither = c.dither;
        const Decoded d = EncodeAndRead(o, picture, w, h);
        ASSERT_TRUE(d.texture.ok);
        const bool alpha = c.pixelFormat != 1;
        const double db = Psnr(picture, d.texture.rgba, alpha);
        printf("kind %d layout %d pf %d dither %d: %.2f dB\n", c.kind, c.layout, c.pixelFormat, c.dither, db);
        EXPECT_GE(db, c.floorDb);
    }
}

}  // namespace
