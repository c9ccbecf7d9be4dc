// The decoders, the dispatch table, and the plan: limits, passes and the
// bytes each reads, checked before anything is decoded.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "decode/decode.h"
#include "decode/kernels.h"
#include "decode/rgba_image.h"
#include "tests/model/format_model.h"
#include "tests/support.h"
#include "tests/two_pass/two_pass_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Rows are padded up to a multiple of four bytes, so the size has to come from the stride: at 24
// bits a width of 5 takes 15 bytes of pixels in a row of 16, and three rows take 48. The buffers
// and expected images below are sized this way, and their fill bytes count.
size_t BufferBytes(int pf, int w, int h) { return size_t(RowStride(BitsPerPixel(pf), w)) * size_t(h); }

// Little-endian 16-bit texels as bytes.
Bytes Texels(const std::vector<uint16_t>& texels) {
    Bytes out;
    // The low byte goes first, so 0x1234 becomes 0x34, 0x12. The comma operator keeps both pushes
    // in the body of the loop without braces.
    for (uint16_t t : texels) out.push_back(uint8_t(t)), out.push_back(uint8_t(t >> 8));
    return out;
}

// ---- MipChainLength ---------------------------------------------------------

TEST(MipChainLength, WorkedValues) {
    // The length is one plus the squares of the sides got by halving again and again, rounding
    // down. For 9 the sides are 4, 2 and 1, which gives 1 + 16 + 4 + 1 = 22, the same as for 8.
    // The full-size level is not counted, and 0 and 1 have no smaller side, which leaves the 1.
    // The value for 65535 still fits an int, though its double does not.
    const struct { int n, length; } cases[] = {
        {0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 6}, {8, 22}, {16, 86}, {9, 22},
        {1024, 349526}, {65535, 1431524712},
    };
    for (const auto& c : cases) EXPECT_EQ(MipChainLength(c.n), c.length) << "n = " << c.n;
}

TEST(MipChainLength, PowersOfTwoAreOneMoreThanTheSmallerLevels) {
    // A power of two squared leaves the remainder 1 when divided by 3, so n * n + 2 divides
    // exactly: for 4 it is 18 / 3 = 6. The largest n is 32768, whose square is 2^30, so the
    // product stays inside an int.
    for (int n = 1; n <= 32768; n *= 2) EXPECT_EQ(MipChainLength(n), (n * n + 2) / 3) << n;
}

// ---- Colour expansion -------------------------------------------------------

TEST(ExpandTexel, WorkedValues) {
    // Row 0 splits a texel 5-5-5, row 1 5-6-5 and row 2 4-4-4, and the bits above the fields are
    // dropped. Each field is shifted to the top of its byte without filling the low bits. In row
    // 0, 0x1234 has red 4, green 17 and blue 20, which become 32, 136 and 160; in row 1 the green
    // field is 17 of 6 bits and becomes 68.
    const struct { uint16_t texel; int row; uint8_t blue, green, red; } cases[] = {
        {0x7FFF, 0, 248, 248, 248}, {0x8000, 0, 0, 0, 0},     {0x1234, 0, 160, 136, 32},
        {0xF800, 1, 0, 0, 248},     {0x07E0, 1, 0, 252, 0},   {0x1234, 1, 160, 68, 16},
        {0xF000, 2, 0, 0, 0},       {0x1234, 2, 64, 48, 32},  {0xFFFF, 2, 240, 240, 240},
        {0xFFFF, 0, 248, 248, 248}, {0x001F, 1, 248, 0, 0},
    };
    for (const auto& c : cases) {
        // The fourth byte stands for the next pixel. Finding it unchanged shows that a texel is
        // written as three bytes, in the order blue, green, red, and not as one 32-bit store.
        uint8_t px[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
        ExpandTexel(c.texel, ColourExpansion[c.row], px);
        EXPECT_EQ(Bytes(px, px + 4), (Bytes{c.blue, c.green, c.red, kUntouched}))
            << std::hex << "texel 0x" << c.texel << " row " << c.row;
    }
}

// The greatest channel values are 248 for five bits, 252 for six and 240 for four. The key colour
// 255, 0, 255 therefore cannot come out of these rows, and a keyed pixel stays distinct from a
// decoded one. Filling the low bits of a channel on expansion would break that.
TEST(ExpandTexel, NoTexelInAnyRowExpandsToA255Byte) {
    for (int row = 0; row < kColourExpansionRows; ++row)
        for (uint32_t t = 0; t <= 0xFFFF; ++t) {
            uint8_t px[3];
            ExpandTexel(t, ColourExpansion[row], px);
            // ASSERT stops at the first bad texel; EXPECT would report up to 65536 of them for a
            // row.
            ASSERT_TRUE(px[0] != 255 && px[1] != 255 && px[2] != 255) << t << " row " << row;
        }
}

// ---- Dispatch: where each DataFormat keeps its data --------------------------

struct LayoutCase {
    // The offsets count from the start of the header, which takes 16 bytes. The codebook offset is
    // compared for the two vector-quantised decoders alone, so the 0 in the other rows is a
    // filler.
    int dataFormat, width;
    TextureDecoder decoder;
    uint64_t dataOffset, codebookOffset;
};

TEST(PlanTexture, DataAndCodebookOffsets) {
    // With width 8 the chain is 22 texels: 44 bytes at 16 bits (16 + 44 = 60), 22 at 8 bits (38)
    // and 11 at 4 bits (27). The index chain goes by half the width: MipChainLength(4) = 6 bytes
    // after a codebook of 2048 gives 2070, and 3 bytes after one of 128 gives 147. A chain of one
    // texel at 4 bits rounds down to no byte, hence 16 for width 0.
    const LayoutCase cases[] = {
        {1, 8, DecoderTwiddled, 16, 0},      {2, 8, DecoderTwiddled, 60, 0},
        {3, 8, DecoderVq, 2064, 16},         {4, 8, DecoderVq, 2070, 16},
        {5, 8, DecoderTwiddled, 16, 0},      {6, 8, DecoderTwiddled, 27, 0},
        {7, 8, DecoderTwiddled, 16, 0},      {8, 8, DecoderTwiddled, 38, 0},
        {9, 8, DecoderLinear, 16, 0},        {16, 8, DecoderSmallVq, 144, 16},
        {17, 8, DecoderSmallVq, 147, 16},
        // Widths 0 and 1 have a chain length of 1.
        {2, 0, DecoderTwiddled, 18, 0},      {8, 0, DecoderTwiddled, 17, 0},
        {6, 0, DecoderTwiddled, 16, 0},      {4, 0, DecoderVq, 2065, 16},
        {17, 0, DecoderSmallVq, 144, 16},    {2, 1, DecoderTwiddled, 18, 0},
        {8, 1, DecoderTwiddled, 17, 0},      {6, 1, DecoderTwiddled, 16, 0},
        {4, 1, DecoderVq, 2065, 16},         {17, 1, DecoderSmallVq, 144, 16},
        {4, 9, DecoderVq, 2070, 16},
        {2, 1024, DecoderTwiddled, 16 + 2 * 349526, 0},
        // Twice the chain of 65535 does not fit an int.
        {2, 65535, DecoderTwiddled, 16 + 2 * uint64_t{1431524712}, 0},
        {0, 8, DecoderNone, 0, 0}, {10, 8, DecoderNone, 0, 0}, {255, 8, DecoderNone, 0, 0},
    };
    for (const LayoutCase& c : cases)
        for (int height : {4, 1, 3000}) {  // the height never takes part in a skip
            const Bytes header = EncodeHeader(1, c.dataFormat, c.width, height);
            // The size passed covers the header alone, and some widths are past the decoder's
            // limits. The layout has to be filled in all the same, since it depends on the
            // header's codes and width and not on whether the data is present.
            const TextureLayout layout = PlanTexture(AsHeader(header), header.size()).layout;
            SCOPED_TRACE(testing::Message() << "DF " << c.dataFormat << " W " << c.width
                                            << " H " << height);
            EXPECT_EQ(layout.decoder, c.decoder);
            // Without a decoder the offsets have no meaning, so the zeros in the table are not
            // compared.
            if (c.decoder == DecoderNone) continue;
            EXPECT_EQ(layout.dataOffset, c.dataOffset);
            if (c.decoder == DecoderVq || c.decoder == DecoderSmallVq) {
                EXPECT_EQ(layout.codebookOffset, c.codebookOffset);
            }
        }
}

TEST(Header, DimensionsOf32768AndMoreArePositive) {
    // Both sides are stored in 16 bits. Read as signed values, 40000 would come out as -25536 and
    // 65535 as -1, and would then pass any upper limit.
    const Bytes header = EncodeHeader(1, 9, 40000, 65535);
    EXPECT_EQ(HeaderWidth(AsHeader(header)), 40000);
    EXPECT_EQ(HeaderHeight(AsHeader(header)), 65535);
}

// The decoder really starts at the offset the table gives: the one marked
// texel or index sits there, everything around it is different.
TEST(DecodeTexture, ReadsTheFullSizeImageBehindTheMipChain) {
    // The markers are the data offsets of the table above for a width of 8, counted in the whole
    // file. A decoder that started at the mip chain, or one element off, would find the background
    // value in place of the marked one.
    const struct { int df, pf; size_t marker; } cases[] = {
        {2, 1, 60}, {6, 5, 27}, {8, 6, 38}, {4, 1, 2070}, {17, 1, 147},
        {1, 1, 16}, {3, 1, 2064}, {16, 1, 144}, {9, 1, 16},
    };
    const int w = 8, h = 4;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "DF " << c.df);
        Bytes data(2300, 0x22);
        const bool vq = IsVqFormat(c.df) || IsSmallVqFormat(c.df);
        if (vq) {
            // Code 0 black, code 1 a colour; every index but the marked one is 0.
            std::fill(data.begin(), data.end(), 0);
            // A code is four texels of two bytes, so code 1 takes bytes 8 to 15 of the codebook.
            // Each of its texels is 0xF81F, low byte first, which expands to blue 248, green 0,
            // red 248.
            for (int k = 0; k < 4; ++k) data[8 + 2 * size_t(k)] = 0x1F, data[9 + 2 * size_t(k)] = 0xF8;
        }
        Bytes file = TextureBytes(c.pf, c.df, w, h, data);
        // The value 1 selects code 1 in both index layouts: as a whole byte with 256 codes, and as
        // the low nibble, which is the upper block, with 16.
        if (vq) file[c.marker] = 0x01;
        else if (c.pf == 5) file[c.marker] = 0x29;  // pixel (0, 0) in the low nibble: 9
        else if (c.pf == 6) file[c.marker] = 0x9A;
        else file[c.marker] = 0x1F, file[c.marker + 1] = 0xF8;
        Bytes pixels(BufferBytes(c.pf, w, h), kUntouched);
        DecodeTexture(pixels.data(), AsHeader(file), ColourPass);
        // The image's top row is the last of the four in the buffer, so pixel (0, 0) is at three
        // strides: 4 bytes each at 4 bits, 8 at 8 bits. In the 4-bit output the left pixel is the
        // high nibble, while in the data the first texel is the low one, so the 9 changes place.
        if (c.pf == 5) EXPECT_EQ(pixels[3 * 4] >> 4, 9);
        else if (c.pf == 6) EXPECT_EQ(pixels[3 * 8], 0x9A);
        else EXPECT_EQ(PixelAt(pixels, w, h, 0, 0), (Bytes{248, 0, 248}));
    }
}

