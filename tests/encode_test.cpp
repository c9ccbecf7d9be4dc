// The encoder, judged through the project's decoders and through a reader
// written apart from it (tests/model/read_back.h): exact round trips of
// representable pictures in every layout, the mip levels, palettes, quality
// floors on made pictures, the limits, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "encode/encode.h"
#include "encode/internal.h"
#include "tests/model/format_model.h"
#include "tests/model/pictures.h"
#include "tests/model/read_back.h"
#include "tests/support.h"
#include "tests/two_pass/two_pass_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- Shared checks ----------------------------------------------------------


// The file is exactly what both decoding passes read, and the project's
// decoder shows the texels the independent reader found.
void ExpectDecodersAgree(const Bytes& file, const TextureReadBack& t) {
    // The header need not sit at byte 0: with a GBIX block it starts 16 bytes in, so both the
    // header pointer and the byte count given to the planner are measured from t.headerAt.
    const TextureHeader* header = AsHeader(file, t.headerAt);
    const uint64_t available = file.size() - t.headerAt;
    const TexturePlan plan = PlanTexture(header, available);
    // A failed ASSERT leaves only this helper, not the test that called it. Both passes must be
    // planned as decodable before the pixel buffer is sized and DecodeTexture writes into it.
    ASSERT_EQ(plan.check, TextureFits);
    ASSERT_EQ(plan.pass[ColourPass].action, PassDecodes);
    ASSERT_EQ(plan.pass[MaskPass].action, PassDecodes);
    // Equality is stricter than "fits": padding or leftover bytes after the last texel would still
    // decode but fail here.
    EXPECT_EQ(plan.readEnd, available) << "bytes no pass reads";
    const int bits = BitsPerPixel(t.pixelFormat);
    const size_t stride = size_t(RowStride(bits, t.width));
    // The filler makes a texel that the decoder skips keep kUntouched, which then shows as a
    // difference unless the expected value happens to equal it.
    Bytes pixels(stride * size_t(t.height), kUntouched);
    // Only the colour pass is run and compared; for the mask pass the plan alone is checked.
    DecodeTexture(pixels.data(), header, ColourPass);
    int wrong = 0;
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x) {
            const uint32_t raw = t.raw[size_t(y) * size_t(t.width) + size_t(x)];
            // The decoder's rows run bottom to top while t.raw runs top to bottom. In a picture of
            // height 4, row y = 0 is found 3 strides into the buffer.
            const uint8_t* row = pixels.data() + size_t(t.height - 1 - y) * stride;
            bool same = false;
            // What a pixel holds depends on the depth. At 24 bits it is three bytes of expanded
            // colour, at 8 bits the palette index itself, and otherwise a 4-bit index, two to a
            // byte with the even x in the high half: x = 5 is the low half of byte 2.
            if (bits == 24) same = Bytes(row + 3 * x, row + 3 * x + 3) == Expanded(uint16_t(raw), t.pixelFormat);
            else if (bits == 8) same = row[x] == raw;
            else same = ((x % 2 == 0) ? row[x / 2] >> 4 : row[x / 2] & 15) == int(raw);
            // Every difference is counted but only the first three are reported, since one
            // misplaced block can make thousands.
            if (!same && ++wrong <= 3) ADD_FAILURE() << "decoder differs at " << x << "," << y;
        }
}

// Rectangles in the twiddled layout are DataFormat 13.
int ExpectedDataFormat(EncodeLayout layout, int pf, bool mips, bool square) {
    // This comes before the switch because it overrides the mip and pixel format choices: a
    // twiddled rectangle gives 13 whatever the other arguments say.
    if (layout == EncodeTwiddled && !square) return 13;
    switch (layout) {
    // Among square twiddled textures only the mip chains tell index formats apart: without mips
    // all give 1, with mips pf 5 gives 6, pf 6 gives 8 and the 16-bit formats give 2.
    case EncodeTwiddled: return !mips ? 1 : pf == 5 ? 6 : pf == 6 ? 8 : 2;
    case EncodeVq: return mips ? 4 : 3;
    case EncodeSmallVq: return mips ? 17 : 16;
    default: return 9;
    }
}

// Format 5 stores 4-bit indices into 16 colours and format 6 stores 8-bit indices into 256. Both
// need a palette beside the texture, which is why many checks branch on this.
bool IsIndexFormat(int pf) { return pf == 5 || pf == 6; }
// v & (v - 1) clears the lowest set bit, so only a power of two leaves zero: 8 & 7 is 0, 12 & 11
// is 8. The v > 0 test is needed because 0 would pass otherwise. 1 counts as a power of two.
bool IsPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

// One encode with both of its read-backs. The palette part is filled only for index formats, and
// callers check texture.ok before they use the rest.
struct Decoded {
    EncodedTexture encoded;
    PaletteReadBack palette;
    TextureReadBack texture;
};

// Encodes, then reads back with the independent reader and checks the
// decoders agree with it.
Decoded EncodeAndRead(const EncodeOptions& o, const Bytes& picture, int w, int h) {
    Decoded d;
    // The encoder gets a bare pointer and the two sides, so the picture must hold 4 * w * h bytes,
    // RGBA, top row first.
    d.encoded = EncodeTexture(o, {picture.data(), w, h});
    // EXPECT and an explicit return stand in for ASSERT here, because gtest's ASSERT macros only
    // compile in functions that return void.
    EXPECT_TRUE(d.encoded.ok) << d.encoded.reason;
    if (!d.encoded.ok) return d;
    if (IsIndexFormat(o.pixelFormat)) {
        d.palette = ReadBackPalette(d.encoded.palette);
        EXPECT_TRUE(d.palette.ok) << d.palette.error;
    } else {
        // A 16-bit texture carries its colours in the texels, so a palette produced for one counts
        // as an error.
        EXPECT_TRUE(d.encoded.palette.empty());
    }
    // Index texels become colours only through the palette, so it has to be read back before the
    // texture; the other formats pass null.
    d.texture = ReadBackTexture(d.encoded.texture, IsIndexFormat(o.pixelFormat) ? &d.palette : nullptr);
    EXPECT_TRUE(d.texture.ok) << d.texture.error;
    // DataFormat 13 and YUV texels: encode_new_decoders_test.cpp.
    const bool decodable = d.texture.dataFormat != 13 && d.texture.pixelFormat != 3;
    if (d.texture.ok && decodable) ExpectDecodersAgree(d.encoded.texture, d.texture);
    return d;
}

// ---- Representable pictures -------------------------------------------------

// ---- The exact round trip ---------------------------------------------------

struct RoundTrip {
    EncodeLayout layout;
    // 0 is 1555, 1 is 565 and 2 is 4444, all 16-bit; 5 and 6 are the index formats. The same
    // numbers index the tables in Representable.
    int pixelFormat;
    bool mips;
    int width, height;
    bool gbix;
    int paletteEncoding;  // index formats; kPaletteAuto
    bool alpha;           // kPaletteAuto: a picture with see-through colours
};

