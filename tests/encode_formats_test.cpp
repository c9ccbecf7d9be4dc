// The encoder's newer kinds of file, judged from the format's rules and the
// bytes it writes: YUV 4:2:2 texels against the inverse of the decoding
// formula, the square blocks of twiddled rectangles (DataFormat 13) at the
// offsets the block and twiddle rules give, hand-made mip levels, pictures
// mapped to a given palette, and the bytes --like takes from its model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "encode/encode.h"
#include "tests/model/pictures.h"
#include "tests/model/read_back.h"
#include "tests/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes RandomRgba(int w, int h, uint32_t seed, bool opaque = true) {
    std::mt19937 random(seed);
    Bytes out(4 * size_t(w) * size_t(h));
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(random());
    for (size_t i = 3; opaque && i < out.size(); i += 4) out[i] = 255;
    return out;
}

uint32_t Le16(const Bytes& b, size_t at) { return uint32_t(b.at(at) | b.at(at + 1) << 8); }

// Bit k of x at bit 2k + 1, of y at bit 2k: the twiddled order.
uint64_t Twiddle(uint32_t x, uint32_t y) {
    uint64_t n = 0;
    for (int k = 0; k < 16; ++k)
        n |= uint64_t((x >> k) & 1) << (2 * k + 1) | uint64_t((y >> k) & 1) << (2 * k);
    return n;
}

// ---- YUV 4:2:2 ------------------------------------------------------------------

// The decoder's three equations solved for Y, U and V in floating point:
// R = Y + 1.375 v, G = Y - 0.34375 u - 0.6875 v, B = Y + 1.71875 u (u = U - 128,
// v = V - 128).
struct Yuv {
    double y, u, v;
};
Yuv Solve(const uint8_t* p) {
    const double r = p[0], g = p[1], b = p[2];
    // From R and B: v = (R - Y) / 1.375, u = (B - Y) / 1.71875; into G.
    const double y =
        (g + 0.34375 * b / 1.71875 + 0.6875 * r / 1.375) / (1 + 0.34375 / 1.71875 + 0.6875 / 1.375);
    return {y, (b - y) / 1.71875, (r - y) / 1.375};
}

int RoundClamp(double v) { return std::min(255, std::max(0, int(std::floor(v + 0.5)))); }

// The two texels of the pair at (x, y), x even.
void ExpectedPair(const Bytes& rgba, int w, int x, int y, uint32_t* first, uint32_t* second) {
    const uint8_t* a = &rgba[4 * (size_t(y) * size_t(w) + size_t(x))];
    const Yuv p = Solve(a), q = Solve(a + 4);
    const int u = RoundClamp(128 + (p.u + q.u) / 2), v = RoundClamp(128 + (p.v + q.v) / 2);
    *first = uint32_t(RoundClamp(p.y) << 8 | u);
    *second = uint32_t(RoundClamp(q.y) << 8 | v);
}

// Greys, the extremes, and colours whose U or V clamps.
Bytes YuvPicture(int w, int h, uint32_t seed) {
    Bytes out = RandomRgba(w, h, seed);
    const uint8_t fixed[][3] = {{0, 0, 0},   {255, 255, 255}, {128, 128, 128}, {255, 0, 0},
                                {0, 0, 255}, {0, 255, 0},     {255, 0, 255},   {0, 255, 255}};
    for (size_t i = 0; i < 8 && 4 * i < out.size(); ++i)
        for (int c = 0; c < 3; ++c) out[4 * i + size_t(c)] = fixed[i][c];
    return out;
}

