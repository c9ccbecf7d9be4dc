// The tests' model of the format against worked values of the format's
// description (decode/decode.h, the README): every other test trusts it,
// so a misreading that the model and the product shared would otherwise
// pass unseen.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/model/format_model.h"
#include "tests/model/texture_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Where the full-size image begins, with M(8) = 22, M(4) = 6, M(6) = 11 and
// M(3) = 2 worked out by hand from "1 plus the squares of n / 2, n / 4, ...".
TEST(FormatModel, LayoutsBeginWhereTheFormatSays) {
    const struct { int df; uint32_t w; model::Kind kind; uint64_t data, codebook; } cases[] = {
        {1, 8, model::Twiddled, 16, 0},        {5, 8, model::Twiddled, 16, 0},
        {7, 8, model::Twiddled, 16, 0},        {2, 8, model::Twiddled, 16 + 2 * 22, 0},
        {6, 8, model::Twiddled, 16 + 22 / 2, 0}, {8, 8, model::Twiddled, 16 + 22, 0},
        {2, 6, model::Twiddled, 16 + 2 * 11, 0}, {3, 8, model::Vq, 2064, 16},
        {4, 8, model::Vq, 2064 + 6, 16},       {4, 6, model::Vq, 2064 + 2, 16},
        {16, 8, model::SmallVq, 144, 16},      {17, 8, model::SmallVq, 144 + 6 / 2, 16},
        {9, 8, model::Linear, 16, 0},          {0, 8, model::None, 0, 0},
        {10, 8, model::None, 0, 0},            {255, 8, model::None, 0, 0},
    };
    for (const auto& c : cases) {
        const model::Layout l = model::LayoutOf(c.df, c.w);
        EXPECT_EQ(l.kind, c.kind) << "DataFormat " << c.df;
        if (c.kind == model::None) continue;
        EXPECT_EQ(l.data, c.data) << "DataFormat " << c.df << " width " << c.w;
        EXPECT_EQ(l.codebook, c.codebook) << "DataFormat " << c.df;
    }
}

// Within every 2 by 2 square: top-left, bottom-left, top-right,
// bottom-right, recursively.
TEST(FormatModel, TwiddledOrderOfTheTopLeftFourByFour) {
    const uint64_t positions[4][4] = {{0, 2, 8, 10}, {1, 3, 9, 11}, {4, 6, 12, 14}, {5, 7, 13, 15}};
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(model::Position(x, y), positions[y][x]) << x << "," << y;
    EXPECT_EQ(model::Position(1023, 1023), (uint64_t{1} << 20) - 1);
}

// Bitmap colours keep each channel's top bits; full range repeats them into
// the low ones (README: 5 bits v become (v << 3) | (v >> 2), ...).
TEST(FormatModel, TexelColoursInTheBitmapAndAtFullRange) {
    const struct { uint16_t texel; int pf; Bytes bgr, rgba; } cases[] = {
        {0x7FFF, 0, {248, 248, 248}, {255, 255, 255, 0}},
        {0x8000, 0, {0, 0, 0}, {0, 0, 0, 255}},
        {0x07E0, 1, {0, 252, 0}, {0, 255, 0, 255}},
        {0xF800, 1, {0, 0, 248}, {255, 0, 0, 255}},
        {0x1234, 2, {64, 48, 32}, {34, 51, 68, 17}},
    };
    for (const auto& c : cases) {
        uint8_t bgr[3], rgba[4];
        model::ExpandBitmap(c.texel, c.pf, bgr);
        model::ExpandWord(c.texel, c.pf, rgba);
        EXPECT_EQ(Bytes(bgr, bgr + 3), c.bgr) << std::hex << c.texel;
        EXPECT_EQ(Bytes(rgba, rgba + 4), c.rgba) << std::hex << c.texel;
    }
}

// The key falls on twiddled 16-bit texels whose high byte is 0 to 15 or
// 255, and nowhere else.
TEST(FormatModel, MaskKeysHighBytesUpTo15And255) {
    for (uint32_t high = 0; high < 256; ++high) {
        uint8_t marker[3];
        model::MaskMarker(high << 8 | 0x5A, marker);
        EXPECT_EQ(model::Keys(marker), high <= 15 || high == 255) << high;
    }
}

// The verdict on headers alone and on data cut one byte short.
TEST(FormatModel, VerdictsAtTheLimits) {
    const struct { int pf, df, w, h; model::Verdict want; } cases[] = {
        {1, 1, 1025, 4, model::Unsupported}, {5, 1, 3, 4, model::Unsupported},
        {1, 3, 2050, 2, model::Unsupported}, {1, 16, 4, 6, model::Unsupported},
        {1, 3, 3, 2, model::Unsupported},    {1, 9, 65535, 65535, model::TooLarge},
        {4, 1, 8, 8, model::Converts},       {1, 10, 8, 8, model::Converts},
        {6, 9, 8, 8, model::Converts},       {1, 1, 8, 8, model::Truncated},
    };
    for (const auto& c : cases) {
        const Bytes header = EncodeHeader(c.pf, c.df, c.w, c.h);
        EXPECT_EQ(model::Plan(header.data(), header.size()).verdict, c.want)
            << "pf " << c.pf << " df " << c.df << " " << c.w << "x" << c.h;
    }
    // A twiddled 8 by 8 of 16-bit texels reads 128 bytes after the header.
    const Bytes whole = TextureBytes(1, 1, 8, 8, Bytes(128, 0));
    EXPECT_EQ(model::Plan(whole.data(), whole.size()).verdict, model::Converts);
    EXPECT_EQ(model::Plan(whole.data(), whole.size() - 1).verdict, model::Truncated);
}

}  // namespace
