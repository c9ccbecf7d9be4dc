// Bitmap sizes and the in-memory conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "convert/convert.h"
#include "platform/posix_text.h"
#include "tests/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- BuildBitmapInfo ----------------------------------------------------------

TEST(BuildBitmapInfo, DepthAndSizeTable) {
    // A row's bytes are width times bits over 8, rounded down, then padded to a multiple of 4.
    // Five 24-bit pixels take 15, so 16, and 3 rows give 48; nine 4-bit pixels count 4 bytes, so 2
    // rows give 8, and one such pixel counts 0. The last case, 65536 * 65535, still fits the
    // 32-bit field.
    const struct { int pf, w, h, bits; uint32_t sizeImage; } cases[] = {
        {1, 8, 8, 24, 192},   {0, 5, 3, 24, 48},   {5, 8, 8, 4, 32},    {6, 8, 8, 8, 64},
        {3, 8, 8, 24, 192},   {7, 8, 8, 24, 192},  {255, 8, 8, 24, 192}, {4, 8, 8, 4, 32},
        {2, 4, 3, 24, 36},    {1, 1, 1, 24, 4},    {5, 9, 2, 4, 8},     {5, 1, 3, 4, 0},
        {6, 5, 2, 8, 16},     {1, 0, 7, 24, 0},    {1, 7, 0, 24, 0},    {6, 0, 0, 8, 0},
        {1, 40000, 1, 24, 120000}, {6, 65535, 65535, 8, 65536u * 65535u},
    };
    for (const auto& c : cases) {
        const Bytes header = EncodeHeader(c.pf, 1, c.w, c.h);
        BITMAPINFOHEADER info;
        // Garbage first, so that a field BuildBitmapInfo forgets to set shows up instead of
        // passing as zero.
        std::memset(&info, 0xA5, sizeof info);
        BuildBitmapInfo(&info, AsHeader(header));
        SCOPED_TRACE(testing::Message() << "PF " << c.pf << " " << c.w << "x" << c.h);
        EXPECT_EQ(info.biSize, 40u);
        EXPECT_EQ(info.biWidth, c.w);
        // Positive, which in a bitmap means that the bottom row is stored first.
        EXPECT_EQ(info.biHeight, c.h);
        EXPECT_EQ(info.biPlanes, 1);
        EXPECT_EQ(info.biBitCount, c.bits);
        EXPECT_EQ(info.biCompression, 0u);
        EXPECT_EQ(info.biSizeImage, c.sizeImage);
        EXPECT_EQ(info.biXPelsPerMeter, 0);
        EXPECT_EQ(info.biYPelsPerMeter, 0);
        EXPECT_EQ(info.biClrUsed, 0u);
        EXPECT_EQ(info.biClrImportant, 0u);
    }
}

// ---- ConvertTextureBytes ----------------------------------------------------------

// Each case goes through ConvertBytes (tests/support.h): an exact-size copy,
// and no buffer handed back on failure.

TEST(ConvertTextureBytes, KeyCasesOfA16BitTwiddledTexture) {
    // A texel is keyed by its high byte alone: below 0x10, or exactly 0xFF. The values sit on both
    // sides of each limit.
    TextureSource s;
    s.pixelFormat = 1, s.dataFormat = 1, s.width = 32, s.height = 16;
    // The filler's high byte, 0x43, is far from both limits, so the rest of the image must come
    // out in its own colour.
    s.texels.assign(512, 0x4321);
    std::vector<uint16_t> keyed = {0x0000, 0x0FFF, 0xFF00, 0x0F00, 0xFFFF};
    std::vector<uint16_t> kept = {0x1000, 0x8000, 0x10FF};
    // 0xFEFF is the last value before the keyed 0xFF00. Running through every low byte shows that
    // none of them tips a high byte of 0xFE into the key.
    for (uint32_t low = 0; low < 256; ++low) kept.push_back(uint16_t(0xFE00 | low));
    // Carries on across both loops: 5 keyed and 3 + 256 kept values fill 264 of the 512 texels.
    size_t i = 0;
    for (uint16_t t : keyed) s.texels[i++] = t;
    for (uint16_t t : kept) s.texels[i++] = t;
    const Converted c = ConvertBytes(EncodeTexture(s), true);
    ASSERT_EQ(c.result, ConvertOk);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            const uint16_t t = s.texels[size_t(y) * 32 + size_t(x)];
            const bool isKeyed = std::find(keyed.begin(), keyed.end(), t) != keyed.end();
            // The key colour has the same bytes in either channel order; any other texel must be
            // its plain expansion.
            EXPECT_EQ(PixelAt(c.pixels, 32, 16, x, y), (isKeyed ? Bytes{255, 0, 255} : Expanded(t, 1)))
                << std::hex << "texel 0x" << t;
        }
}