TEST(EncodeYuv, TexelsAreTheInverseOfTheDecodingWithEachPairsMeanChroma) {
    struct Case {
        EncodeLayout layout;
        int w, h;
        int dataFormat;
    };
    const Case cases[] = {
        {EncodeTwiddled, 8, 8, DataTwiddled},
        {EncodeTwiddled, 16, 4, DataTwiddledRectangle},
        {EncodeTwiddled, 2, 8, DataTwiddledRectangle},
        {EncodeLinear, 6, 3, DataLinear},
        {EncodeLinear, 2, 1, DataLinear},
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        const Bytes picture = YuvPicture(c.w, c.h, ++seed);
        EncodeOptions o;
        o.layout = c.layout, o.pixelFormat = PixelYuv422;
        const EncodedTexture e = EncodeTexture(o, {picture.data(), c.w, c.h});
        ASSERT_TRUE(e.ok) << e.reason;
        const TextureReadBack t = ReadBackTexture(e.texture, nullptr);
        ASSERT_TRUE(t.ok) << t.error;
        EXPECT_EQ(t.pixelFormat, 3);
        EXPECT_EQ(t.dataFormat, c.dataFormat);
        int wrong = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; x += 2) {
                uint32_t first = 0, second = 0;
                ExpectedPair(picture, c.w, x, y, &first, &second);
                const size_t i = size_t(y) * size_t(c.w) + size_t(x);
                const bool same = t.raw[i] == first && t.raw[i + 1] == second;
                if (!same && ++wrong <= 3)
                    ADD_FAILURE() << c.w << " x " << c.h << " pair at " << x << "," << y << ": " << std::hex
                                  << t.raw[i] << " " << t.raw[i + 1] << ", expected " << first << " "
                                  << second;
            }
    }
}

// ---- DataFormat 13 ---------------------------------------------------------------

// Each pixel's texel at 16 + 2 (b s^2 + twiddle(x mod s, y mod s)), s the
// shorter side and b the block: x / s left to right, y / s top to bottom.
TEST(EncodeRectangle, SquareBlocksFollowOneAnotherInTwiddledOrder) {
    const int sides[][2] = {{8, 2}, {32, 8}, {2, 16}, {4, 64}, {1024, 1}, {1, 8}};
    uint32_t seed = 40;
    for (const auto& side : sides) {
        const int w = side[0], h = side[1], s = std::min(w, h);
        const Bytes picture = RandomWordsPicture(w, h, PixelRgb565, ++seed);
        EncodeOptions o;
        o.pixelFormat = PixelRgb565;
        const EncodedTexture e = EncodeTexture(o, {picture.data(), w, h});
        ASSERT_TRUE(e.ok) << e.reason;
        ASSERT_EQ(e.texture.size(), 16 + 2 * size_t(w) * size_t(h));
        EXPECT_EQ(e.texture[9], DataTwiddledRectangle);
        Bytes linear;
        EncodeOptions l;
        l.layout = EncodeLinear, l.pixelFormat = PixelRgb565;
        const EncodedTexture rows = EncodeTexture(l, {picture.data(), w, h});
        ASSERT_TRUE(rows.ok) << rows.reason;
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint64_t block = uint64_t(w > h ? x / s : y / s);
                const size_t at = size_t(
                    16 + 2 * (block * uint64_t(s) * uint64_t(s) + Twiddle(uint32_t(x % s), uint32_t(y % s))));
                const size_t row = 16 + 2 * (size_t(y) * size_t(w) + size_t(x));
                if (Le16(e.texture, at) != Le16(rows.texture, row) && ++wrong <= 3)
                    ADD_FAILURE() << w << " x " << h << ": texel of " << x << "," << y << " not at " << at;
            }
    }
}

// ---- Hand-made mip levels --------------------------------------------------------

// A twiddled chain: one unused texel, then the levels from 1 x 1, each whole;
// level n x n starts at texel 1 + (1 + 4 + ... + (n/2)^2).
size_t LevelStart(int side) {
    size_t texel = 1;
    for (int s = 1; s < side; s *= 2) texel += size_t(s) * size_t(s);
    return 16 + 2 * texel;
}