std::string Describe(const RoundTrip& c) {
    // The names are looked up by the enum's value, so their order must follow EncodeLayout. They
    // have no hyphens because gtest accepts only letters, digits and underscores in the name of a
    // parameterised case.
    static const char* const layouts[] = {"twiddled", "vq", "smallvq", "linear"};
    // Gives names such as vq_pf1_mips_16x16_gbix, or vq_pf1_16x16 without mips and index block.
    // gtest also requires each name to be unique within the suite, so whatever tells two cases
    // apart has to appear in it.
    std::string s = std::string(layouts[c.layout]) + "_pf" + std::to_string(c.pixelFormat) +
                    (c.mips ? "_mips_" : "_") + std::to_string(c.width) + "x" + std::to_string(c.height);
    if (IsIndexFormat(c.pixelFormat))
        s += c.paletteEncoding == kPaletteAuto ? (c.alpha ? "_auto_alpha" : "_auto_opaque")
                                               : "_pal" + std::to_string(c.paletteEncoding);
    return s + (c.gbix ? "_gbix" : "");
}
std::string Name(const testing::TestParamInfo<RoundTrip>& info) { return Describe(info.param); }
// gtest finds this overload by the argument's type and uses it in failure messages; without it the
// parameter would be printed as raw bytes.
void PrintTo(const RoundTrip& c, std::ostream* out) { *out << Describe(c); }

struct Side {
    int w, h;
};

// Builds the case list by crossing formats with sizes. The GBIX block and the palette encoding are
// not crossed as well but rotate with a running counter, which keeps the list short while still
// touching each value.
std::vector<RoundTrip> RoundTrips() {
    std::vector<RoundTrip> out;
    // The counter runs on through all the add calls, so inserting or moving a case changes the
    // GBIX and palette choice, and hence the name, of those after it.
    int n = 0;
    const auto add = [&](EncodeLayout layout, std::vector<int> pfs, bool mips, std::vector<Side> sides) {
        // Indexed by n % 6, with n already raised for the case. The first index case is n = 31, so
        // it takes entry 1, kPalette1555, and being odd it also gets a GBIX block. Six is even, so
        // each entry is always paired with the same GBIX choice.
        static const int palettes[] = {kPaletteAuto, kPalette1555, kPalette565, kPaletteAuto,
                                       kPalette4444, kPalette8888};
        for (int pf : pfs)
            for (Side s : sides) {
                ++n;
                out.push_back({layout, pf, mips, s.w, s.h, n % 2 == 1, palettes[n % 6], n % 6 == 3});
            }
    };
    // Twiddled and vector-quantised sides are powers of two; rectangles
    // of 16-bit texels are stored as DataFormat 13, index ones not at all.
    add(EncodeTwiddled, {0, 1, 2}, false, {{1, 1}, {8, 2}, {8, 4}, {2, 8}, {16, 16}, {64, 64}});
    // Mip chains need square sides, so this list and the other mips lists hold squares only.
    add(EncodeTwiddled, {0, 1, 2}, true, {{1, 1}, {2, 2}, {16, 16}, {64, 64}});
    // Two 4-bit indices share a byte, so the smallest side here is 2; the 1 x 1 case is left to
    // the 8-bit format below and to the refusal table.
    add(EncodeTwiddled, {5}, false, {{2, 2}, {4, 4}, {8, 8}, {16, 16}, {64, 64}});
    add(EncodeTwiddled, {6}, false, {{1, 1}, {2, 2}, {4, 4}, {8, 8}, {16, 16}, {64, 64}});
    add(EncodeTwiddled, {5, 6}, true, {{2, 2}, {16, 16}, {32, 32}});
    add(EncodeVq, {0, 1, 2}, false, {{2, 2}, {4, 16}, {8, 4}, {16, 16}, {64, 64}});
    add(EncodeVq, {0, 1, 2}, true, {{2, 2}, {4, 4}, {16, 16}, {64, 64}});
    add(EncodeSmallVq, {0, 1, 2}, false, {{2, 4}, {4, 16}, {8, 4}, {16, 16}, {64, 64}});
    add(EncodeSmallVq, {0, 1, 2}, true, {{4, 4}, {16, 16}, {64, 64}});
    // The linear layout has no power-of-two rule, hence the odd sides, and it takes neither mips
    // nor index formats.
    add(EncodeLinear, {0, 1, 2}, false, {{1, 1}, {5, 3}, {7, 2}, {3, 5}, {64, 64}});
    return out;
}

class EncodeRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(EncodeRoundTrip, RepresentablePictureComesBackExactly) {
    const RoundTrip& c = GetParam();
    // The seed comes from the case alone, so a failing case builds the same picture on each run.
    // Mips and GBIX are not part of it: the same size, format and layout give the same picture
    // with and without them.
    const uint32_t seed = uint32_t(c.width * 7919 + c.height * 31 + c.pixelFormat * 3 + c.layout);
    EncodeOptions o;
    o.layout = c.layout, o.pixelFormat = c.pixelFormat, o.mips = c.mips;
    // The seed is far below 2^31, so the top bit of the index stays set and a signed or shortened
    // copy would be noticed. The index is set even when gbix is off, where the file must not carry
    // a block at all.
    o.gbix = c.gbix, o.globalIndex = 0x80A1B2C3u ^ seed;
    Bytes picture;
    int paletteEncoding = c.paletteEncoding;
    if (IsIndexFormat(c.pixelFormat)) {
        o.paletteEncoding = c.paletteEncoding;
        // For these pictures an automatic choice is expected to settle on 8888, so from here on
        // paletteEncoding means the expected result and no longer the request.
        if (paletteEncoding == kPaletteAuto) paletteEncoding = kPalette8888;
        // The picture is drawn from 16 or 256 colours, no more than the palette can hold, and each
        // is exact in the palette's encoding. A larger pool would force a loss and make the exact
        // comparison below impossible.
        picture = PooledColoursPicture(c.width, c.height, paletteEncoding,
                                       c.pixelFormat == 5 ? 16 : 256, false, seed);
    } else if (c.layout == EncodeVq || c.layout == EncodeSmallVq) {
        // The same idea with blocks: the pool of 256 or 16 is kept small enough for the codebook
        // to hold each block unchanged.
        picture = PooledBlocksPicture(c.width, c.height, c.pixelFormat, c.layout == EncodeVq ? 256 : 16, seed);
    } else {
        // Any 16-bit word is a valid texel, so random words expanded to full range can be stored
        // without loss.
        picture = RandomWordsPicture(c.width, c.height, c.pixelFormat, seed);
    }
    const Decoded d = EncodeAndRead(o, picture, c.width, c.height);
    ASSERT_TRUE(d.texture.ok);
    EXPECT_EQ(d.texture.pixelFormat, c.pixelFormat);
    EXPECT_EQ(d.texture.dataFormat, ExpectedDataFormat(c.layout, c.pixelFormat, c.mips, c.width == c.height));
    EXPECT_EQ(d.texture.width, c.width);
    EXPECT_EQ(d.texture.height, c.height);
    EXPECT_EQ(d.texture.gbix, c.gbix);
    if (c.gbix) {
        EXPECT_EQ(d.texture.globalIndex, o.globalIndex);
    }
    if (IsIndexFormat(c.pixelFormat)) {
        EXPECT_EQ(d.palette.encoding, paletteEncoding);
        // Counts bytes at four per colour: 4 << 4 is 64 for 16 entries and 4 << 8 is 1024 for 256.
        // The palette must be full size even when the picture, such as 2 x 2, has fewer colours.
        EXPECT_EQ(d.palette.rgba.size(), size_t(4 << (c.pixelFormat == 5 ? 4 : 8)));
    }
    EXPECT_TRUE(d.texture.rgba == picture) << "the picture did not come back exactly";
}