// ---- Linear layout ---------------------------------------------------------

TEST(DecodeLinear, ThreeByTwoPutsTheTopRowLast) {
    // Six different texels, so that a swapped pixel or row shows. In row 1 of the expansion table
    // they are 5-6-5.
    const std::vector<uint16_t> t = {0x1234, 0xF800, 0x07E0, 0x001F, 0xABCD, 0x5A5A};
    const GuardedBytes data(Texels(t));  // exactly 2 x W x H bytes
    Bytes pixels(24, kUntouched);
    DecodeLinear(pixels.data(), data.data, 3, 2, 1);
    Bytes expected(24, kUntouched);
    for (int i = 0; i < 6; ++i) {
        const Bytes px = Expanded(t[size_t(i)], 1);
        // A row is 9 bytes of pixels in a stride of 12. The first three texels are the top row and
        // go to offsets 12, 15 and 18, the other three to 0, 3 and 6. Bytes 9 to 11 and 21 to 23
        // keep the sentinel, which shows that the decoder leaves the fill alone.
        const size_t at = i < 3 ? 12 + 3 * size_t(i) : 3 * size_t(i - 3);
        std::copy(px.begin(), px.end(), expected.begin() + long(at));
    }
    EXPECT_EQ(pixels, expected);
}

// The two extremes of row filling. At width 1 the second texel, 0xF800, comes first in the buffer
// because rows run bottom-up; at width 4 the pixels end on a multiple of four and no byte of the
// row is left over.
TEST(DecodeLinear, StrideOfOneAndFourPixelRows) {
    const GuardedBytes data(Texels({0x1234, 0xF800, 0x07E0, 0x001F}));
    Bytes narrow(8, kUntouched);  // W = 1: a stride of 4, one fill byte a row
    DecodeLinear(narrow.data(), data.data, 1, 2, 1);
    Bytes expected = Expanded(0xF800, 1);
    expected.push_back(kUntouched);
    for (uint8_t b : Expanded(0x1234, 1)) expected.push_back(b);
    expected.push_back(kUntouched);
    EXPECT_EQ(narrow, expected);

    Bytes wide(12, kUntouched);  // W = 4: a stride of exactly 12
    DecodeLinear(wide.data(), data.data, 4, 1, 2);
    expected.clear();
    for (uint16_t t : std::vector<uint16_t>{0x1234, 0xF800, 0x07E0, 0x001F})
        for (uint8_t b : Expanded(t, 2)) expected.push_back(b);
    EXPECT_EQ(wide, expected);
}

TEST(DecodeLinear, WritesNothingForAnEmptyImageOrAPixelFormatWithoutColourRow) {
    const GuardedBytes data(Texels({0x1234, 0xF800, 0x07E0, 0x001F, 0xABCD, 0x5A5A}));
    // Pixel format 3 is listed because this function works through the colour rows and has none
    // for it. YUV textures in the linear layout are decoded all the same when they go through the
    // plan and DecodeImage, as the YUV tests below check.
    const struct { int w, h, pf; } cases[] = {{0, 3, 1}, {3, 0, 1}, {3, 2, 3}, {3, 2, 4}, {3, 2, 7}, {3, 2, 255}};
    for (const auto& c : cases) {
        Bytes pixels(24, kUntouched);
        DecodeLinear(pixels.data(), data.data, c.w, c.h, c.pf);
        EXPECT_EQ(pixels, Bytes(24, kUntouched)) << c.w << "x" << c.h << " PF " << c.pf;
    }
}

// ---- Dispatch ---------------------------------------------------------------

bool HasDecoder(int df) { return (df >= 1 && df <= 9) || df == 13 || df == 16 || df == 17; }

TEST(DecodeTexture, DataFormatsWithoutDecoderWriteNothing) {
    for (int df = 0; df < 256; ++df) {
        if (HasDecoder(df)) continue;
        // With 4096 bytes behind the header, a decoder picked by mistake, even one with a
        // 2048-byte codebook, would have data to decode and would change the pixels instead of
        // running off the end.
        const Bytes file = TextureBytes(1, df, 4, 4, Bytes(4096, 0x5A));
        for (PassKind pass : {ColourPass, MaskPass}) {
            Bytes pixels(48, kUntouched);
            DecodeTexture(pixels.data(), AsHeader(file), pass);
            EXPECT_EQ(pixels, Bytes(48, kUntouched)) << "DF " << df << " pass " << pass;
        }
    }
}

TEST(DecodeTexture, DataFormats5And7DecodeAs1) {
    // One pixel format for each path of the twiddled decoder: 16-bit texels, 4-bit and 8-bit
    // indices.
    for (int pf : {1, 5, 6}) {
        TextureSource s;
        s.pixelFormat = pf, s.dataFormat = 1, s.width = 6, s.height = 4;
        FillRandomImage(&s, 11);
        Bytes file = EncodeTexture(s);
        for (PassKind pass : {ColourPass, MaskPass}) {
            std::vector<Bytes> out;
            for (int df : {1, 5, 7}) {
                // Byte 9 of the file is the data format code. Changing it in place keeps the
                // texels identical, so a difference in the output can come from the dispatch
                // alone.
                file[9] = uint8_t(df);
                Bytes pixels(BufferBytes(pf, 6, 4), kUntouched);
                DecodeTexture(pixels.data(), AsHeader(file), pass);
                out.push_back(pixels);
            }
            // Without this check three untouched buffers would compare equal and the test would
            // pass with nothing decoded.
            EXPECT_NE(out[0], Bytes(out[0].size(), kUntouched));
            EXPECT_EQ(out[1], out[0]) << "PF " << pf << " pass " << pass;
            EXPECT_EQ(out[2], out[0]) << "PF " << pf << " pass " << pass;
        }
    }
}