// With no colour written the image stays black, and the key, which looks only at the texel's high
// byte, still marks its pixels.
TEST(ConvertTextureBytes, PixelFormatsWithoutColourRowGiveOnlyTheMaskInTwiddledLayouts) {
    for (int pf : {7, 255})
        for (int df : {1, 2, 8, 13}) {
            TextureSource s;
            s.pixelFormat = pf, s.dataFormat = df, s.width = 8, s.height = 4;
            FillRandomImage(&s, uint32_t(pf + df));
            // Set after the random fill, which would overwrite them: high bytes 0x00 and 0xFF are
            // keyed, 0x77 is not. The three pixel checks below read them back in this order.
            s.texels[0] = 0x0000, s.texels[1] = 0xFF12, s.texels[2] = 0x7777;
            const Bytes file = EncodeTexture(s);
            const Converted keyed = ConvertBytes(file, true), opaque = ConvertBytes(file, false);
            ASSERT_EQ(keyed.result, ConvertOk);
            ASSERT_EQ(opaque.result, ConvertOk);
            EXPECT_EQ(keyed.info.biBitCount, 24);
            EXPECT_EQ(keyed.pixels, ExpectedPixels(s, true)) << "PF " << pf << " DF " << df;
            EXPECT_EQ(PixelAt(keyed.pixels, 8, 4, 0, 0), (Bytes{255, 0, 255}));
            EXPECT_EQ(PixelAt(keyed.pixels, 8, 4, 1, 0), (Bytes{255, 0, 255}));
            EXPECT_EQ(PixelAt(keyed.pixels, 8, 4, 2, 0), (Bytes{0, 0, 0}));
            // Without the key there is nothing left to write.
            EXPECT_EQ(opaque.pixels, Bytes(opaque.pixels.size(), 0));
        }
}

// The bitmap has 4 or 8 bits a pixel, too small for 24-bit output: at 8x4 it holds 16 or 32 bytes
// where 24-bit rows would need 96. The conversion still succeeds and hands back zeros.
TEST(ConvertTextureBytes, CombinationsWithoutRoomForTheirPixelsDecodeNothing) {
    const struct { int pf, df; } cases[] = {
        {4, 1}, {4, 2}, {4, 3}, {4, 4}, {4, 5}, {4, 6}, {4, 7}, {4, 8}, {4, 9}, {4, 16}, {4, 17},
        {5, 3}, {5, 4}, {5, 9}, {5, 16}, {5, 17}, {6, 3}, {6, 4}, {6, 9}, {6, 16}, {6, 17},
    };
    for (const auto& c : cases) {
        TextureSource s;
        s.pixelFormat = c.pf, s.dataFormat = c.df, s.width = 8, s.height = 4;
        FillRandomImage(&s, 3);
        for (bool keyed : {true, false}) {
            const Converted out = ConvertBytes(EncodeTexture(s), keyed);
            ASSERT_EQ(out.result, ConvertOk) << "PF " << c.pf << " DF " << c.df;
            EXPECT_EQ(out.info.biBitCount, c.pf == 6 ? 8 : 4);
            EXPECT_EQ(out.pixels, Bytes(out.info.biSizeImage, 0)) << "PF " << c.pf << " DF " << c.df;
        }
    }
}

// Refused from the header alone: rows whose whole file bfSize cannot state,
// and rows beyond 256 MiB in any layout, decoded or not. Just under the
// limit the size is accepted (and the conversion fails, if at all, only for
// want of data).
TEST(ConvertTextureBytes, SizesBeyondTheBitmapLimitsAreRefused) {
    // Rows of 4096 pixels are 12288 bytes: 21845 of them make 268431360, which is 4096 below 256
    // MiB, and one more goes 8192 over. sizeImage is compared only where the result is ConvertOk.
    const struct { int pf, df, w, h; ConvertResult result; uint32_t sizeImage; } cases[] = {
        {1, 0, 21846, 65532, ConvertTooLarge, 0},  // 65540 x 65532 fits 32 bits, 54 more do not
        {1, 9, 65535, 65535, ConvertTooLarge, 0},
        {1, 9, 21846, 65535, ConvertTooLarge, 0},  // rows of 65540
        {1, 9, 21845, 65535, ConvertTooLarge, 0},  // rows of 65536: 4 GiB less 64 KiB
        {2, 9, 21845, 65535, ConvertTooLarge, 0},
        {6, 9, 16384, 16384, ConvertOk, 1u << 28},  // exactly 256 MiB; nothing decodes
        {6, 9, 16384, 16385, ConvertTooLarge, 0},   // one row of 16384 bytes more
        {1, 10, 4096, 21845, ConvertOk, 268431360},  // undecoded layout, 4 KiB under
        {1, 10, 4096, 21846, ConvertTooLarge, 0},   // 8 KiB over
        {1, 9, 4096, 21845, ConvertTruncated, 0},   // accepted, but the texels are missing
        {1, 9, 4096, 21846, ConvertTooLarge, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "PF " << c.pf << " DF " << c.df << " " << c.w << "x" << c.h);
        // Just the header, no texels. A size that is refused must therefore be refused before the
        // data is looked at, and ConvertTruncated shows that the size itself got through.
        const Converted out = ConvertBytes(EncodeHeader(c.pf, c.df, c.w, c.h), true);
        EXPECT_EQ(out.result, c.result) << ConvertResultText(out.result);
        if (c.result != ConvertOk) continue;
        EXPECT_EQ(out.info.biSizeImage, c.sizeImage);
        EXPECT_TRUE(std::all_of(out.pixels.begin(), out.pixels.end(), [](uint8_t b) { return b == 0; }));
    }
    // The size is worked out in 64 bits, beyond what biSizeImage can hold. 65535 pixels take
    // 196605 bytes, padded to 196608; the braces keep this product from overflowing an int.
    EXPECT_EQ(ImageSizeBytes(AsHeader(EncodeHeader(1, 9, 65535, 65535))), uint64_t{196608} * 65535);
    // 65540 * 65532 is 16 less than 4 GiB, so adding the 54 bytes of file headers no longer fits
    // 32 bits.
    EXPECT_EQ(ImageSizeBytes(AsHeader(EncodeHeader(1, 0, 21846, 65532))), uint64_t{0xFFFFFFF0u});
}