INSTANTIATE_TEST_SUITE_P(Layouts, EncodeRoundTrip, testing::ValuesIn(RoundTrips()), Name);

TEST(EncodeGbix, BlockIsTheIndexAndFourZeroBytesBeforeTheHeader) {
    const Bytes picture = RandomWordsPicture(4, 2, 1, 5);
    EncodeOptions o;
    o.gbix = true, o.globalIndex = 0x01020304u;
    const EncodedTexture e = EncodeTexture(o, {picture.data(), 4, 2});
    ASSERT_TRUE(e.ok) << e.reason;
    // The block length 8 covers the index and the four zero bytes but not the tag or the length
    // itself. Numbers are little-endian, so 0x01020304 is stored as 4, 3, 2, 1.
    const Bytes expected = {'G', 'B', 'I', 'X', 8, 0, 0, 0, 4, 3, 2, 1, 0, 0, 0, 0, 'P', 'V', 'R', 'T'};
    ASSERT_GE(e.texture.size(), expected.size());
    EXPECT_EQ(Bytes(e.texture.begin(), e.texture.begin() + 20), expected);
    // The texture's length field sits at byte 20, after the 16 bytes of the GBIX block and the 4
    // of the PVRT tag. It counts what follows the field, hence the size less 24.
    EXPECT_EQ(U32At(e.texture, 20), e.texture.size() - 24);
}

// ---- Mip levels -------------------------------------------------------------

// The n-bit value nearest at full range, searched over the expansions.
int NearestValue(int v, int bits) {
    // Widens a q of 1, 4, 5 or 6 bits to 0..255 by repeating its high bits, so that the largest q
    // gives exactly 255: for 5 bits, 31 becomes 248 | 7. Any other width is treated as 6.
    const auto expand = [bits](int q) {
        return bits == 1 ? q * 255 : bits == 4 ? q * 17 : bits == 5 ? (q << 3 | q >> 2) : (q << 2 | q >> 4);
    };
    // With 5 bits, 128 lies between 123 (q = 15) and 132 (q = 16) and gives 132. The comparison is
    // strict, so a tie keeps the smaller value: 4 is halfway between 0 and 8 and gives 0.
    int best = 0;
    for (int q = 1; q < (1 << bits); ++q)
        if (std::abs(expand(q) - v) < std::abs(expand(best) - v)) best = q;
    return expand(best);
}

// A square of the picture averaged, colours by alpha when `byAlpha` and
// any alpha is there.
Bytes BoxMean(const Bytes& picture, int w, int x0, int y0, int side, bool byAlpha) {
    // Both sums are gathered in one pass: the plain one also gives the alpha mean, and the
    // weighted one multiplies each colour by its alpha.
    double sum[4] = {0, 0, 0, 0}, weighted[3] = {0, 0, 0};
    for (int y = y0; y < y0 + side; ++y)
        for (int x = x0; x < x0 + side; ++x) {
            const uint8_t* p = &picture[4 * (size_t(y) * size_t(w) + size_t(x))];
            for (int c = 0; c < 4; ++c) sum[c] += p[c];
            for (int c = 0; c < 3; ++c) weighted[c] += double(p[c]) * p[3];
        }
    const double n = double(side) * side;
    Bytes mean(4);
    // Take four pixels with reds 200, 200, 0, 0 and alphas 255, 255, 0, 0. By alpha the red is
    // 200, plainly it is 100, and the alpha mean 127.5 rounds up to 128. A square with no alpha at
    // all uses the plain mean, which also avoids dividing by zero.
    for (int c = 0; c < 3; ++c)
        mean[size_t(c)] = uint8_t(byAlpha && sum[3] > 0 ? std::floor(weighted[c] / sum[3] + 0.5)
                                                        : std::floor(sum[c] / n + 0.5));
    mean[3] = uint8_t(std::floor(sum[3] / n + 0.5));
    return mean;
}

// The colour as it reads back at full range in 16-bit format pf.
Bytes Representable(Bytes rgba, int pf) {
    // Bits for red, green, blue and alpha in formats 0, 1 and 2; pf must be one of these. Zero
    // bits of alpha means the format is opaque and reads back as 255.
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
    // Only alpha is cleared; the colours stay random so that a leak would show. For side 16 the
    // corner is 4 wide and 8 high: squares of 4 inside it are wholly see-through, while the first
    // square of 8 is half see-through and must take its colour from the other half.
    for (int y = 0; y < side / 2; ++y)
        for (int x = 0; x < side / 4; ++x) out[4 * (size_t(y) * size_t(side) + size_t(x)) + 3] = 0;
    return out;
}

// Every pixel of every stored level of a twiddled mip chain: its level,
// position, stored value and the box mean of the square it covers.
void ForEachLevelPixel(const Decoded& d, const Bytes& picture, int side, bool byAlpha,
                       const std::function<void(int, int, int, uint32_t, const Bytes&)>& check) {
    // Stops before the full-size level, which is the picture itself and not an average. For side
    // 16 it visits 1, 2, 4 and 8, whose pixels cover squares of 16, 8, 4 and 2.
    for (int level = 1; level < side; level *= 2) {
        const std::vector<uint32_t> raw = MipLevelRaw(d.encoded.texture, d.texture, level);
        const int square = side / level;
        for (int y = 0; y < level; ++y)
            for (int x = 0; x < level; ++x)
                check(level, x, y, raw[size_t(y) * size_t(level) + size_t(x)],
                      BoxMean(picture, side, x * square, y * square, square, byAlpha));
    }
}