TEST(DecodeTexture, MaskPassEqualsColourPassOutsideTheTwiddledLayouts) {
    for (int df : {3, 4, 9, 16, 17})
        for (int pf : {0, 1, 2}) {
            TextureSource s;
            s.pixelFormat = pf, s.dataFormat = df, s.width = 8, s.height = 4;
            FillRandomImage(&s, uint32_t(df * 10 + pf));
            // Texels the twiddled mask would key, so a mask pass would show.
            for (uint16_t& t : s.codebook) t = uint16_t(t & 0x0FFF);
            for (uint16_t& t : s.texels) t = uint16_t(t & 0x0FFF);
            const Bytes file = EncodeTexture(s);
            Bytes colour(BufferBytes(pf, 8, 4), kUntouched), mask = colour;
            DecodeTexture(colour.data(), AsHeader(file), ColourPass);
            DecodeTexture(mask.data(), AsHeader(file), MaskPass);
            // Two buffers that no decoder touched would be equal too, so the colour pass has to
            // have written something.
            EXPECT_NE(colour, Bytes(colour.size(), kUntouched));
            EXPECT_EQ(mask, colour) << "DF " << df << " PF " << pf;
        }
}

// Every PixelFormat with every layout, on a non-square image, with the file
// ending exactly where the encoder ends it and the buffer exactly as large
// as the bitmap: a byte read or written past either end faults, in either
// pass and in the keyed and opaque image alike.
TEST(DecodeTexture, EveryPixelFormatStaysInsideTheFileAndTheBuffer) {
    for (int df = 1; df <= 17; ++df) {
        if (!HasDecoder(df)) continue;
        for (int pf = 0; pf < 256; ++pf) {
            // The rectangular layout takes sides that are powers of two only.
            const int w = df == DataTwiddledRectangle ? 8 : 6;
            TextureSource s;
            // Six by four meets the limits of the layouts other than the rectangular one: both
            // sides are even, for the 4-bit path, the blocks and the YUV pairs, and the height is
            // a multiple of 4, for the 16-code layout. Six is not a power of two, so its twiddled
            // positions have gaps.
            s.pixelFormat = pf, s.dataFormat = df, s.width = w, s.height = 4;
            FillRandomImage(&s, uint32_t(pf));
            const GuardedBytes file(EncodeTexture(s));
            const auto* header = reinterpret_cast<const TextureHeader*>(file.data);
            const TexturePlan plan = PlanTexture(header, file.size);
            ASSERT_EQ(plan.check, TextureFits) << "DF " << df << " PF " << pf;
            // These are the combinations where at least one pass reads texels up to the file's
            // last byte. A pixel format without a colour row still counts in the twiddled layouts,
            // because the mask pass looks at its 16-bit texels; 4 is the exception that neither
            // pass decodes. For the rest the plan may need less than the whole file, so the
            // shorter size is not tried.
            const bool decodes = pf <= 3 || (IsTwiddledFormat(df) && pf != 4) ||
                                 (df == DataTwiddledRectangle && pf >= 7);
            if (decodes) {
                // One byte less has to be refused. Together with the fit above this pins the end
                // of the plan's reads to the exact last byte, neither short of it nor past it.
                EXPECT_EQ(PlanTexture(header, file.size - 1).check, TextureTruncated)
                    << "DF " << df << " PF " << pf;
            }
            for (PassKind pass : {ColourPass, MaskPass}) {
                GuardedBytes pixels(BufferBytes(pf, w, 4), kUntouched);
                DecodeTexture(pixels.data, header, pass);
            }
            // ASSERT, because the buffers below are allocated with the plan's size. If it were
            // wrong, DecodeImage would be tested against the wrong boundary.
            ASSERT_EQ(plan.imageBytes, BufferBytes(pf, w, 4));
            for (bool keyed : {true, false}) {
                GuardedBytes pixels(size_t(plan.imageBytes), kUntouched);
                DecodeImage(plan, header, pixels.data, keyed);
            }
        }
    }
}

// ---- Twiddle order ----------------------------------------------------------

// The twiddled position of (x, y) by the tests' model.
size_t Position(int x, int y) { return size_t(model::Position(uint32_t(x), uint32_t(y))); }

TEST(TwiddleTable, FirstAndLastEntries) {
    TwiddleTable t;
    BuildTwiddleTable(&t);
    // An entry is its index with the bits spread to the even places: 3 is binary 11 and becomes
    // 101, which is 5, and 8 becomes 64. Index 1023 has ten bits set and so fills the ten even
    // places up to 18.
    const uint32_t first[] = {0, 1, 4, 5, 16, 17, 20, 21, 64};
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(t.entry[i], first[i]) << i;
    EXPECT_EQ(t.entry[1023], 0x55555u);  // bits 0, 2, ..., 18
    // The model gives a y of i with x = 0, where y holds the even bits unshifted, so the entry
    // must equal it directly.
    for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(t.entry[i], model::Position(0, i)) << i;
}

TEST(TwiddleTable, TopLeftFourByFourPositions) {
    // The x entry is shifted up by one and the y entry is not, so the position runs down a column
    // first. At x = 2, y = 1 it is (4 << 1) | 1 = 9. Swapping the two would transpose the image.
    const uint32_t positions[4][4] = {{0, 2, 8, 10}, {1, 3, 9, 11}, {4, 6, 12, 14}, {5, 7, 13, 15}};
    TwiddleTable t;
    BuildTwiddleTable(&t);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ((t.entry[x] << 1) | t.entry[y], positions[y][x]) << x << "," << y;
}

// Texel n of the data, image rows from the top.
const int kEightByEight[8][8] = {
    {0, 2, 8, 10, 32, 34, 40, 42},     {1, 3, 9, 11, 33, 35, 41, 43},
    {4, 6, 12, 14, 36, 38, 44, 46},    {5, 7, 13, 15, 37, 39, 45, 47},
    {16, 18, 24, 26, 48, 50, 56, 58},  {17, 19, 25, 27, 49, 51, 57, 59},
    {20, 22, 28, 30, 52, 54, 60, 62},  {21, 23, 29, 31, 53, 55, 61, 63},
};

TEST(DecodeTwiddled, EightByEightArrangementOnThe16BitPath) {
    std::vector<uint16_t> t;
    // The texel's number becomes its green channel, with red and blue at 0, so each pixel tells
    // which texel it came from. The largest is 63 * 4 = 252, which fits the byte.
    for (int n = 0; n < 64; ++n) t.push_back(uint16_t(n << 5));  // 5-6-5 green = 4n
    const GuardedBytes data(Texels(t));
    Bytes pixels(192, kUntouched);
    DecodeTwiddled(pixels.data(), data.data, 8, 8, 1, ColourPass);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(PixelAt(pixels, 8, 8, x, y), (Bytes{0, uint8_t(4 * kEightByEight[y][x]), 0}))
                << x << "," << y;
    // This one offset is written out by hand, so the check does not rest on PixelAt's idea of the
    // row order: row 7 of 24 bytes, pixel 1, green byte. Pixel (1, 0) is texel 2, hence 8.
    EXPECT_EQ(pixels[7 * 24 + 3 * 1 + 1], 4 * 2);  // the top row is the buffer's last
}

TEST(DecodeTwiddled, EightByEightArrangementOnThe8BitPath) {
    Bytes texels;
    for (int n = 0; n < 64; ++n) texels.push_back(uint8_t(100 + n));
    const GuardedBytes data(texels);
    // An index is copied as it is in either pass, since the mask rule concerns 16-bit texels.
    for (PassKind pass : {ColourPass, MaskPass}) {
        Bytes pixels(64, kUntouched);
        DecodeTwiddled(pixels.data(), data.data, 8, 8, 6, pass);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(pixels[size_t(7 - y) * 8 + size_t(x)], 100 + kEightByEight[y][x])
                    << x << "," << y << " pass " << pass;
    }
}

// A texel whose high byte is below 0x10 becomes 255, 0, 255; any other gives its high byte in all
// three channels. 0x0FFF is therefore keyed and 0x1000 gives 16, 16, 16. A high byte of 255 gives
// white, whose blue and red are 255 as well, so ApplyColourKey takes it for keyed too.
TEST(DecodeTwiddled, MaskModeTexelTable) {
    const struct { uint16_t texel; uint8_t blue, green, red; } cases[] = {
        {0x0000, 255, 0, 255}, {0x0FFF, 255, 0, 255}, {0x0F00, 255, 0, 255},
        {0x1000, 16, 16, 16},  {0x8000, 128, 128, 128}, {0xFFFF, 255, 255, 255},
        {0xFF00, 255, 255, 255}, {0x10FF, 16, 16, 16}, {0xFE12, 254, 254, 254},
    };
    // The test looks at the high byte alone, whatever the PixelFormat.
    for (const auto& c : cases)
        for (int pf : {0, 1, 2, 3, 7, 255}) {
            const GuardedBytes data(Texels({c.texel}));
            Bytes pixels(4, kUntouched);
            DecodeTwiddled(pixels.data(), data.data, 1, 1, pf, MaskPass);
            EXPECT_EQ(pixels, (Bytes{c.blue, c.green, c.red, kUntouched}))
                << std::hex << "texel 0x" << c.texel << std::dec << " PF " << pf;
        }
}