// A row per failure kind the conversion reports from memory; which sizes a
// decoder refuses and which bytes it needs are decode_test.cpp's tables.
TEST(ConvertTextureBytes, FailureReasons) {
    TextureSource s;
    s.pixelFormat = 1, s.dataFormat = 1, s.width = 8, s.height = 4;
    FillRandomImage(&s, 9);
    Bytes truncated = EncodeTexture(s);
    // One missing byte is enough for ConvertTruncated.
    truncated.pop_back();
    // The 15 bytes are a header one byte short, and the GBIX block ends inside its length field.
    // 1025 is one past the longest twiddled side. The last case succeeds with no texels because
    // data format 0 decodes nothing.
    const struct { const char* name; Bytes file; ConvertResult result; } cases[] = {
        {"empty", {}, ConvertNotTexture},
        {"15 bytes", Bytes{'P', 'V', 'R', 'T', 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1}, ConvertNotTexture},
        {"no magic", Bytes(64, 'x'), ConvertNotTexture},
        {"short GBIX", Bytes{'G', 'B', 'I', 'X', 0, 0, 0}, ConvertNotTexture},
        {"truncated 8x4", truncated, ConvertTruncated},
        {"1025 wide", TextureBytes(1, 1, 1025, 1, Bytes(4096, 0)), ConvertUnsupported},
        {"header only", EncodeHeader(1, 0, 8, 8), ConvertOk},
    };
    for (const auto& c : cases) EXPECT_EQ(ConvertBytes(c.file, true).result, c.result) << c.name;
}

// ---- Names in messages -------------------------------------------------------

// A file name's bytes as the command line hands them over (bytes that are not
// UTF-8 travel as U+DC80 to U+DCFF), and what a message must show of them.
TEST(Display, ControlsAndBytesThatAreNotUtf8AreEscaped) {
    // A backslash is doubled so that escapes stay unambiguous: a newline shows as \x0a, a name
    // that really contains those four characters as \\x0a. Some literals are split, as in
    // "\xc2\x9b" "2J", because a hex escape would take the following 2 as one more digit.
    const struct { const char* name; std::string bytes, shown; } cases[] = {
        {"plain", "tex.pvr", "tex.pvr"},
        {"UTF-8 of every length", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"newline", "fake: a.pvr: not a PVR texture\nx.pvr", "fake: a.pvr: not a PVR texture\\x0ax.pvr"},
        {"carriage return and tab", "a\rb\tc", "a\\x0db\\x09c"},
        {"escape sequence", "\x1b[2Jred", "\\x1b[2Jred"},
        {"DEL", "a\x7f", "a\\x7f"},
        {"C1 control in UTF-8", "a\xc2\x9b" "2J", "a\\xc2\\x9b" "2J"},
        {"stray bytes", "t\xff\xfe x\x80.pvr", "t\\xff\\xfe x\\x80.pvr"},
        {"sequence cut short", "\xe2\x82.pvr", "\\xe2\\x82.pvr"},
        {"sequence cut by the end", "a\xf0\x9f", "a\\xf0\\x9f"},
        {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"encoded surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"a backslash, a byte of a name here", "a\\b", "a\\\\b"},
        {"what an escape prints as", "a\\x0a", "a\\\\x0a"},
    };
    for (const auto& c : cases) {
        // Takes the same way as a real argument: a stray byte 0xFF becomes U+DCFF here, and
        // Display must turn it back into \xff.
        const std::wstring wide = WideFromUtf8(c.bytes.c_str());
        const std::string shown = Display(wide.c_str());
        EXPECT_EQ(shown, c.shown) << c.name;
        // The cast matters where char is signed: the bytes of valid UTF-8 from 0x80 up would be
        // negative and fail.
        for (const char ch : shown) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << c.name;
    }
    EXPECT_EQ(Display(L""), "");
}

}  // namespace