TEST(EncodeMipImages, GivenLevelsAreStoredAndTheRestReduceTheSmallestGiven) {
    const int side = 16;
    const Bytes full = RandomWordsPicture(side, side, PixelRgb565, 7);
    const Bytes eight = RandomWordsPicture(8, 8, PixelRgb565, 8),
                four = RandomWordsPicture(4, 4, PixelRgb565, 9);
    EncodeOptions o;
    o.pixelFormat = PixelRgb565, o.mips = true;
    o.mipImages = {{eight.data(), 8, 8}, {four.data(), 4, 4}};
    const EncodedTexture e = EncodeTexture(o, {full.data(), side, side});
    ASSERT_TRUE(e.ok) << e.reason;
    // What the same levels encode to as pictures of their own.
    EncodeOptions alone;
    alone.pixelFormat = PixelRgb565, alone.mips = true;
    const EncodedTexture fourAlone = EncodeTexture(alone, {four.data(), 4, 4});
    const EncodedTexture eightAlone = EncodeTexture(EncodeOptions(), {eight.data(), 8, 8});
    ASSERT_TRUE(fourAlone.ok && eightAlone.ok);
    const auto level = [](const Bytes& file, int s, size_t at) {
        return Bytes(file.begin() + long(at), file.begin() + long(at + 2 * size_t(s) * size_t(s)));
    };
    EXPECT_EQ(level(e.texture, 8, LevelStart(8)), level(eightAlone.texture, 8, 16));
    // The 4 x 4 level is the given one, and 2 x 2 and 1 x 1 are its own
    // reductions: the whole chain below 8 x 8 is that of the 4 x 4 picture.
    EXPECT_EQ(Bytes(e.texture.begin() + 16, e.texture.begin() + long(LevelStart(8))),
              Bytes(fourAlone.texture.begin() + 16, fourAlone.texture.end()));
}

TEST(EncodeMipImages, LevelsOfTheWrongSizeAreRefusedWithTheirSizes) {
    const Bytes pixels(4 * 16 * 16, 100);
    struct Case {
        std::vector<PictureView> levels;
        const char* words;
    };
    const Case cases[] = {
        {{{pixels.data(), 4, 4}}, "is 4 x 4; below 16 x 16 it must be 8 x 8"},
        {{{pixels.data(), 8, 8}, {pixels.data(), 2, 2}}, "is 2 x 2; below 8 x 8 it must be 4 x 4"},
        {{{pixels.data(), 8, 4}}, "is 8 x 4"},
        {{{pixels.data(), 8, 8},
          {pixels.data(), 4, 4},
          {pixels.data(), 2, 2},
          {pixels.data(), 1, 1},
          {pixels.data(), 1, 1}},
         "the last"},
    };
    for (const Case& c : cases) {
        EncodeOptions o;
        o.mips = true, o.mipImages = c.levels;
        const EncodedTexture e = EncodeTexture(o, {pixels.data(), 16, 16});
        EXPECT_FALSE(e.ok);
        EXPECT_TRUE(e.texture.empty());
        EXPECT_NE(e.reason.find(c.words), std::string::npos) << e.reason;
    }
    EncodeOptions noMips;
    noMips.mipImages = {{pixels.data(), 8, 8}};
    EXPECT_NE(CheckEncodable(noMips, 16, 16).find("mip"), std::string::npos);
}

// ---- A given palette --------------------------------------------------------------

// The entry nearest in squared RGBA distance, the lowest index on a tie.
uint32_t NearestEntry(const uint8_t* p, const Bytes& palette) {
    uint32_t best = 0;
    int64_t bestDistance = INT64_MAX;
    for (size_t e = 0; e < palette.size() / 4; ++e) {
        int64_t d = 0;
        for (int c = 0; c < 4; ++c) {
            const int64_t diff = int64_t(p[c]) - palette[4 * e + size_t(c)];
            d += diff * diff;
        }
        if (d < bestDistance) bestDistance = d, best = uint32_t(e);
    }
    return best;
}

TEST(EncodeGivenPalette, EachTexelIndexesTheNearestEntryAndNoPaletteIsMade) {
    struct Case {
        int pixelFormat, entries, side;
    };
    const Case cases[] = {
        {PixelIndex8, 256, 16}, {PixelIndex8, 5, 8}, {PixelIndex4, 16, 8}, {PixelIndex4, 3, 4}};
    uint32_t seed = 70;
    for (const Case& c : cases) {
        Bytes palette = RandomRgba(c.entries, 1, ++seed, false);
        // Twins: the lower index wins the tie.
        if (c.entries > 3) std::copy(palette.begin(), palette.begin() + 4, palette.begin() + 8);
        const Bytes picture = RandomRgba(c.side, c.side, ++seed, false);
        EncodeOptions o;
        o.pixelFormat = c.pixelFormat, o.givenPalette = palette.data(), o.givenPaletteEntries = c.entries;
        const EncodedTexture e = EncodeTexture(o, {picture.data(), c.side, c.side});
        ASSERT_TRUE(e.ok) << e.reason;
        EXPECT_TRUE(e.palette.empty());
        const TextureReadBack t = ReadBackTexture(e.texture, nullptr);
        ASSERT_TRUE(t.ok) << t.error;
        int wrong = 0;
        for (size_t i = 0; i < t.raw.size(); ++i)
            if (t.raw[i] != NearestEntry(&picture[4 * i], palette) && ++wrong <= 3)
                ADD_FAILURE() << c.entries << " entries: texel " << i << " is " << t.raw[i];
    }
}