// The same four texels would give pixels in the mask mode, where the pixel format plays no part
// for 16-bit data. In the colour mode there is no row to expand them with, and the buffer must
// stay as it was.
TEST(DecodeTwiddled, ColourModeWithoutColourRowWritesNothing) {
    const GuardedBytes data(Texels({0x1234, 0x0000, 0xFFFF, 0x8000}));
    for (int pf : {3, 4, 7, 255}) {
        Bytes pixels(16, kUntouched);
        DecodeTwiddled(pixels.data(), data.data, 2, 2, pf, ColourPass);
        EXPECT_EQ(pixels, Bytes(16, kUntouched)) << "PF " << pf;
    }
}

TEST(DecodeTwiddled, FiveByThreeLeavesTheLastByteOfEachRow) {
    // The largest position read is (T[4] << 1) | T[2] = 36.
    std::vector<uint16_t> t;
    // Adding 0x0421 raises each of the three 5-bit fields by one, carries apart, so neighbouring
    // positions differ in each channel and a read from the wrong one shows. The last value, at
    // position 36, is 0xB7E9 and does not wrap.
    for (uint32_t p = 0; p <= 36; ++p) t.push_back(uint16_t(0x2345 + p * 0x0421));
    const GuardedBytes data(Texels(t));
    Bytes pixels(48, kUntouched);
    DecodeTwiddled(pixels.data(), data.data, 5, 3, 0, ColourPass);
    Bytes expected(48, kUntouched);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const Bytes px = Expanded(t[Position(x, y)], 0);
            // The stride is 16 for 15 bytes of pixels. Row y of the image is row 2 - y of the
            // buffer, so pixel (4, 0) starts at 32 + 12 = 44 and byte 47 is fill.
            std::copy(px.begin(), px.end(), expected.begin() + long(size_t(2 - y) * 16 + 3 * size_t(x)));
        }
    EXPECT_EQ(pixels, expected);
}

TEST(DecodeTwiddled, NonSquareImageReadsUpToPosition47) {
    // The image has 32 pixels, but they are spread over 48 positions: the last, (7, 3), is at
    // (T[7] << 1) | T[3] = 42 | 5 = 47. A buffer of width times height texels would be too small
    // for an image wider than high.
    std::vector<uint16_t> t(48, 0x1111);
    t[47] = 0xF81F;
    const GuardedBytes data(Texels(t));  // one texel more would fault
    Bytes pixels(96, kUntouched);
    DecodeTwiddled(pixels.data(), data.data, 8, 4, 1, ColourPass);
    EXPECT_EQ(PixelAt(pixels, 8, 4, 7, 3), (Bytes{248, 0, 248}));
}

TEST(DecodeTwiddled, OneByOneReadsTexelZeroAndWritesThreeBytes) {
    const GuardedBytes data(Texels({0x1234}));
    // Both sides are guarded here: one texel to read, and four bytes to write of which the last
    // must stay. A kernel that loaded or stored a whole vector for so small an image would fault.
    GuardedBytes pixels(4, kUntouched);
    DecodeTwiddled(pixels.data, data.data, 1, 1, 2, ColourPass);
    EXPECT_EQ(pixels.Contents(), (Bytes{64, 48, 32, kUntouched}));
}

TEST(DecodeTwiddled, EmptyImagesWriteNothing) {
    // The data holds something to decode and the pixel buffer has room for it, so a loop that ran
    // once in spite of a zero side would leave a trace instead of passing unnoticed.
    const GuardedBytes data(Texels({0x1234, 0x5678}));
    for (int pf : {1, 5, 6})
        for (PassKind pass : {ColourPass, MaskPass})
            for (const auto& wh : {std::pair<int, int>{0, 2}, {2, 0}, {0, 0}}) {
                Bytes pixels(16, kUntouched);
                DecodeTwiddled(pixels.data(), data.data, wh.first, wh.second, pf, pass);
                EXPECT_EQ(pixels, Bytes(16, kUntouched));
            }
}

TEST(DecodeTwiddled, TwoByTwoOnThe4BitPath) {
    // Pixel (0, 0) = 1, (0, 1) = 2, (1, 0) = 3, (1, 1) = 4.
    const GuardedBytes data(Bytes{0x21, 0x43});
    for (PassKind pass : {ColourPass, MaskPass}) {
        Bytes pixels(8, kUntouched);
        DecodeTwiddled(pixels.data(), data.data, 2, 2, 5, pass);
        // The bottom row comes first: pixels 2 and 4 make 0x24, then 1 and 3 make 0x13. The left
        // pixel is in the high nibble. Each row is one byte of pixels and three of fill, which
        // stay untouched.
        const Bytes expected = {0x24, kUntouched, kUntouched, kUntouched,
                                0x13, kUntouched, kUntouched, kUntouched};
        EXPECT_EQ(pixels, expected) << "pass " << pass;
    }
}

TEST(DecodeTwiddled, IndexPathsIgnoreTheMaskFlag) {
    for (int pf : {5, 6}) {
        TextureSource s;
        s.pixelFormat = pf, s.dataFormat = 1, s.width = 8, s.height = 6;
        FillRandomImage(&s, 5);
        const Bytes file = EncodeTexture(s);
        Bytes colour(BufferBytes(pf, 8, 6), kUntouched), mask = colour;
        // These calls go past the header to the decoder itself. Data format 1 has no mip chain, so
        // its texels start right behind the 16 header bytes.
        DecodeTwiddled(colour.data(), file.data() + 16, 8, 6, pf, ColourPass);
        DecodeTwiddled(mask.data(), file.data() + 16, 8, 6, pf, MaskPass);
        EXPECT_NE(colour, Bytes(colour.size(), kUntouched));
        EXPECT_EQ(mask, colour) << "PF " << pf;
    }
}

// ---- Vector-quantised layouts -------------------------------------------------

// Texel k of code c: red carries the code's low 5 bits, blue its top 3, and
// green the texel's place in the block (5-6-5).
uint16_t CodeTexel(int c, int k) { return uint16_t(((c & 31) << 11) | (k << 5) | (c >> 5)); }

// A code is four texels, or 8 bytes: 256 codes make the 2048 bytes and 16 codes the 128 that the
// tests below step over to reach the indices. Each texel is unique within the book, so a wrong
// code and a wrong place in the block can be told apart.
Bytes Codebook(int codes) {
    std::vector<uint16_t> t;
    for (int c = 0; c < codes; ++c)
        for (int k = 0; k < 4; ++k) t.push_back(CodeTexel(c, k));
    return Texels(t);
}

// Writes the three bytes of one pixel at a byte offset of the expected bitmap. The caller allows
// for the bottom-up rows and the stride, and the texel is taken as 5-6-5.
void Put(Bytes& expected, size_t at, uint16_t texel) {
    const Bytes px = Expanded(texel, 1);
    std::copy(px.begin(), px.end(), expected.begin() + long(at));
}

TEST(DecodeVq, TwoByTwo) {
    // 0xB7 is 183, so its texels carry red 23 and blue 5 before expansion. The code uses both
    // parts of CodeTexel, and an index cut to five or four bits would show.
    const int c = 0xB7;
    Bytes data = Codebook(256);
    data.push_back(uint8_t(c));  // the one index byte
    const GuardedBytes file(data);
    Bytes pixels(16, kUntouched);
    DecodeVq(pixels.data(), file.data + 2048, file.data, 2, 2, 1);
    Bytes expected(16, kUntouched);
    // A block's texels run down the left column and then down the right one: 0 and 1 at x = 0, 2
    // and 3 at x = 1. With a stride of 8 the top row starts at byte 8, so texel 2 is at 8 + 3 = 11
    // and texel 1 at 0.
    Put(expected, 8, CodeTexel(c, 0));
    Put(expected, 11, CodeTexel(c, 2));
    Put(expected, 0, CodeTexel(c, 1));
    Put(expected, 3, CodeTexel(c, 3));
    EXPECT_EQ(pixels, expected);
}

TEST(DecodeVq, EightByEightBlockOffsets) {
    const int offsets[4][4] = {{0, 2, 8, 10}, {1, 3, 9, 11}, {4, 6, 12, 14}, {5, 7, 13, 15}};
    Bytes data = Codebook(256);
    // The blocks lie in the same twiddled order as single texels, on a grid of half the side.
    // Block (1, 0) is at offset 2 and so shows code 42, whose texel 3 is pixel (3, 1).
    for (int i = 0; i < 16; ++i) data.push_back(uint8_t(40 + i));  // offset i holds code 40 + i
    const GuardedBytes file(data);
    Bytes pixels(192, kUntouched);
    DecodeVq(pixels.data(), file.data + 2048, file.data, 8, 8, 1);
    for (int by = 0; by < 4; ++by)
        for (int bx = 0; bx < 4; ++bx)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(PixelAt(pixels, 8, 8, 2 * bx + k / 2, 2 * by + k % 2),
                          Expanded(CodeTexel(40 + offsets[by][bx], k), 1))
                    << "block " << bx << "," << by << " texel " << k;
}