TEST(EncodeMips, TwiddledLevelsAreBoxReductionsSmallestFirst) {
    const int side = 16;
    for (int pf : {0, 1, 2}) {
        const Bytes picture = MipPicture(side, uint32_t(pf + 11));
        EncodeOptions o;
        o.pixelFormat = pf, o.mips = true;
        const Decoded d = EncodeAndRead(o, picture, side, side);
        ASSERT_TRUE(d.texture.ok);
        int wrong = 0;
        // 565 keeps no alpha, so its levels are expected to be plain means; the other two formats
        // weight colours by alpha.
        ForEachLevelPixel(d, picture, side, pf != 1, [&](int level, int x, int y, uint32_t raw, const Bytes& mean) {
            Bytes got(4);
            model::ExpandWord(raw, pf, got.data());
            // The expected value is rounded twice, first to 8 bits and then to the format, and the
            // order matters. In a 5-bit channel a mean of 4.4 becomes 4 and then 0, while rounding
            // it once would give 8.
            if (got != Representable(mean, pf) && ++wrong <= 3)
                ADD_FAILURE() << "pf " << pf << " level " << level << " pixel " << x << "," << y;
        });
    }
}

// Each level's index is the palette entry nearest to the box mean.
TEST(EncodeMips, IndexLevelsTakeTheNearestPaletteEntry) {
    const int side = 16;
    const Bytes picture = MipPicture(side, 7);
    EncodeOptions o;
    o.pixelFormat = PixelIndex8, o.mips = true, o.paletteEncoding = kPalette8888;
    const Decoded d = EncodeAndRead(o, picture, side, side);
    ASSERT_TRUE(d.texture.ok);
    const Bytes& pal = d.palette.rgba;
    int wrong = 0;
    ForEachLevelPixel(d, picture, side, true, [&](int level, int x, int y, uint32_t raw, const Bytes& mean) {
        // Squared distance over all four channels with equal weight, alpha included, measured to
        // the palette as it reads back from the file.
        const auto distance = [&](size_t e) {
            int sum = 0;
            for (size_t c = 0; c < 4; ++c) sum += (pal[4 * e + c] - mean[c]) * (pal[4 * e + c] - mean[c]);
            return sum;
        };
        // Only a strictly nearer entry is an error, so among equally near entries the encoder may
        // take whichever it likes.
        for (size_t e = 0; e < pal.size() / 4; ++e)
            if (distance(raw) > distance(e) && ++wrong <= 3)
                ADD_FAILURE() << "level " << level << " pixel " << x << "," << y << ": entry " << e << " is nearer";
    });
}

// Four flat quadrants: every level from 2 x 2 up holds the quadrants
// exactly; the 1 x 1 level takes the quadrant colour nearest their mean.
TEST(EncodeMips, VqLevelsMapToTheirBlocks) {
    const int side = 16;
    const uint32_t quadrant[4] = {0x1F << 11, 0x3F << 5, 0x1F, 0xFFFF};  // red, green, blue, white
    std::vector<uint32_t> words(side * side);
    // The quadrant number is twice the lower half plus the right half, so x = 12, y = 3 gives 1,
    // green.
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) words[size_t(y * side + x)] = quadrant[(y >= side / 2) * 2 + (x >= side / 2)];
    const Bytes picture = ExpandWords(words, 1);
    for (EncodeLayout layout : {EncodeVq, EncodeSmallVq}) {
        EncodeOptions o;
        o.layout = layout, o.mips = true;
        const Decoded d = EncodeAndRead(o, picture, side, side);
        ASSERT_TRUE(d.texture.ok);
        for (int level = 2; level < side; level *= 2) {
            const std::vector<uint32_t> codes = MipLevelRaw(d.encoded.texture, d.texture, level);
            // A code stands for a block of 2 x 2 texels, so a level has half as many codes along a
            // side as it has texels.
            const int grid = level / 2;
            for (int by = 0; by < grid; ++by)
                for (int bx = 0; bx < grid; ++bx) {
                    // 2 * bx is the block's first texel, compared with the middle of the level. At
                    // level 8 the grid is 4 wide, and bx = 2 starts at texel 4, in the right half.
                    const uint32_t want = quadrant[(2 * by >= level / 2) * 2 + (2 * bx >= level / 2)];
                    Bytes expected(4), got(4);
                    model::ExpandWord(want, 1, expected.data());
                    for (int k = 0; k < 4; ++k) {
                        // All four texels of a code are looked at, so a code with the right colour
                        // in only part of its block does not pass. As the block is flat, the order
                        // of k does not matter.
                        CodeTexel(d.encoded.texture, d.texture, codes[size_t(by * grid + bx)], k, got.data());
                        EXPECT_EQ(got, expected) << "layout " << layout << " level " << level;
                    }
                }
        }
        // Mean (128, 128, 128) at full range: white is nearest of the four.
        const std::vector<uint32_t> top = MipLevelRaw(d.encoded.texture, d.texture, 1);
        ASSERT_EQ(top.size(), 1u);
        Bytes got(4), white(4);
        // Each channel sums to 510 over the four quadrants, so the mean 127.5 rounds to 128. The
        // squared distance to white is 3 * 127 * 127 = 48387, and to red, green or blue 127 * 127
        // + 2 * 128 * 128 = 48897, so white wins by a narrow margin.
        model::ExpandWord(0xFFFF, 1, white.data());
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
    // The least accepted signal-to-noise ratio in decibels; higher is closer. One decibel less
    // means about 26 percent more squared error.
    double floorDb;
};

// Floors about 1 dB under what normal effort reaches (the search is exact
// integer arithmetic on every path, so the figures do not move between
// machines), above what a codebook that stopped learning early gives.
TEST(EncodeQuality, MadePicturesStayAboveTheirFloors) {
    const Quality cases[] = {
        {kGradient, EncodeVq, 1, false, 32.5},       {kSprite, EncodeVq, 2, false, 36.0},
        {kNoise, EncodeVq, 1, false, 15.5},          {kGradient, EncodeSmallVq, 1, false, 22.0},
        {kSprite, EncodeSmallVq, 0, false, 17.5},    {kGradient, EncodeTwiddled, 6, false, 34.0},
        {kSprite, EncodeTwiddled, 6, false, 36.0},   {kNoise, EncodeTwiddled, 6, false, 27.5},
        {kGradient, EncodeTwiddled, 5, false, 23.3}, {kSprite, EncodeTwiddled, 5, true, 31.8},
    };
    for (const Quality& c : cases) {
        // Twiddled index textures are square; the codebooks train on a
        // rectangle, as most vq pictures are.
        const int w = 64, h = c.layout == EncodeTwiddled ? 64 : 32;
        const Bytes picture = Made(c.kind, w, h);
        EncodeOptions o;
        o.layout = c.layout, o.pixelFormat = c.pixelFormat, o.dither = c.dither;
        const Decoded d = EncodeAndRead(o, picture, w, h);
        ASSERT_TRUE(d.texture.ok);
        // 565 cannot store alpha, so counting it there would blame the encoder for what the format
        // drops.
        const bool alpha = c.pixelFormat != 1;
        const double db = Psnr(picture, d.texture.rgba, alpha);
        EXPECT_GE(db, c.floorDb) << "picture " << c.kind << " layout " << c.layout << " pf " << c.pixelFormat;
    }
}