// ---- The model's bytes ---------------------------------------------------------------

TEST(EncodeLikeBytes, TheGbixBlockAndTheStoredMipChainAreKeptByteForByte) {
    const Bytes first = RandomWordsPicture(8, 8, PixelArgb4444, 1),
                second = RandomWordsPicture(8, 8, PixelArgb4444, 2);
    EncodeOptions o;
    o.pixelFormat = PixelArgb4444, o.mips = true;
    const EncodedTexture model = EncodeTexture(o, {first.data(), 8, 8});
    ASSERT_TRUE(model.ok);
    // A GBIX block of 12 body bytes, none of them zero.
    const uint8_t block[] = {'G', 'B', 'I', 'X', 12, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const size_t gbix = sizeof block;
    Bytes file(gbix + model.texture.size());
    std::copy(block, block + gbix, file.begin());
    std::copy(model.texture.begin(), model.texture.end(), file.begin() + long(gbix));
    const GuardedBytes guarded(file);
    const TextureLikeness like = OptionsLikeTexture(guarded.data, guarded.size, EncodeOptions());
    ASSERT_TRUE(like.ok) << like.reason;
    EXPECT_EQ(KeepMipsRefusal(like, 8, 8), "");
    EXPECT_NE(KeepMipsRefusal(like, 16, 16).find("8 x 8"), std::string::npos);
    EncodeOptions plain = like.options;
    plain.gbix = false;
    const size_t chainEnd = LevelStart(8);
    for (const bool keep : {false, true}) {
        EncodedTexture edited = EncodeTexture(plain, {second.data(), 8, 8});
        ASSERT_TRUE(edited.ok);
        const Bytes made = edited.texture;
        DressLike(like, keep, &edited.texture);
        ASSERT_EQ(edited.texture.size(), file.size());
        EXPECT_EQ(Bytes(edited.texture.begin(), edited.texture.begin() + long(gbix)),
                  Bytes(file.begin(), file.begin() + long(gbix)));
        const Bytes& chainFrom = keep ? model.texture : made;
        EXPECT_EQ(
            Bytes(edited.texture.begin() + long(gbix + 16), edited.texture.begin() + long(gbix + chainEnd)),
            Bytes(chainFrom.begin() + 16, chainFrom.begin() + long(chainEnd)))
            << (keep ? "kept" : "made");
        EXPECT_EQ(Bytes(edited.texture.begin() + long(gbix + chainEnd), edited.texture.end()),
                  Bytes(made.begin() + long(chainEnd), made.end()));
    }
}

TEST(EncodeLikeBytes, MipsOfIndexAndVqModelsCannotBeKept) {
    const Bytes picture = PooledColoursPicture(8, 8, kPalette8888, 16, true, 3);
    struct Case {
        EncodeLayout layout;
        int pixelFormat;
        const char* words;
    };
    const Case cases[] = {{EncodeTwiddled, PixelIndex4, "palette"},
                          {EncodeTwiddled, PixelIndex8, "palette"},
                          {EncodeVq, PixelRgb565, "codebook"},
                          {EncodeSmallVq, PixelArgb1555, "codebook"}};
    for (const Case& c : cases) {
        EncodeOptions o;
        o.layout = c.layout, o.pixelFormat = c.pixelFormat, o.mips = true, o.effort = EffortFast;
        const EncodedTexture model = EncodeTexture(o, {picture.data(), 8, 8});
        ASSERT_TRUE(model.ok) << model.reason;
        const GuardedBytes guarded(model.texture);
        const TextureLikeness like = OptionsLikeTexture(guarded.data, guarded.size, EncodeOptions());
        ASSERT_TRUE(like.ok);
        EXPECT_NE(KeepMipsRefusal(like, 8, 8).find(c.words), std::string::npos) << c.pixelFormat;
    }
}

}  // namespace