TEST(DecodeSmallVq, TwoByFourWithIndexByte0x52) {
    Bytes data = Codebook(16);
    // One byte covers two blocks, one above the other. The low nibble, 2, is the upper block with
    // image rows 0 and 1; the high nibble, 5, is the lower one with rows 2 and 3.
    data.push_back(0x52);
    const GuardedBytes file(data);
    Bytes pixels(32, kUntouched);
    DecodeSmallVq(pixels.data(), file.data + 128, file.data, 2, 4, 1);
    Bytes expected(32, kUntouched);
    Put(expected, 24, CodeTexel(2, 0)), Put(expected, 27, CodeTexel(2, 2));  // image row 0
    Put(expected, 16, CodeTexel(2, 1)), Put(expected, 19, CodeTexel(2, 3));  // image row 1
    Put(expected, 8, CodeTexel(5, 0)), Put(expected, 11, CodeTexel(5, 2));   // image row 2
    Put(expected, 0, CodeTexel(5, 1)), Put(expected, 3, CodeTexel(5, 3));    // image row 3
    EXPECT_EQ(pixels, expected);
}

TEST(DecodeSmallVq, EightByEightAreaOffsets) {
    // An area is 2 pixels wide and 4 high and takes one byte. Its offset is the twiddled position
    // of its upper block divided by two, since the lowest bit of the block's y picks the nibble.
    // Area (2, 0) starts at block (2, 0), position 8, and so is byte 4.
    const int offsets[2][4] = {{0, 1, 4, 5}, {2, 3, 6, 7}};
    Bytes data = Codebook(16);
    // Byte i holds the codes 2i and 2i + 1, so a block's code equals its own twiddled position.
    // Byte 7 holds 14 and 15, and with it all 16 codes are used once.
    for (int i = 0; i < 8; ++i) data.push_back(uint8_t((2 * i) | ((2 * i + 1) << 4)));
    const GuardedBytes file(data);  // exactly 8 index bytes
    Bytes pixels(192, kUntouched);
    DecodeSmallVq(pixels.data(), file.data + 128, file.data, 8, 8, 1);
    for (int ay = 0; ay < 2; ++ay)
        for (int ax = 0; ax < 4; ++ax)
            for (int half = 0; half < 2; ++half)  // the low nibble codes the upper block
                for (int k = 0; k < 4; ++k)
                    EXPECT_EQ(PixelAt(pixels, 8, 8, 2 * ax + k / 2, 4 * ay + 2 * half + k % 2),
                              Expanded(CodeTexel(2 * offsets[ay][ax] + half, k), 1))
                        << "area " << ax << "," << ay << " half " << half << " texel " << k;
}

TEST(DecodeVq, EmptyImagesAndPixelFormatsWithoutColourRowWriteNothing) {
    const GuardedBytes big(Codebook(256));  // the codebook is read whole, no index byte
    const GuardedBytes small(Codebook(16));
    const struct { int w, h, pf; } cases[] = {{0, 2, 1}, {2, 0, 1}, {0, 0, 0}, {2, 4, 3}, {2, 4, 7}, {2, 4, 255}};
    for (const auto& c : cases) {
        Bytes pixels(32, kUntouched);
        const bool empty = c.w == 0 || c.h == 0;
        // For an empty image there is no index byte at all, so reading even the first one would
        // fault.
        const GuardedBytes index(Bytes(empty ? 0 : 1, 0));
        DecodeVq(pixels.data(), index.data, big.data, c.w, c.h, c.pf);
        DecodeSmallVq(pixels.data(), index.data, small.data, c.w, c.h, c.pf);
        EXPECT_EQ(pixels, Bytes(32, kUntouched)) << c.w << "x" << c.h << " PF " << c.pf;
    }
}

// ---- ApplyColourKey -------------------------------------------------------------

// Pixel (x, y) of a bottom-up 24-bit buffer with rows of `stride` bytes.
size_t At(int x, int y, int h, size_t stride) { return size_t(h - 1 - y) * stride + 3 * size_t(x); }

TEST(ApplyColourKey, KeysWhereMaskBlueAndRedAre255) {
    const int w = 5, h = 3;
    const size_t stride = 16;
    const Bytes header = EncodeHeader(1, 1, w, h);
    Bytes mask(48, 0);
    // At width 5 the pixels end at byte 14 of a row and byte 15 is fill. A walk that went through
    // the buffer three bytes at a time without skipping to the next row would get out of step
    // here.
    for (size_t r = 0; r < 3; ++r) mask[r * stride + 15] = 255;  // fill bytes that would pass
    // Blue and red decide and green does not: 255, 17, 255 is keyed, while 254 in either of the
    // two deciding channels is not. The corner pixels (0, 0) and (4, 0) and the last of the bottom
    // row check both ends of the walk.
    const struct { int x, y; uint8_t b, g, r; bool keyed; } cases[] = {
        {0, 0, 255, 0, 255, true},  {4, 0, 255, 255, 255, true}, {1, 1, 255, 17, 255, true},
        {2, 1, 254, 0, 255, false}, {3, 1, 255, 0, 254, false},  {4, 2, 255, 0, 255, true},
        {0, 2, 0, 0, 255, false},   {1, 2, 255, 0, 0, false},
    };
    for (const auto& c : cases) {
        const size_t o = At(c.x, c.y, h, stride);
        mask[o] = c.b, mask[o + 1] = c.g, mask[o + 2] = c.r;
    }
    Bytes colour(48);
    // The values 1 to 48 are all different and none is 0 or 255, so each byte the function writes,
    // and each it moves, can be seen.
    for (size_t i = 0; i < colour.size(); ++i) colour[i] = uint8_t(i + 1);
    Bytes expected = colour;
    for (const auto& c : cases)
        if (c.keyed) {
            const size_t o = At(c.x, c.y, h, stride);
            expected[o] = 255, expected[o + 1] = 0, expected[o + 2] = 255;
        }
    const Bytes maskBefore = mask;
    ApplyColourKey(colour.data(), mask.data(), AsHeader(header));
    EXPECT_EQ(colour, expected);
    // The mask is an input alone; the colour buffer is the one changed in place.
    EXPECT_EQ(mask, maskBefore);
}

TEST(ApplyColourKey, EmptyImagesLeaveBothBuffersAlone) {
    for (const auto& wh : {std::pair<int, int>{0, 3}, {5, 0}, {0, 0}}) {
        const Bytes header = EncodeHeader(1, 1, wh.first, wh.second);
        // A mask of 255 throughout would key each pixel visited, so one step of a loop over an
        // empty side would change the colours.
        Bytes colour(48, kUntouched), mask(48, 255);
        ApplyColourKey(colour.data(), mask.data(), AsHeader(header));
        EXPECT_EQ(colour, Bytes(48, kUntouched));
        EXPECT_EQ(mask, Bytes(48, 255));
    }
}

TEST(ApplyColourKey, IndexOutputsAreLeftAsTheyAre) {
    for (int pf : {4, 5, 6}) {
        const Bytes header = EncodeHeader(pf, 1, 8, 2);
        // At 8 bits the two rows take 16 bytes and at 4 bits 8, where 24-bit pixels would need 48.
        // The function therefore has to look at the header's pixel format before it touches either
        // buffer.
        const size_t bytes = size_t(RowStride(BitsPerPixel(pf), 8)) * 2;
        // Sized for the index depth: a 24-bit walk would run off the end.
        GuardedBytes colour(bytes, kUntouched), mask(bytes, 255);
        ApplyColourKey(colour.data, mask.data, AsHeader(header));
        EXPECT_EQ(colour.Contents(), Bytes(bytes, kUntouched)) << "PF " << pf;
        EXPECT_EQ(mask.Contents(), Bytes(bytes, 255)) << "PF " << pf;
    }
}

// ---- The plan: passes, limits and read extents ---------------------------------

