// Malformed textures, converted in memory: every one must end as a clean
// refusal with its reason, or as exactly the bitmap the format defines.
// The expected outcome comes from the tests' model of the format
// (tests/model/format_model.h); a few cases also state it outright.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/hostile/hostile_support.h"
#include "tests/model/format_model.h"
#include "tests/model/texture_writer.h"

namespace {

std::string Describe(const std::vector<uint8_t>& file) {
    const int64_t at = model::HeaderOffset(file.data(), file.size());
    if (at < 0) return "no header, " + std::to_string(file.size()) + " bytes";
    const uint8_t* h = file.data() + at;
    return "pf " + std::to_string(h[8]) + " df " + std::to_string(h[9]) + " " +
           std::to_string(h[12] | h[13] << 8) + "x" + std::to_string(h[14] | h[15] << 8) +
           ", " + std::to_string(file.size()) + " bytes";
}

// Converts and compares verdict, header and pixel rows with the model.
void ExpectAsModel(const std::vector<uint8_t>& file, bool colourKey) {
    SCOPED_TRACE(Describe(file) + (colourKey ? ", keyed" : ", opaque"));
    const model::Conversion want = model::Convert(file.data(), file.size(), colourKey);
    const Converted got = ConvertBytes(file, colourKey);
    ASSERT_EQ(got.result, ExpectedResult(want.verdict)) << ConvertResultText(got.result);
    if (want.verdict != model::Converts) {
        EXPECT_FALSE(got.pixelsReturned);
        return;
    }
    EXPECT_EQ(got.info.biBitCount, want.bitsPerPixel);
    EXPECT_EQ(got.info.biWidth, want.width);
    EXPECT_EQ(got.info.biHeight, want.height);
    EXPECT_EQ(got.info.biSizeImage, want.imageBytes);
    EXPECT_TRUE(got.pixels == want.pixels) << "pixel rows differ";
}

std::vector<uint8_t> WithData(int pf, int df, int w, int h, uint64_t dataBytes, uint32_t seed) {
    std::vector<uint8_t> file = EncodeHeader(pf, df, w, h);
    const std::vector<uint8_t> data = Filler(size_t(dataBytes), seed);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// File bytes after the header that the model says both passes read.
uint64_t DataNeeded(int pf, int df, int w, int h) {
    const std::vector<uint8_t> header = EncodeHeader(pf, df, w, h);
    const uint64_t needed = model::Plan(header.data(), header.size()).bytesNeeded;
    return needed > 16 ? needed - 16 : 0;
}

// A small texture of one layout, with random texels or codes.
TextureSource Source(int pf, int df, int w, int h, uint32_t seed) {
    TextureSource s;
    s.pixelFormat = pf;
    s.dataFormat = df;
    s.width = w;
    s.height = h;
    const std::vector<uint8_t> r = Filler(size_t(4 * 256 * 2 + w * h * 2 + 16), seed);
    const bool vq = df == 3 || df == 4, small = df == 16 || df == 17;
    if (vq || small) {
        for (int i = 0; i < (vq ? 1024 : 64); ++i) s.codebook.push_back(uint16_t(r[2 * i] | r[2 * i + 1] << 8));
        for (int i = 0; i < (w / 2) * (h / 2); ++i) s.codes.push_back(uint8_t(r[i] % (vq ? 256 : 16)));
    } else {
        const int mask = pf == 5 ? 0x0F : pf == 6 ? 0xFF : 0xFFFF;
        for (int i = 0; i < w * h; ++i) s.texels.push_back(uint16_t((r[2 * i] | r[2 * i + 1] << 8) & mask));
    }
    return s;
}

// One valid texture of each layout (non-square where the layout allows),
// index formats for the twiddled mip chains, and GBIX variants.
std::vector<std::vector<uint8_t>> ValidTextures() {
    struct Sample { int pf, df, w, h; bool gbix; };
    const Sample samples[] = {
        {1, 1, 5, 3, false}, {0, 2, 8, 4, false}, {1, 3, 4, 6, false}, {2, 4, 8, 4, true},
        {2, 5, 3, 7, false}, {5, 6, 8, 4, false}, {1, 7, 4, 4, true},  {6, 8, 6, 5, false},
        {1, 9, 5, 3, true},  {0, 16, 6, 8, false}, {1, 17, 8, 4, false}, {5, 1, 4, 8, true},
        {6, 2, 7, 3, false},
    };
    std::vector<std::vector<uint8_t>> out;
    uint32_t seed = 1;
    for (const Sample& s : samples) {
        TextureSource src = Source(s.pf, s.df, s.w, s.h, seed++);
        src.gbix = s.gbix;
        src.gbixLength = seed % 2 ? 8 : 5;
        out.push_back(EncodeTexture(src));
    }
    return out;
}

TEST(Truncation, EveryPrefixOfEveryLayoutIsRefused) {
    for (const std::vector<uint8_t>& full : ValidTextures()) {
        SCOPED_TRACE(Describe(full));
        const int64_t at = model::HeaderOffset(full.data(), full.size());
        ASSERT_GE(at, 0);
        // The encoder writes exactly what the decoders read, so the last
        // byte matters too.
        ASSERT_EQ(model::Plan(full.data(), full.size()).bytesNeeded + uint64_t(at), full.size());
        ExpectAsModel(full, true);
        for (size_t length = 0; length < full.size(); ++length) {
            const std::vector<uint8_t> prefix(full.begin(), full.begin() + long(length));
            const ConvertResult want =
                int64_t(length) >= at + 16 ? ConvertTruncated : ConvertNotTexture;
            const Converted got = ConvertBytes(prefix, true);
            ASSERT_EQ(got.result, want) << "cut at " << length;
            ASSERT_FALSE(got.pixelsReturned);
        }
    }
}

TEST(GbixLength, HeaderFollowsTheBodyOrIsRefused) {
    const std::vector<uint8_t> texture = EncodeTexture(Source(1, 1, 5, 3, 7));
    const Converted plain = ConvertBytes(texture, true);
    ASSERT_EQ(plain.result, ConvertOk);
    for (uint32_t length : {0u, 4u, 8u}) {
        SCOPED_TRACE(length);
        const Converted got = ConvertBytes(WithGbix(length, Filler(length, 3), texture), true);
        ASSERT_EQ(got.result, ConvertOk);
        EXPECT_TRUE(got.pixels == plain.pixels);
        // A body one byte longer than the length says hides the magic.
        EXPECT_EQ(ConvertBytes(WithGbix(length, Filler(length + 1, 3), texture), true).result,
                  ConvertNotTexture);
    }
    // Lengths that reach past the end, among them the ones at which 8 + L
    // would wrap around 32 bits to 0 or 7.
    for (uint32_t length : {0x7FFFFFFFu, 0xFFFFFFF8u, 0xFFFFFFFFu, 0xFFFFFFFCu, 0x80000000u}) {
        SCOPED_TRACE(length);
        const Converted got = ConvertBytes(WithGbix(length, Filler(16, 3), texture), true);
        EXPECT_EQ(got.result, ConvertNotTexture);
        EXPECT_FALSE(got.pixelsReturned);
    }
    // A GBIX block too short for its own length field, and a header cut
    // short right behind it.
    EXPECT_EQ(ConvertBytes({'G', 'B', 'I', 'X', 0, 0, 0}, true).result, ConvertNotTexture);
    const std::vector<uint8_t> cut(texture.begin(), texture.begin() + 15);
    EXPECT_EQ(ConvertBytes(WithGbix(0, {}, cut), true).result, ConvertNotTexture);
}

const int kSides[] = {0, 1, 1023, 1024, 1025, 2047, 2048, 2049, 32768, 65535};
// Buffers up to this size are built and compared; larger outcomes that
// succeed (a layout that skips decoding at 4 GiB, say) are left out.
constexpr uint64_t kLargestBuilt = uint64_t{16} << 20;

class Dimensions : public testing::TestWithParam<int> {};

TEST_P(Dimensions, EachSideIsDecodedOrRefused) {
    const int df = GetParam();
    const bool twiddled = df == 1 || df == 2 || (df >= 5 && df <= 8);
    const std::vector<int> formats = twiddled ? std::vector<int>{1, 3, 5, 6} : std::vector<int>{1};
    int decoded = 0, refused = 0;
    for (int pf : formats)
        for (int w : kSides)
            for (int h : kSides) {
                const std::vector<uint8_t> header = EncodeHeader(pf, df, w, h);
                const model::Conversion plan = model::Plan(header.data(), header.size());
                if (plan.verdict == model::TooLarge || plan.verdict == model::Unsupported) {
                    // Refused on the header alone, however much data follows.
                    ExpectAsModel(header, true);
                    ExpectAsModel(WithData(pf, df, w, h, 4096, 1), true);
                    ++refused;
                    continue;
                }
                const uint64_t needed = DataNeeded(pf, df, w, h);
                if (needed > 0) {
                    const uint64_t shortBy1 = needed - 1 <= kLargestBuilt ? needed - 1 : 0;
                    const Converted got = ConvertBytes(WithData(pf, df, w, h, shortBy1, 2), true);
                    ASSERT_EQ(got.result, ConvertTruncated) << pf << " " << w << "x" << h;
                    ++refused;
                }
                if (needed > kLargestBuilt || plan.imageBytes > kLargestBuilt) continue;
                ExpectAsModel(WithData(pf, df, w, h, needed, uint32_t(w + h)), true);
                ++decoded;
            }
    // The table must reach both outcomes for every layout.
    EXPECT_GT(decoded, 0);
    EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, Dimensions,
                         testing::Values(1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17));

// One texture of each outcome, with all its data present, through the
// opaque conversion: the limits themselves are stated outright in
// PlanTexture.PassesLimitsAndKeying (tests/decode_test.cpp), so that the
// model cannot share a misreading; here the conversion must turn the plan's
// verdict into its result, also when only the mask pass, which the opaque
// conversion does not need, is outside its limits.
TEST(Dimensions, LimitsOfEachDecoder) {
    struct Case { int pf, df, w, h; ConvertResult want; };
    const Case cases[] = {
        {1, 1, 1024, 1024, ConvertOk},          {1, 1, 1025, 2, ConvertUnsupported},
        {1, 3, 2048, 2048, ConvertOk},          {1, 3, 2049, 2, ConvertUnsupported},
        {3, 1, 1025, 1, ConvertUnsupported},    {4, 1, 65535, 2, ConvertOk},
        {1, 9, 65535, 65535, ConvertTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pf) + "/" + std::to_string(c.df) + " " +
                     std::to_string(c.w) + "x" + std::to_string(c.h));
        const Converted got = ConvertBytes(WithData(c.pf, c.df, c.w, c.h, DataNeeded(c.pf, c.df, c.w, c.h), 5), false);
        EXPECT_EQ(got.result, c.want) << ConvertResultText(got.result);
    }
}

// Every pair of codes on an 8 by 4 texture, which is within the limits of
// every decoder (and non-square, so twiddled reads go past 32 texels).
TEST(CodeCombinations, EveryDataFormatWithEveryPixelFormat) {
    for (int df = 0; df < 256; ++df)
        for (int pf = 0; pf < 256; ++pf) {
            const uint64_t needed = DataNeeded(pf, df, 8, 4);
            const std::vector<uint8_t> exact = WithData(pf, df, 8, 4, needed, uint32_t(df * 256 + pf));
            ExpectAsModel(exact, true);
            ExpectAsModel(exact, false);
            std::vector<uint8_t> longer = exact;
            longer.resize(longer.size() + 7, 0xEE);  // bytes past the texture are ignored
            ExpectAsModel(longer, true);
            if (needed > 0) {
                const std::vector<uint8_t> cut(exact.begin(), exact.end() - 1);
                const Converted got = ConvertBytes(cut, true);
                ASSERT_EQ(got.result, ConvertTruncated) << "pf " << pf << " df " << df;
            }
            if (::testing::Test::HasFatalFailure()) return;
        }
}

// Which pairs decode anything at all, stated outright: each colour layout
// with the three colour formats, the twiddled ones also with the index
// formats and (mask pass only) the formats without a colour row, YUV 4:2:2
// everywhere, the rectangular layout with every 16-bit format.
TEST(CodeCombinations, OnlyKnownPairsReadData) {
    for (int df = 0; df < 256; ++df)
        for (int pf = 0; pf < 256; ++pf) {
            const bool twiddled = df == 1 || df == 2 || (df >= 5 && df <= 8);
            const bool colourLayout = df == 3 || df == 4 || df == 9 || df == 16 || df == 17;
            const bool sixteenBit = pf <= 3 || pf >= 7;
            const bool reads = (twiddled && pf != 4) || (colourLayout && pf <= 3) ||
                               (df == 13 && sixteenBit);
            const Converted got = ConvertBytes(EncodeHeader(pf, df, 8, 4), false);
            ASSERT_EQ(got.result, reads ? ConvertTruncated : ConvertOk) << "pf " << pf << " df " << df;
            if (!reads) {
                EXPECT_EQ(got.pixels, std::vector<uint8_t>(got.info.biSizeImage, 0));
            }
        }
}

}  // namespace