// ---- Dithering ---------------------------------------------------------------

// Mean absolute difference of the 8 x 8 tile means: what the eye sees of
// a picture from afar.
double TileError(const Bytes& a, const Bytes& b, int w, int h) {
    double total = 0;
    int tiles = 0;
    for (int ty = 0; ty + 8 <= h; ty += 8)
        for (int tx = 0; tx + 8 <= w; tx += 8, ++tiles)
            for (int c = 0; c < 3; ++c) {
                // Differences keep their sign until the whole tile is summed, so errors that
                // balance out vanish: 8 too much on half the pixels and 8 too little on the rest
                // gives 0, while a steady 2 too much gives 2.
                double difference = 0;
                for (int y = ty; y < ty + 8; ++y)
                    for (int x = tx; x < tx + 8; ++x) {
                        const size_t i = 4 * (size_t(y) * size_t(w) + size_t(x)) + size_t(c);
                        difference += double(a[i]) - double(b[i]);
                    }
                total += std::abs(difference) / 64;
            }
    // Gives the mean per tile and per colour channel, in steps of 0..255; alpha is left out. Only
    // whole tiles count, so both sides must be at least 8 or this divides by zero.
    return total / tiles / 3;
}

TEST(EncodeDither, KeepsTheLocalMeanOfAGradient) {
    const int w = 64, h = 64;
    const Bytes picture = GradientPicture(w, h);
    // Index 0 is the plain encoding and index 1 the dithered one, both of the same picture with 16
    // colours.
    double error[2];
    for (int dither = 0; dither < 2; ++dither) {
        EncodeOptions o;
        o.pixelFormat = PixelIndex4, o.dither = dither == 1;
        const Decoded d = EncodeAndRead(o, picture, w, h);
        ASSERT_TRUE(d.texture.ok);
        error[dither] = TileError(picture, d.texture.rgba, w, h);
    }
    // Compares the two encodings with each other and not with a fixed figure, so the check still
    // holds if palette training improves both.
    EXPECT_LT(error[1], 0.5 * error[0]) << "plain " << error[0] << ", dithered " << error[1];
}

TEST(EncodeDither, LeavesARepresentablePictureExact) {
    // Sixteen colours at most fit the 16 entries, so each pixel has an exact match and dithering
    // has no error to hide. Any change to a pixel would be noise it added itself.
    const Bytes picture = PooledColoursPicture(8, 8, kPalette4444, 16, false, 9);
    EncodeOptions o;
    o.pixelFormat = PixelIndex4, o.dither = true;
    const Decoded d = EncodeAndRead(o, picture, 8, 8);
    ASSERT_TRUE(d.texture.ok);
    EXPECT_TRUE(d.texture.rgba == picture);
}

// ---- The search and the training --------------------------------------------

// Random vectors and codes, with repeated codes for ties and the extremes
// 0 and 255 for the largest sums.
TEST(EncodeSearch, EveryPathFindsWhatThePlainSearchFinds) {
    std::mt19937 random(42);
    for (int dims : {4, 12, 16})
        for (int codeCount : {1, 2, 7, 8, 9, 16, 255, 256}) {
            const size_t count = 300;
            std::vector<int16_t> vectors(count * size_t(dims)), codes(size_t(codeCount) * size_t(dims));
            // About one value in four is an extreme, 0 or 255. With 16 dimensions the largest
            // distance is 16 * 255 * 255 = 1040400, far more than 16 bits hold, so a path that
            // narrows its sums would disagree.
            for (int16_t& v : vectors) v = int16_t(random() % 4 == 0 ? (random() % 2) * 255 : random() % 256);
            for (int16_t& v : codes) v = int16_t(random() % 4 == 0 ? (random() % 2) * 255 : random() % 256);
            // Code 1 copies code 0, code 4 copies code 2, code 7 copies code 3. The source c / 2
            // is always smaller than c, so the ranges never overlap. Each path must settle these
            // ties on the same index as the plain search.
            for (int c = 1; c < codeCount; c += 3)  // copies of earlier codes tie
                std::copy_n(&codes[size_t(c / 2) * size_t(dims)], dims, &codes[size_t(c) * size_t(dims)]);
            std::copy_n(codes.begin(), dims, vectors.begin());  // a vector on a code
            std::vector<uint32_t> index(count), distance(count), second(count);
            NearestCodesPlain(vectors.data(), count, dims, codes.data(), codeCount, index.data(),
                              distance.data(), second.data());
            const SearchCodes prepared = PrepareCodes(codes.data(), codeCount, dims);
            for (SearchPath path : {kSearchSse2, kSearchAvx2}) {
                // A path that this processor lacks is passed over, so a run here vouches only for
                // the paths that the machine offers.
                if (!SearchPathAvailable(path)) continue;
                // The second result is optional and null turns it off; index and distance must be
                // the same either way. With a single code there is no runner-up, yet the paths
                // must still write what the plain search writes.
                for (bool withSecond : {false, true}) {
                    std::vector<uint32_t> i2(count), d2(count), s2(count);
                    NearestBy(path, prepared, vectors.data(), count, i2.data(), d2.data(),
                              withSecond ? s2.data() : nullptr);
                    EXPECT_EQ(i2, index) << "path " << path << " dims " << dims << " codes " << codeCount;
                    EXPECT_EQ(d2, distance) << "path " << path << " dims " << dims << " codes " << codeCount;
                    if (withSecond) {
                        EXPECT_EQ(s2, second) << "path " << path << " dims " << dims;
                    }
                }
            }
        }
}

// The bounds only skip searches whose answer they already know: training
// with them gives exactly the codebook that searching everything gives.
TEST(EncodeTraining, BoundsChangeNothing) {
    for (int dims : {4, 16}) {
        std::mt19937 random{uint32_t(dims)};
        std::vector<int16_t> vectors(3000 * size_t(dims));
        // Vector 7 belongs to cluster 7 % 5 = 2, so its values lie in 80..139. Neighbouring
        // clusters are 40 apart but 60 wide, so they overlap and leave many vectors close to the
        // border between two codes, where a wrongly skipped search would matter.
        for (size_t i = 0; i < vectors.size(); ++i)
            vectors[i] = int16_t((i / size_t(dims)) % 5 * 40 + random() % 60);  // five loose clusters
        const DistinctVectors set = Distinct(vectors, dims);
        for (EncodeEffort effort : {EffortFast, EffortNormal, EffortMax}) {
            KMeansPlan plan = PlanFor(effort);
            plan.growSample = 1000;
            const std::vector<int16_t> bounded = TrainCodebook(set, dims, 16, plan);
            // The only difference between the two runs: set, code count, effort and growSample
            // stay the same. The comparison is exact, so training must also give the same result
            // each time it runs.
            plan.searchAll = true;
            EXPECT_EQ(TrainCodebook(set, dims, 16, plan), bounded) << "dims " << dims << " effort " << effort;
        }
    }
}