// What each pass does, for the combinations of the two codes and for the
// sides at and past each decoder's limits, and whether the mask can key.
TEST(PlanTexture, PassesLimitsAndKeying) {
    // Skipped and outside limits are different answers. A pass is skipped when there is nothing to
    // decode for the pair of codes, and then the sides do not matter: format 4 is skipped even at
    // a width of 65535. A pass is outside its limits when a decoder exists but does not take these
    // sides.
    const PassAction D = PassDecodes, S = PassSkips, O = PassOutsideLimits;
    const struct { int pf, df, w, h; PassAction colour, mask; bool keys; } cases[] = {
        // The pairs of codes, on a 4 by 4 image.
        {1, 1, 4, 4, D, D, true},      {2, 5, 4, 4, D, D, true},     {3, 1, 4, 4, D, D, true},
        {7, 2, 4, 4, S, D, true},      {255, 8, 4, 4, S, D, true},   {4, 1, 4, 4, S, S, false},
        {4, 9, 4, 4, S, S, false},     {4, 3, 4, 4, S, S, false},    {5, 1, 4, 4, D, D, false},
        {6, 6, 4, 4, D, D, false},     {5, 3, 4, 4, S, S, false},    {6, 4, 4, 4, S, S, false},
        {5, 9, 4, 4, S, S, false},     {6, 16, 4, 4, S, S, false},   {5, 17, 4, 4, S, S, false},
        {3, 9, 4, 4, D, D, false},     {3, 3, 4, 4, D, D, false},    {2, 17, 4, 4, D, D, false},
        {0, 9, 4, 4, D, D, false},     {1, 10, 4, 4, S, S, false},   {1, 11, 4, 4, S, S, false},
        {3, 16, 4, 4, D, D, false},    {3, 2, 4, 4, D, D, true},     {3, 18, 4, 4, S, S, false},
        // Twiddled sides up to 1024; the 4-bit path on even ones only.
        {1, 1, 1025, 1, O, O, false},  {1, 1, 1, 1025, O, O, false}, {1, 2, 1024, 1024, D, D, true},
        {6, 8, 1025, 2, O, O, false},  {5, 6, 1024, 1024, D, D, false},
        {3, 1, 1026, 1, O, O, false},  {255, 7, 1, 1025, S, O, false},
        {1, 1, 1024, 1024, D, D, true}, {1, 2, 2, 1025, O, O, false}, {6, 8, 1023, 1023, D, D, false},
        {5, 6, 1023, 2, O, O, false},  {5, 1, 2, 3, O, O, false},
        {4, 1, 1025, 1, S, S, false},  {4, 1, 65535, 2, S, S, false},
        {5, 1, 3, 2, O, O, false},     {5, 2, 2, 3, O, O, false},
        {5, 8, 2, 2, D, D, false},     {6, 1, 3, 3, D, D, false},    {1, 1, 3, 3, D, D, true},
        {1, 1, 0, 5, D, D, true},      {1, 1, 5, 0, D, D, true},     {5, 1, 0, 0, D, D, false},
        // Vector-quantised sides up to 2048, even, a multiple of 4 high for 16 codes.
        {1, 3, 2050, 2, O, O, false},  {1, 4, 2, 2050, O, O, false}, {1, 3, 2048, 2048, D, D, false},
        {1, 16, 2048, 2048, D, D, false}, {1, 17, 2052, 4, O, O, false},
        {1, 3, 2049, 2, O, O, false},  {1, 4, 2047, 2, O, O, false}, {1, 3, 2, 1, O, O, false},
        {1, 16, 2050, 4, O, O, false}, {1, 17, 2, 6, O, O, false},
        {1, 3, 3, 2, O, O, false},     {2, 4, 2, 3, O, O, false},    {1, 16, 3, 4, O, O, false},
        {1, 16, 2, 6, O, O, false},    {0, 17, 2, 2, O, O, false},   {1, 16, 2, 8, D, D, false},
        {1, 3, 0, 0, D, D, false},     {1, 16, 0, 4, D, D, false},   {1, 16, 2, 0, D, D, false},
        // No limit where nothing decodes, nor on the linear layout.
        {1, 9, 65535, 3, D, D, false}, {1, 9, 2049, 1025, D, D, false}, {5, 3, 2049, 2049, S, S, false},
        {3, 16, 4, 3, O, O, false},    {1, 10, 65535, 65535, S, S, false},
        // YUV pairs texels along a row: an odd width is refused in every layout.
        {3, 1, 3, 2, O, O, false},     {3, 1, 1, 1, O, O, false},    {3, 9, 5, 2, O, O, false},
        {3, 9, 4, 3, D, D, false},     {3, 3, 6, 2, D, D, false},    {3, 1, 0, 3, D, D, true},
        // The rectangular layout: 16-bit texels, sides powers of two up to 1024.
        {1, 13, 8, 2, D, D, true},     {2, 13, 2, 8, D, D, true},    {0, 13, 4, 4, D, D, true},
        {3, 13, 8, 4, D, D, true},     {7, 13, 4, 8, S, D, true},    {5, 13, 4, 4, S, S, false},
        {6, 13, 8, 4, S, S, false},    {4, 13, 4, 4, S, S, false},   {1, 13, 1024, 1, D, D, true},
        {1, 13, 1, 1024, D, D, true},  {1, 13, 2048, 1024, O, O, false}, {1, 13, 4, 2048, O, O, false},
        {1, 13, 6, 2, O, O, false},    {1, 13, 8, 12, O, O, false},  {1, 13, 0, 4, O, O, false},
        {3, 13, 1, 4, O, O, false},    {255, 13, 3, 4, S, O, false},
    };
    for (const auto& c : cases) {
        const Bytes header = EncodeHeader(c.pf, c.df, c.w, c.h);
        // The largest possible size rules out a truncated file, so the check can report nothing
        // but the limits.
        const TexturePlan plan = PlanTexture(AsHeader(header), ~uint64_t{0});
        SCOPED_TRACE(testing::Message() << "PF " << c.pf << " DF " << c.df << " " << c.w << "x" << c.h);
        EXPECT_EQ(plan.pass[ColourPass].action, c.colour);
        EXPECT_EQ(plan.pass[MaskPass].action, c.mask);
        // The mask can key with 16-bit texels in a twiddled or rectangular layout whose mask pass
        // decodes. In the other layouts that pass gives plain colours, and for indices it gives
        // the indices, so neither has key pixels to merge.
        EXPECT_EQ(plan.maskCanKey, c.keys);
        // One pass outside its limits refuses the whole texture. Pixel format 255 in a twiddled
        // layout of 1 by 1025 has no colour pass to refuse, yet its mask pass is outside, and so
        // is the plan.
        const bool outside = c.colour == O || c.mask == O;
        EXPECT_EQ(plan.check, outside ? TextureOutsideLimits : TextureFits);
    }
}

TEST(PlanTexture, EveryByteReadMustBeInTheFile) {
    // The end is the largest position read plus one, not the area. An 8 by 4 twiddled image ends
    // after texel 47, one of 4 by 8 after texel 31. With 256 codes the 8 by 4 image has 4 by 2
    // blocks, the last at (5 << 1) | 1 = 11, hence 12 index bytes; with 16 codes two blocks share
    // a byte and 6 are enough. An empty image still needs the file to reach its data offset, and
    // one that nothing decodes needs the header alone.
    const struct { int pf, df, w, h; uint64_t needed; } cases[] = {
        {1, 1, 8, 4, 16 + 2 * 48},  // a non-square image reads up to position 47
        {1, 1, 4, 8, 16 + 2 * 32},  {6, 1, 8, 4, 16 + 48},     {5, 1, 8, 4, 16 + 24},
        {1, 2, 8, 4, 60 + 96},      {5, 6, 8, 4, 27 + 24},     {6, 8, 8, 4, 38 + 48},
        {1, 1, 1, 1, 18},           {1, 1, 0, 0, 16},          {1, 3, 2, 2, 2065},
        {1, 3, 0, 0, 2064},         {1, 4, 8, 4, 2070 + 12},   {1, 16, 2, 4, 145},
        {1, 16, 0, 0, 144},         {1, 17, 8, 4, 147 + 6},    {1, 9, 5, 3, 16 + 30},
        {1, 9, 0, 0, 16},           {1, 0, 8, 8, 16},          {3, 1, 8, 4, 16 + 2 * 48},
        {7, 2, 8, 4, 60 + 96},      {4, 2, 8, 4, 16},          {1, 2, 0, 4, 18},
        {1, 4, 0, 0, 2065},
        // Every texel of the rectangular layout, and YUV as any 16-bit texels.
        {1, 13, 8, 2, 16 + 2 * 16}, {3, 13, 2, 8, 16 + 2 * 16}, {7, 13, 16, 4, 16 + 2 * 64},
        {0, 13, 1, 1, 18},          {3, 9, 4, 3, 16 + 24},     {3, 16, 4, 4, 144 + 2},
    };
    for (const auto& c : cases) {
        const Bytes header = EncodeHeader(c.pf, c.df, c.w, c.h);
        SCOPED_TRACE(testing::Message() << "PF " << c.pf << " DF " << c.df << " " << c.w << "x" << c.h);
        EXPECT_EQ(PlanTexture(AsHeader(header), c.needed).readEnd, c.needed);
        EXPECT_EQ(PlanTexture(AsHeader(header), c.needed).check, TextureFits);
        // Where the header is all that is needed this passes 15, so the rule for a short header
        // has to give the same answer.
        EXPECT_EQ(PlanTexture(AsHeader(header), c.needed - 1).check, TextureTruncated);
    }
}

// Fewer than 16 bytes: the header is not read at all (its last byte here
// would fault), and nothing is planned.
TEST(PlanTexture, AShortHeaderIsNotRead) {
    const GuardedBytes header(Bytes{'P', 'V', 'R', 'T', 0, 0, 0, 0, 1, 1, 0, 0, 8, 0, 8});
    for (uint64_t available : {0, 4, 15}) {
        const TexturePlan plan = PlanTexture(reinterpret_cast<const TextureHeader*>(header.data), available);
        EXPECT_EQ(plan.check, TextureTruncated) << available;
        // The bytes that are there name a twiddled 5-6-5 texture of width 8. A size of 0 shows
        // that none of it was used, so a caller that allocates by the plan gets nothing.
        EXPECT_EQ(plan.imageBytes, 0u);
        EXPECT_EQ(plan.pass[ColourPass].action, PassSkips);
    }
}

// ---- DecodeImage ---------------------------------------------------------------------

// What no pass writes reads as 0: the fill bytes at the row ends, and whole
// images that nothing decodes.
TEST(DecodeImage, BytesThatNoPassWritesAreZero) {
    const struct { int pf, df; bool decodes; } cases[] = {
        {1, 1, true}, {0, 9, true}, {6, 1, true}, {1, 0, false}, {1, 10, false},
        {4, 1, false}, {5, 9, false}, {7, 9, false}, {7, 1, false},
    };
    for (const auto& c : cases)
        for (bool keyed : {false, true}) {
            SCOPED_TRACE(testing::Message() << "PF " << c.pf << " DF " << c.df << (keyed ? " keyed" : ""));
            TextureSource s;
            s.pixelFormat = c.pf, s.dataFormat = c.df, s.width = 5, s.height = 3;
            FillRandomImage(&s, 21);
            s.texels.assign(15, 0x5A5A);  // no texel of which the key or the colour gives 0
            const Bytes file = EncodeTexture(s);
            const TexturePlan plan = PlanTexture(AsHeader(file), file.size());
            ASSERT_EQ(plan.check, TextureFits);
            // The buffer starts full of the sentinel, so a zero found later was put there by
            // DecodeImage and does not come from the allocation.
            Bytes pixels(size_t(plan.imageBytes), kUntouched);
            DecodeImage(plan, AsHeader(file), pixels.data(), keyed);
            // For 24-bit pixels 15 bytes of each 16 are used, for 8-bit ones 5 of each 8. The
            // 4-bit case rounds down to 2, which does not matter because nothing is decoded there
            // and the whole image must be 0.
            const size_t stride = size_t(plan.rowStride), used = size_t(plan.bitsPerPixel) * 5 / 8;
            // Pixel format 7 in a twiddled layout has no colour pass, but in the keyed image its
            // mask pass runs. Its bytes then need not be 0, and the test asks no more than that
            // the sentinel is gone.
            const bool written = c.decodes || (keyed && plan.maskCanKey);
            for (size_t i = 0; i < pixels.size(); ++i) {
                const bool fill = i % stride >= used;
                if (fill || !written) ASSERT_EQ(pixels[i], 0) << "byte " << i;
                else ASSERT_NE(pixels[i], kUntouched) << "byte " << i;
            }
        }
}

// A plan that does not fit decodes nothing: a truncated texture whose
// decoder would read its missing last byte (which faults here).
TEST(DecodeImage, ATextureThatDoesNotFitIsNotDecoded) {
    for (int df : {1, 3, 9, 16, 13}) {
        TextureSource s;
        // The rectangular layout is tried with YUV, the others with 5-6-5, so that a path with its
        // own conversion has to respect the plan's check as well.
        s.pixelFormat = df == 13 ? 3 : 1, s.dataFormat = df, s.width = 8, s.height = 4;
        FillRandomImage(&s, 4);
        Bytes bytes = EncodeTexture(s);
        bytes.pop_back();
        const GuardedBytes file(bytes);
        const auto* header = reinterpret_cast<const TextureHeader*>(file.data);
        const TexturePlan plan = PlanTexture(header, file.size);
        ASSERT_EQ(plan.check, TextureTruncated) << "DF " << df;
        for (bool keyed : {false, true}) {
            Bytes pixels(size_t(plan.imageBytes), kUntouched);
            DecodeImage(plan, header, pixels.data(), keyed);
            // The plan gives the image's size even though the file is too short, and the image
            // must come out cleared. Sentinel bytes left here would reach a caller as
            // uninitialised pixels.
            EXPECT_EQ(pixels, Bytes(pixels.size(), 0)) << "DF " << df;
        }
    }
}

}  // namespace

// ---- YUV 4:2:2 and the rectangular layout ---------------------------------------

namespace {

// With U and V taken relative to 128, the values below follow R = Y + 1.375 V, G = Y - 0.34375 U -
// 0.6875 V and B = Y + 1.71875 U. For 10, 128, 132 the V part is 4, so R is 15.5 and rounds to 16,
// and G is 7.25 and rounds to 7.
struct YuvCase {
    uint8_t y, u, v;  // the pixel's luma, the pair's chroma
    uint8_t r, g, b;  // worked by hand from the conversion's factors
};
// Halves round up, below zero as above, and every channel clamps.
const YuvCase kYuvCases[] = {
    {100, 128, 128, 100, 100, 100},  // no chroma: grey
    {10, 128, 132, 16, 7, 10},       // R 15.5, G 7.25
    {10, 128, 124, 5, 13, 10},       // R 4.5, G 12.75
    {100, 144, 128, 100, 95, 128},   // G 94.5, B 127.5
    {250, 128, 255, 255, 163, 250},  // R 424.625 clamps, G 162.6875
    {5, 0, 128, 5, 49, 0},           // B -215 clamps
    {0, 255, 0, 0, 44, 218},         // R -176 clamps, G 44.34375, B 218.28125
};

// A texture of one pair per row in `df`: both pixels of row i take case i's
// chroma; the left takes its luma, the right luma 128.
Bytes YuvPairs(int df, TextureSource* s) {
    // Seven cases and one spare row make 8, because the rectangular layout refuses a height that
    // is not a power of two. Adding a case means keeping to that number or padding up to the next
    // power.
    const int rows = int(sizeof kYuvCases / sizeof kYuvCases[0]) + 1;  // 8: a power of two
    s->pixelFormat = PixelYuv422, s->dataFormat = df, s->width = 2, s->height = rows;
    // 0x8080 is luma 128 with neutral chroma, which leaves the spare last row grey.
    s->texels.assign(size_t(2 * rows), 0x8080);
    for (int i = 0; i + 1 < rows; ++i) {
        // The luma is the high byte of each texel. The low byte holds U in the left texel of a
        // pair and V in the right one, and both apply to both pixels.
        s->texels[size_t(2 * i)] = uint16_t(kYuvCases[i].y << 8 | kYuvCases[i].u);
        s->texels[size_t(2 * i + 1)] = uint16_t(128 << 8 | kYuvCases[i].v);
    }
    return EncodeTexture(*s);
}

// The model is the reference for the random textures below, so it is first held to numbers that
// come from neither decoder.
TEST(YuvModel, WorkedPixels) {
    for (const YuvCase& c : kYuvCases) {
        uint8_t rgba[4];
        model::YuvPixel(c.y, c.u, c.v, rgba);
        EXPECT_EQ(Bytes(rgba, rgba + 4), (Bytes{c.r, c.g, c.b, 255})) << int(c.y) << " " << int(c.u) << " " << int(c.v);
    }
}

// The worked pixels through the product's RGBA and bitmap, in a linear and
// in both twiddled layouts, where the two texels of a pair lie apart.
TEST(YuvDecode, WorkedPixelsInEveryKindOfLayout) {
    // In the twiddled layouts the two texels of a pair are two positions apart, such as 0 and 2 in
    // the top row, with a texel of the next row between them. Pairing texels as they follow in the
    // file would mix the chroma of two rows.
    for (int df : {DataLinear, DataTwiddled, DataTwiddledRectangle}) {
        TextureSource s;
        const Bytes file = YuvPairs(df, &s);
        const TexturePlan plan = PlanTexture(AsHeader(file), file.size());
        ASSERT_EQ(plan.check, TextureFits) << df;
        std::vector<Rgba> rgba(size_t(2 * s.height));
        EXPECT_EQ(DecodeRgba(plan, AsHeader(file), nullptr, rgba.data()), 0u);
        Bytes bitmap(size_t(plan.imageBytes));
        DecodeImage(plan, AsHeader(file), bitmap.data(), false);
        for (size_t i = 0; i < sizeof kYuvCases / sizeof kYuvCases[0]; ++i) {
            const YuvCase& c = kYuvCases[i];
            SCOPED_TRACE(testing::Message() << "DF " << df << " case " << i);
            // The RGBA image has its top row first and no fill, so with two pixels a row the left
            // one of row i is at 2 * i. The bitmap below needs the reversed row and the stride,
            // and has blue first.
            const Rgba& got = rgba[2 * i];
            EXPECT_EQ(Bytes({got.r, got.g, got.b, got.a}), (Bytes{c.r, c.g, c.b, 255}));
            const uint8_t* px = &bitmap[size_t(s.height - 1 - int(i)) * size_t(plan.rowStride)];
            EXPECT_EQ(Bytes(px, px + 3), (Bytes{c.b, c.g, c.r}));
        }
    }
}

// Random textures of every layout that carries 16-bit texels, against the
// model: the bitmap opaque and keyed, and RGBA.
TEST(YuvDecode, EveryLayoutMatchesTheModel) {
    // The widths are all even, since an odd one is refused for YUV, while heights may be odd in
    // the linear and plain twiddled layouts. The longest row, 1024, is the twiddled limit.
    const struct { int df, w, h; } cases[] = {
        {1, 8, 8},  {1, 6, 5},  {2, 16, 16}, {5, 10, 4}, {8, 4, 4}, {3, 8, 6}, {4, 8, 8},
        {16, 6, 8}, {17, 8, 8}, {9, 12, 3},  {9, 2, 1},  {13, 16, 4}, {13, 4, 16}, {13, 8, 8},
        {1, 1024, 2},
    };
    for (const auto& c : cases) {
        TextureSource s;
        s.pixelFormat = PixelYuv422, s.dataFormat = c.df, s.width = c.w, s.height = c.h;
        FillRandomImage(&s, uint32_t(c.df * 31 + c.w));
        const Bytes file = EncodeTexture(s);
        SCOPED_TRACE(testing::Message() << "DF " << c.df << " " << c.w << "x" << c.h);
        for (bool keyed : {false, true}) {
            const Converted got = ConvertBytes(file, keyed);
            ASSERT_EQ(got.result, ConvertOk);
            EXPECT_EQ(got.pixels, ExpectedPixels(s, keyed)) << (keyed ? "keyed" : "opaque");
        }
        const TexturePlan plan = PlanTexture(AsHeader(file), file.size());
        std::vector<Rgba> rgba(size_t(c.w) * size_t(c.h));
        DecodeRgba(plan, AsHeader(file), nullptr, rgba.data());
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; x += 2) {
                // U comes from the first texel of the pair and V from the second, for both pixels;
                // k changes nothing but the luma. This is why x goes up by two.
                const uint16_t first = SourceTexel(s, x, y), second = SourceTexel(s, x + 1, y);
                for (int k = 0; k < 2; ++k) {
                    uint8_t want[4];
                    model::YuvPixel((k ? second : first) >> 8, first & 0xFF, second & 0xFF, want);
                    const Rgba& p = rgba[size_t(y) * size_t(c.w) + size_t(x + k)];
                    ASSERT_EQ(Bytes({p.r, p.g, p.b, p.a}), Bytes(want, want + 4)) << x + k << "," << y;
                }
            }
    }
}