TEST(EncodeTraining, DistinctVectorsCountAndPoint) {
    // Four vectors of four values. The third repeats the first, and the fourth differs from it
    // only in its last value, so a comparison that stops early would merge them.
    const std::vector<int16_t> vectors = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 1, 2, 3, 5};
    const DistinctVectors set = Distinct(vectors, 4);
    EXPECT_EQ(set.values, (std::vector<int16_t>{1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 5}));
    EXPECT_EQ(set.weights, (std::vector<uint32_t>{2, 1, 1}));
    // Maps each input vector to its place among the distinct ones, which keep the order of first
    // appearance. The weights above therefore add up to the number of inputs: 2 + 1 + 1 = 4.
    EXPECT_EQ(set.of, (std::vector<uint32_t>{0, 1, 0, 2}));
}

// ---- Limits and refusals ------------------------------------------------------

struct Refusal {
    EncodeLayout layout;
    int pixelFormat;
    bool mips;
    int width, height;
    const char* word;  // the reason names the rule
    // The defaults let most rows stop at the word; only the last three of the table set dither or
    // a palette encoding.
    bool dither = false;
    int paletteEncoding = kPaletteAuto;
};

TEST(EncodeRefusal, EachRuleRefusesWithOneLineAndNoBytes) {
    // Each row is meant to break the rule its word names. For instance 40000 x 30000 passes the
    // 65535 side limit, but at two bytes a texel it needs 2400000000 bytes, more than the
    // 2147483648 of 2 GiB.
    const Refusal cases[] = {
        {EncodeTwiddled, 1, true, 16, 8, "power of two"},
        {EncodeTwiddled, 1, true, 12, 12, "power of two"},
        {EncodeVq, 1, true, 6, 6, "power of two"},
        {EncodeSmallVq, 1, true, 2, 2, "multiple of 4"},
        {EncodeTwiddled, 1, false, 1025, 4, "1024"},
        {EncodeTwiddled, 6, false, 4, 1025, "1024"},
        {EncodeTwiddled, 5, false, 1, 1, "even"},
        {EncodeTwiddled, 5, false, 4, 3, "powers of two"},
        {EncodeTwiddled, 1, false, 300, 200, "powers of two"},
        {EncodeTwiddled, 2, false, 256, 255, "powers of two"},
        {EncodeTwiddled, 1, false, 12, 8, "--layout linear"},
        {EncodeVq, 1, false, 12, 8, "powers of two"},
        {EncodeSmallVq, 1, false, 12, 8, "powers of two"},
        {EncodeTwiddled, 6, false, 8, 4, "square"},
        {EncodeTwiddled, 5, false, 4, 8, "square"},
        {EncodeTwiddled, 3, false, 1, 4, "even width"},
        {EncodeLinear, 3, false, 5, 4, "even width"},
        {EncodeVq, 3, false, 4, 4, "yuv422"},
        {EncodeSmallVq, 3, false, 4, 4, "yuv422"},
        {EncodeTwiddled, 3, true, 4, 4, "mip"},
        {EncodeVq, 1, false, 2050, 2, "2048"},
        {EncodeVq, 0, false, 5, 4, "even"},
        {EncodeVq, 2, false, 4, 5, "even"},
        {EncodeSmallVq, 1, false, 4, 6, "multiple of 4"},
        {EncodeSmallVq, 1, false, 3, 4, "even"},
        {EncodeSmallVq, 1, false, 2, 2050, "2048"},
        {EncodeVq, 6, false, 4, 4, "16-bit"},
        {EncodeSmallVq, 5, false, 4, 4, "16-bit"},
        {EncodeLinear, 6, false, 4, 4, "16-bit"},
        {EncodeLinear, 1, true, 4, 4, "mip"},
        {EncodeLinear, 1, false, 65536, 1, "65535"},
        {EncodeLinear, 1, false, 40000, 30000, "2 GiB"},
        {EncodeTwiddled, 1, false, 0, 4, "empty"},
        {EncodeLinear, 1, false, 4, 0, "empty"},
        {EncodeTwiddled, 7, false, 4, 4, "pixel format"},
        {EncodeTwiddled, 4, false, 4, 4, "pixel format"},
        {EncodeTwiddled, 1, false, 4, 4, "dither", true},
        {EncodeTwiddled, 2, false, 4, 4, "palette", false, kPalette8888},
        {EncodeTwiddled, 6, false, 4, 4, "palette encoding", false, 3},
    };
    // Room for 8 x 8 pixels only, although some rows claim far larger sizes: the size check has to
    // come before any pixel is touched, or the encoder would read past this buffer.
    const Bytes picture(4 * 8 * 8, 200);
    for (const Refusal& c : cases) {
        EncodeOptions o;
        o.layout = c.layout, o.pixelFormat = c.pixelFormat, o.mips = c.mips;
        o.dither = c.dither, o.paletteEncoding = c.paletteEncoding;
        const std::string reason = CheckEncodable(o, c.width, c.height);
        // The pixels are not read: the size alone is refused.
        const EncodedTexture e = EncodeTexture(o, {picture.data(), c.width, c.height});
        const std::string what = std::string(c.word) + " (" + std::to_string(c.width) + " x " +
                                 std::to_string(c.height) + ", layout " + std::to_string(c.layout) +
                                 ", pf " + std::to_string(c.pixelFormat) + ")";
        EXPECT_FALSE(e.ok) << what;
        EXPECT_TRUE(e.texture.empty() && e.palette.empty()) << what;
        // Both entry points must give the same text, so a caller can ask CheckEncodable first and
        // trust that EncodeTexture will not answer differently.
        EXPECT_EQ(e.reason, reason) << what;
        EXPECT_NE(reason.find(c.word), std::string::npos) << what << ": " << reason;
        EXPECT_EQ(reason.find('\n'), std::string::npos) << what;
    }
}

TEST(EncodeRefusal, NoPixelsIsRefused) {
    // CheckEncodable sees only options and sides, so a null picture has to be caught by
    // EncodeTexture itself.
    const EncodedTexture e = EncodeTexture(EncodeOptions(), {nullptr, 4, 4});
    EXPECT_FALSE(e.ok);
    EXPECT_FALSE(e.reason.empty());
    EXPECT_TRUE(e.texture.empty());
}