// Wide, tall and square, in every 16-bit colour format, opaque and keyed:
// the keyed bitmap takes the twiddled mask rule block by block.
TEST(TwiddledRectangle, WideTallAndSquareMatchTheModel) {
    const struct { int w, h; } shapes[] = {{16, 4}, {4, 16}, {8, 8}, {1024, 1}, {2, 64}, {1, 1}};
    for (const auto& shape : shapes)
        for (int pf : {0, 1, 2, 7}) {
            TextureSource s;
            s.pixelFormat = pf, s.dataFormat = DataTwiddledRectangle, s.width = shape.w, s.height = shape.h;
            FillRandomImage(&s, uint32_t(shape.w * 7 + shape.h + pf));
            // 0x0F00 has a high byte below 0x10 and 0xFF00 one of 255, so the two reach the key
            // colour by different ways. In the 1 by 1 shape both are the same texel and the second
            // value stays.
            s.texels[0] = 0x0F00, s.texels.back() = 0xFF00;  // keyed in the keyed bitmap
            const Bytes file = EncodeTexture(s);
            for (bool keyed : {false, true}) {
                const Converted got = ConvertBytes(file, keyed);
                ASSERT_EQ(got.result, ConvertOk);
                EXPECT_EQ(got.pixels, ExpectedPixels(s, keyed))
                    << shape.w << "x" << shape.h << " PF " << pf << (keyed ? " keyed" : "");
            }
        }
}

TEST(TwiddledRectangle, ASquareOneIsDataFormat1) {
    for (int pf : {1, 2, 3}) {
        TextureSource s;
        s.pixelFormat = pf, s.dataFormat = DataTwiddled, s.width = 16, s.height = 16;
        FillRandomImage(&s, uint32_t(pf));
        Bytes file = EncodeTexture(s);
        for (bool keyed : {false, true}) {
            const Converted square = ConvertBytes(file, keyed);
            // A square rectangle is a single twiddled block, so the same bytes must decode alike
            // under either code. Byte 9 holds that code and is put back afterwards, or the next
            // round would compare the rectangular layout with itself.
            file[9] = DataTwiddledRectangle;
            EXPECT_EQ(ConvertBytes(file, keyed).pixels, square.pixels) << pf;
            file[9] = DataTwiddled;
        }
    }
}

// Each tier's kernels run the blocks; all of them against the model.
TEST(TwiddledRectangle, EveryTierMatchesTheModel) {
    TextureSource s;
    s.pixelFormat = PixelRgb565, s.dataFormat = DataTwiddledRectangle, s.width = 64, s.height = 16;
    FillRandomImage(&s, 5);
    const Bytes file = EncodeTexture(s);
    for (int tier = TierPlain; tier < kKernelTiers; ++tier) {
        const DecodeKernels* kernels = KernelsOfTier(KernelTier(tier));
        // A tier without kernels on this processor is passed over. Calling each remaining one by
        // name covers those that the normal run-time choice would not pick here.
        if (kernels == nullptr) continue;
        for (Mode16 mode : {kColour16, kKeyed16}) {
            // Rows of 64 pixels take 192 bytes and have no fill, so the zeros are there to be
            // overwritten. The kernels are called directly, without DecodeImage to clear the
            // buffer first.
            Bytes pixels(BufferBytes(1, 64, 16), 0);
            DecodeTwiddledRectangleWith(*kernels, pixels.data(), file.data() + 16, 64, 16, 1, mode);
            EXPECT_EQ(pixels, ExpectedPixels(s, mode == kKeyed16)) << kernels->name;
        }
    }
}

TEST(UndecodedCode, SaysWhichCodeIsNotDecoded) {
    // When both codes are unknown the data format is the one named, as for 4 with 14. Pixel format
    // 7 counts as undecoded in a twiddled layout even though its mask pass runs, because it has no
    // colours. An odd width with YUV is a matter of limits and not of codes, so nothing is named.
    const struct { int pf, df, w; Undecoded what; } cases[] = {
        {1, 1, 4, NothingUndecoded},      {3, 9, 4, NothingUndecoded},
        {1, 13, 4, NothingUndecoded},     {4, 1, 4, PixelFormatUndecoded},
        {5, 9, 4, PixelFormatUndecoded},  {7, 1, 4, PixelFormatUndecoded},
        {1, 11, 4, DataFormatUndecoded},  {1, 0, 4, DataFormatUndecoded},
        {4, 14, 4, DataFormatUndecoded},  {1, 18, 4, DataFormatUndecoded},
        {3, 1, 3, NothingUndecoded},  // refused instead
    };
    for (const auto& c : cases) {
        const Bytes header = EncodeHeader(c.pf, c.df, c.w, 4);
        EXPECT_EQ(UndecodedCode(PlanTexture(AsHeader(header), ~uint64_t{0})), c.what)
            << "PF " << c.pf << " DF " << c.df;
    }
}

TEST(CodeNames, NamesForMessages) {
    EXPECT_STREQ(PixelFormatName(3), "YUV 4:2:2");
    // A name does not mean a decoder: pixel format 4 and data format 11 are named so that a
    // message can say what was met, though neither is decoded.
    EXPECT_STREQ(PixelFormatName(4), "bump map");
    EXPECT_STREQ(PixelFormatName(7), "unknown");
    EXPECT_STREQ(DataFormatName(11), "stride");
    EXPECT_STREQ(DataFormatName(13), "rectangular twiddled");
    // Codes without a name get a fixed text instead of a null pointer, so the result can be
    // printed for any of these values.
    for (int df : {0, 10, 12, 14, 15, 18, 255}) EXPECT_STREQ(DataFormatName(df), "unknown") << df;
}

}  // namespace