// The encoder takes exactly the sizes that the decoders read, per layout.
TEST(EncodeLimits, SidesAgreeWithTheDecoders) {
    // Small sides test the even, multiple-of-4 and power-of-two rules; the others crowd around the
    // limits 1024 and 2048. Each side is paired with each, 400 sizes for each kind.
    const int sides[] = {1, 2, 3, 4, 5, 6, 8, 12, 1022, 1023, 1024, 1025, 1026, 2044, 2046, 2047, 2048, 2049, 2050, 4096};
    struct Store {
        EncodeLayout layout;
        int pf;
    };
    const Store kinds[] = {{EncodeTwiddled, 0}, {EncodeTwiddled, 5}, {EncodeTwiddled, 6}, {EncodeVq, 1},
                          {EncodeSmallVq, 2}, {EncodeLinear, 1}};
    for (const Store& k : kinds)
        for (bool mips : {false, true}) {
            if (mips && k.layout == EncodeLinear) continue;
            for (int w : sides)
                for (int h : sides) {
                    EncodeOptions o;
                    o.layout = k.layout, o.pixelFormat = k.pf, o.mips = mips;
                    const bool accepted = CheckEncodable(o, w, h).empty();
                    // DataFormat 13 takes the sides DataFormat 1 takes, but
                    // only 16-bit texels; every twiddled and vector-quantised
                    // side is a power of two.
                    int df = ExpectedDataFormat(k.layout, k.pf, mips, w == h);
                    const bool rectangle = df == 13;
                    // The planner is asked about DataFormat 1 in place of 13, and the extra rule
                    // on texels is applied separately below.
                    if (rectangle) df = 1;
                    const Bytes header = EncodeHeader(k.pf, df, w, h);
                    // The header stands alone here, so the planner is told that unlimited bytes
                    // follow. That way only formats and sides decide, never a short file.
                    const TexturePlan plan = PlanTexture(AsHeader(header), UINT64_MAX);
                    const bool decodes = plan.pass[ColourPass].action == PassDecodes &&
                                         plan.pass[MaskPass].action == PassDecodes;
                    const bool mipShape = !mips || (w == h && (w & (w - 1)) == 0);
                    const bool powers = k.layout == EncodeLinear || (IsPowerOfTwo(w) && IsPowerOfTwo(h));
                    const bool texels = !rectangle || !IsIndexFormat(k.pf);
                    // An equality, so it fails both when the encoder accepts what cannot be
                    // decoded and when it refuses what could be. For 8 x 4 twiddled without mips,
                    // format 0 must be accepted and format 5 refused because of its texels.
                    EXPECT_EQ(accepted, decodes && mipShape && powers && texels)
                        << "layout " << k.layout << " pf " << k.pf << (mips ? " mips " : " ") << w << " x " << h;
                }
        }
}

// The largest and the thinnest pictures of each layout, flat so that they
// train at once, come back exactly.
TEST(EncodeLimits, ExtremeSidesComeBack) {
    struct Extreme {
        EncodeLayout layout;
        int pf;
        bool mips;
        int w, h;
    };
    const Extreme cases[] = {
        {EncodeTwiddled, 1, true, 1024, 1024}, {EncodeTwiddled, 2, false, 1024, 1},
        {EncodeTwiddled, 5, false, 1024, 1024}, {EncodeTwiddled, 6, true, 1024, 1024},
        {EncodeTwiddled, 1, false, 1, 1024},
        {EncodeVq, 0, true, 2048, 2048},       {EncodeVq, 1, false, 2048, 2},
        {EncodeSmallVq, 2, false, 2, 2048},    {EncodeSmallVq, 1, true, 2048, 2048},
        {EncodeLinear, 1, false, 3000, 1},
    };
    for (const Extreme& c : cases) {
        // One colour for the whole picture. In 1555 the word has its top bit set, making it
        // opaque, with red 3 and blue 17; 0x1234 has a non-zero alpha in 4444, so the colour is
        // visible there too.
        std::vector<uint32_t> words(size_t(c.w) * size_t(c.h), c.pf == 0 ? 0x8000u | (3 << 10) | 17 : 0x1234u);
        // Formats 5 and 6 hold indices and not colours, so their source colour is expanded as 565
        // instead.
        const Bytes picture = ExpandWords(words, c.pf == 5 || c.pf == 6 ? 1 : c.pf);
        EncodeOptions o;
        o.layout = c.layout, o.pixelFormat = c.pf, o.mips = c.mips;
        const Decoded d = EncodeAndRead(o, picture, c.w, c.h);
        ASSERT_TRUE(d.texture.ok) << c.w << " x " << c.h;
        EXPECT_TRUE(d.texture.rgba == picture) << "layout " << c.layout << " " << c.w << " x " << c.h;
    }
}

// ---- Options -----------------------------------------------------------------

TEST(EncodeOptionWords, TakeTheirWordsOnly) {
    // Each variable starts at, or was just left at, a value other than the one the next word
    // should give. A parser that returns true without storing anything would therefore fail.
    EncodeLayout layout = EncodeLinear;
    EXPECT_TRUE(ParseEncodeLayout("small-vq", &layout) && layout == EncodeSmallVq);
    EXPECT_TRUE(ParseEncodeLayout("twiddled", &layout) && layout == EncodeTwiddled);
    EXPECT_TRUE(ParseEncodeLayout("vq", &layout) && layout == EncodeVq);
    EXPECT_TRUE(ParseEncodeLayout("linear", &layout) && layout == EncodeLinear);
    int pf = -1;
    const std::pair<const char*, int> pixels[] = {{"1555", 0}, {"565", 1}, {"4444", 2}, {"index4", 5}, {"index8", 6}};
    for (const auto& p : pixels) EXPECT_TRUE(ParseEncodePixel(p.first, &pf) && pf == p.second) << p.first;
    const std::pair<const char*, int> palettes[] = {{"1555", 0}, {"565", 1}, {"4444", 2}, {"8888", 6}};
    for (const auto& p : palettes) EXPECT_TRUE(ParsePaletteEncoding(p.first, &pf) && pf == p.second) << p.first;
    EncodeEffort effort = EffortFast;
    EXPECT_TRUE(ParseEncodeEffort("max", &effort) && effort == EffortMax);
    EXPECT_TRUE(ParseEncodeEffort("normal", &effort) && effort == EffortNormal);
    EXPECT_TRUE(ParseEncodeEffort("fast", &effort) && effort == EffortFast);
    // Sets known values before the bad words: 99 is no pixel format or palette encoding, so the
    // checks at the end show that a failed parse leaves the output alone.
    layout = EncodeVq, pf = 99, effort = EffortNormal;
    for (const char* word : {"", "VQ", "smallvq", "vq ", "twiddle"}) EXPECT_FALSE(ParseEncodeLayout(word, &layout)) << word;
    // Pixel and palette words are separate sets: 8888 is valid only for palettes and index8 only
    // for pixels, so each is tried on the other parser. Numbers such as 0 or 6 are not accepted
    // for the names they stand for.
    for (const char* word : {"", "8888", "index16", "555", "0"}) EXPECT_FALSE(ParseEncodePixel(word, &pf)) << word;
    for (const char* word : {"", "index8", "888", "6"}) EXPECT_FALSE(ParsePaletteEncoding(word, &pf)) << word;
    for (const char* word : {"", "Max", "slow"}) EXPECT_FALSE(ParseEncodeEffort(word, &effort)) << word;
    EXPECT_EQ(layout, EncodeVq);
    EXPECT_EQ(pf, 99);
    EXPECT_EQ(effort, EffortNormal);
}

TEST(EncodeLike, TakesLayoutPixelsMipsAndIndexFromAnEncodedTexture) {
    struct Like {
        EncodeLayout layout;
        int pf;
        bool mips, gbix;
    };
    const Like cases[] = {{EncodeTwiddled, 0, false, true}, {EncodeTwiddled, 5, true, false},
                          {EncodeTwiddled, 6, true, true},  {EncodeVq, 2, true, true},
                          {EncodeSmallVq, 1, false, false}, {EncodeLinear, 2, false, true}};
    const Bytes picture = RandomWordsPicture(8, 8, 2, 1);
    for (const Like& c : cases) {
        EncodeOptions o;
        o.layout = c.layout, o.pixelFormat = c.pf, o.mips = c.mips, o.gbix = c.gbix;
        o.globalIndex = 0xDEADBEEF;
        const EncodedTexture e = EncodeTexture(o, {picture.data(), 8, 8});
        ASSERT_TRUE(e.ok) << e.reason;
        EncodeOptions base;
        // Effort, dither and palette encoding must pass through from base, so they are set to
        // values that are easy to recognise. The GBIX settings must instead be replaced: a texture
        // without a block has to turn gbix off and reset the index from 7 to 0.
        base.effort = EffortMax, base.dither = true, base.paletteEncoding = kPalette8888;
        base.gbix = true, base.globalIndex = 7;
        const GuardedBytes file(e.texture);
        const TextureLikeness like = OptionsLikeTexture(file.data, file.size, base);
        ASSERT_TRUE(like.ok) << like.reason;
        EXPECT_EQ(like.options.layout, c.layout);
        EXPECT_EQ(like.options.pixelFormat, c.pf);
        EXPECT_EQ(like.options.mips, c.mips);
        EXPECT_EQ(like.options.gbix, c.gbix);
        EXPECT_EQ(like.options.globalIndex, c.gbix ? 0xDEADBEEF : 0u);
        EXPECT_EQ(like.options.effort, EffortMax);
        EXPECT_TRUE(like.options.dither);
        EXPECT_EQ(like.options.paletteEncoding, kPalette8888);
        EXPECT_EQ(like.width, 8);
        EXPECT_EQ(like.height, 8);
    }
}

// Writes the stated length as given, low byte first, without comparing it with the body, so a test
// can build a block whose length does not match its contents.
Bytes WithGbix(uint32_t length, const Bytes& body, const Bytes& rest) {
    Bytes out = {'G', 'B', 'I', 'X', uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16),
                 uint8_t(length >> 24)};
    for (const Bytes* part : {&body, &rest})
        for (uint8_t b : *part) out.push_back(b);
    return out;
}

// Files a user may hand over by mistake, read within their bytes only.
TEST(EncodeLike, RefusesWhatHasNoEncoderAndReadsNothingBeyondTheFile) {
    const Bytes twiddled = EncodeHeader(1, 1, 4, 4);
    struct Case {
        const char* name;
        Bytes file;
        bool ok;
    };
    // A stated length of 0xFFFFFFFF added to an 8-byte block header wraps round to 7 in 32 bits,
    // which would look like a place inside the file; that row must be refused all the same. The
    // 15-byte row is one byte short of a full header.
    const Case cases[] = {
        {"empty", {}, false},
        {"GBIX alone", {'G', 'B', 'I', 'X'}, false},
        {"GBIX length only", WithGbix(8, {}, {}), false},
        {"GBIX past the end", WithGbix(0xFFFFFFFFu, {1, 2, 3, 4}, twiddled), false},
        {"GBIX of 2 bytes", WithGbix(2, {5, 6}, twiddled), true},
        {"header cut short", Bytes(twiddled.begin(), twiddled.begin() + 15), false},
        {"no magic", Bytes(16, 0), false},
        {"DataFormat 0", EncodeHeader(1, 0, 4, 4), false},
        {"DataFormat 10", EncodeHeader(1, 10, 4, 4), false},
        {"DataFormat 255", EncodeHeader(1, 255, 4, 4), false},
        {"PixelFormat 3", EncodeHeader(3, 1, 4, 4), true},
        {"PixelFormat 7", EncodeHeader(7, 1, 4, 4), false},
        {"DataFormat 13", EncodeHeader(1, 13, 8, 4), true},
        {"PixelFormat 4", EncodeHeader(4, 1, 4, 4), false},
        {"index pixels in VQ", EncodeHeader(6, 3, 4, 4), false},
        {"index pixels in linear", EncodeHeader(5, 9, 4, 4), false},
        {"DataFormat 5", EncodeHeader(2, 5, 4, 4), true},
        {"DataFormat 7", EncodeHeader(0, 7, 4, 4), true},
        {"16-bit mips for 4-bit pixels", EncodeHeader(5, 2, 4, 4), true},
    };
    for (const Case& c : cases) {
        const GuardedBytes file(c.file);
        const TextureLikeness like = OptionsLikeTexture(file.data, file.size, EncodeOptions());
        EXPECT_EQ(like.ok, c.ok) << c.name << ": " << like.reason;
        if (!c.ok) {
            EXPECT_FALSE(like.reason.empty()) << c.name;
        }
    }
    const GuardedBytes small(WithGbix(2, {5, 6}, twiddled));
    // The short block holds 5 and 6, low byte first, and the two absent high bytes count as zero.
    EXPECT_EQ(OptionsLikeTexture(small.data, small.size, EncodeOptions()).options.globalIndex, 0x0605u);
    // The encoder itself writes 4-bit mip chains as DataFormat 6. A file that pairs those pixels
    // with DataFormat 2 must still be understood as twiddled with mips.
    const GuardedBytes oddMips(EncodeHeader(5, 2, 4, 4));
    const TextureLikeness like = OptionsLikeTexture(oddMips.data, oddMips.size, EncodeOptions());
    EXPECT_TRUE(like.options.mips);
    EXPECT_EQ(like.options.layout, EncodeTwiddled);
}

}  // namespace
