// The container rule, the DataFormat table and its reverse, and the
// little-endian fields of decode/format.h and decode/endian.h. Fixtures
// are written byte by byte here from the format's description, so a
// reader and writer that agree on a wrong layout still fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "decode/endian.h"
#include "decode/format.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each cast keeps only the low eight bits of its shift, so the result doesn't depend on the host's
// byte order: Le32(0x12345678) gives 78 56 34 12. The fixtures use this rather than WriteLe32,
// which is itself under test below.
Bytes Le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// Parts are joined in the order given with nothing between them, and an empty part adds no bytes,
// so an offset in a case is the sum of the sizes before it.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Only the four magic bytes. Each case adds its own length field, which lets a case cut that field
// short or leave it out.
const Bytes kGbix = {'G', 'B', 'I', 'X'};
// A header with block length 0x0A0B0C0D, PixelFormat 1, DataFormat 9, 4 x 2.
const Bytes kHeader = {'P', 'V', 'R', 'T', 0x0D, 0x0C, 0x0B, 0x0A, 1, 9, 0, 0, 4, 0, 2, 0};

struct LocateCase {
    const char* name;
    Bytes file;
    LocateVerdict verdict;
    // Compared only when the verdict is TextureLocated; the 0 in the other rows is a filler.
    uint64_t headerOffset;
    // Expected true once the magic and the whole length field are there, even if no header
    // follows. A GBIX cut inside its length expects false.
    bool hasGbix;
    // Taken from at most four body bytes, bounded by both the stated length and the end of the
    // file: length 0x100 with the single byte 7F left gives 0x7F.
    uint32_t globalIndex;
};

// The file is copied into a buffer of exactly its size, so that a read
// past its end is a sanitizer fault.
TEST(LocateTexture, FollowsTheGbixRuleWithinTheFile) {
    // The header is expected at 8 plus the body length: 8 + 8 = 16, 8 + 2 = 10, 8 + 0 = 8. In 32
    // bits, 8 + 0xFFFFFFF8 would come to 0 and 8 + 0xFFFFFFFF to 7, both inside the file, so those
    // two rows need the wider sum.
    const LocateCase cases[] = {
        {"bare header", kHeader, TextureLocated, 0, false, 0},
        {"encoder's GBIX", Cat({kGbix, Le32(8), Le32(0x12345678), Le32(0), kHeader}),
         TextureLocated, 16, true, 0x12345678},
        {"2-byte body: low bytes only", Cat({kGbix, Le32(2), {0x34, 0x12}, kHeader}),
         TextureLocated, 10, true, 0x1234},
        {"empty body", Cat({kGbix, Le32(0), kHeader}), TextureLocated, 8, true, 0},
        {"body runs past the file", Cat({kGbix, Le32(0x100), {0x7F}}), NoTextureHeader, 0, true,
         0x7F},
        {"GBIX without its length", Cat({kGbix, {8, 0}}), GbixEndsEarly, 0, false, 0},
        {"length FFFFFFFF does not wrap", Cat({kGbix, Le32(0xFFFFFFFFu), Le32(0x11223344), kHeader}),
         NoTextureHeader, 0, true, 0x11223344},
        {"length FFFFFFF8 does not wrap", Cat({kGbix, Le32(0xFFFFFFF8u), Le32(0x11223344), kHeader}),
         NoTextureHeader, 0, true, 0x11223344},
        {"header one byte short", Bytes(kHeader.begin(), kHeader.end() - 1), NoTextureHeader, 0,
         false, 0},
        {"other magic", Cat({{'P', 'V', 'R', 'X'}, Bytes(kHeader.begin() + 4, kHeader.end())}),
         NoTextureHeader, 0, false, 0},
        {"GBIX not at 0", Cat({{0}, kGbix, Le32(0), kHeader}), NoTextureHeader, 0, false, 0},
        {"three bytes", {'G', 'B', 'I'}, NoTextureHeader, 0, false, 0},
        {"empty", {}, NoTextureHeader, 0, false, 0},
    };
    for (const LocateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // For the empty row this is a zero-length array: the pointer is not null, yet no byte
        // behind it may be read.
        const std::unique_ptr<uint8_t[]> file(new uint8_t[c.file.size()]);
        std::copy(c.file.begin(), c.file.end(), file.get());
        const TextureLocation at = LocateTexture(file.get(), c.file.size());
        EXPECT_EQ(at.verdict, c.verdict);
        EXPECT_EQ(at.hasGbix, c.hasGbix);
        EXPECT_EQ(at.globalIndex, c.globalIndex);
        // Called before the verdict is looked at, so that refused files are also shown to give a
        // null header.
        const TextureHeader* header = LocatedHeader(file.get(), at);
        if (c.verdict != TextureLocated) {
            EXPECT_EQ(header, nullptr);
            continue;
        }
        // Must be an ASSERT, since the checks below read through the pointer.
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(at.headerOffset, c.headerOffset);
        // The header is a view into the caller's buffer and not a copy, so it is usable only while
        // that buffer lives.
        EXPECT_EQ(static_cast<const void*>(header), file.get() + c.headerOffset);
        EXPECT_EQ(at.blockLength, 0x0A0B0C0Du);
        EXPECT_EQ(HeaderBlockLength(header), 0x0A0B0C0Du);
        EXPECT_EQ(HeaderPixelFormat(header), 1);
        EXPECT_EQ(HeaderDataFormat(header), 9);
        EXPECT_EQ(HeaderWidth(header), 4);
        EXPECT_EQ(HeaderHeight(header), 2);
    }
}

// A reader that holds only the first 8 bytes: the offset is formed in 64
// bits, and a GBIX cut before its length field is told apart.
TEST(TextureHeaderOffset, ComesFromTheFirstEightBytes) {
    struct Case {
        Bytes first;
        uint64_t offset;
    };
    // Without the full magic the offset is 0, even for a lone GBI. With the magic but fewer than
    // eight bytes it is kHeaderOffsetCut. Otherwise it is 8 plus the length, with no check against
    // a file size, which the function isn't given.
    const Case cases[] = {
        {{}, 0},
        {{'G', 'B', 'I'}, 0},
        {{'P', 'V', 'R', 'T', 1, 2, 3, 4}, 0},
        {kGbix, kHeaderOffsetCut},
        {Cat({kGbix, {8, 0, 0}}), kHeaderOffsetCut},
        {Cat({kGbix, Le32(8)}), 16},
        {Cat({kGbix, Le32(0xFFFFFFFFu)}), uint64_t{0xFFFFFFFFu} + 8},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<uint8_t[]> first(new uint8_t[c.first.size()]);
        std::copy(c.first.begin(), c.first.end(), first.get());
        EXPECT_EQ(TextureHeaderOffset(first.get(), c.first.size()), c.offset) << c.first.size();
    }
}

TEST(TextureHeaderWriter, WritesTheBytesTheReaderTakes) {
    // The filler makes any byte the writer skips show up, including those that must be zero.
    Bytes header(16, 0xEE);
    WriteTextureHeader(header.data(), 1, 9, 4, 2, 0x0A0B0C0D);
    EXPECT_EQ(header, kHeader);
    // Reuses the buffer, so the old block length has to be overwritten with zeros. 258 is 0x0102,
    // stored as 02 01, which shows the order of a side's two bytes.
    WriteTextureHeader(header.data(), 255, 17, 65535, 258, 0);
    EXPECT_EQ(header, Bytes({'P', 'V', 'R', 'T', 0, 0, 0, 0, 255, 17, 0, 0, 0xFF, 0xFF, 2, 1}));
    Bytes gbix(16, 0xEE);
    WriteGbixBlock(gbix.data(), 0x01F0);
    EXPECT_EQ(gbix, Cat({kGbix, Le32(8), {0xF0, 0x01, 0, 0}, Le32(0)}));
}

// The table as the format lists it: the layout, and what comes before
// the full-size image.
TEST(DataFormatTable, NamesExactlyTheDecodedLayouts) {
    struct Row {
        int dataFormat;
        TextureDecoder decoder;
        MipChain mips;
    };
    const Row rows[] = {
        {1, DecoderTwiddled, MipsNone},     {2, DecoderTwiddled, MipsTexels16},
        {3, DecoderVq, MipsNone},           {4, DecoderVq, MipsCodes8},
        {5, DecoderTwiddled, MipsNone},     {6, DecoderTwiddled, MipsTexels4},
        {7, DecoderTwiddled, MipsNone},     {8, DecoderTwiddled, MipsTexels8},
        {9, DecoderLinear, MipsNone},       {16, DecoderSmallVq, MipsNone},
        {17, DecoderSmallVq, MipsCodes4},  {13, DecoderTwiddledRectangle, MipsNone},
    };
    for (int value = 0; value < 256; ++value) {
        SCOPED_TRACE(value);
        // Values missing from the rows keep this default, so a layout added to the table fails
        // here until it is listed.
        Row expected = {value, DecoderNone, MipsNone};
        for (const Row& r : rows)
            if (r.dataFormat == value) expected = r;
        const DataFormatRow row = DataFormatRowOf(value);
        // The value asked for comes back even when nothing decodes it.
        EXPECT_EQ(row.dataFormat, value);
        EXPECT_EQ(row.decoder, expected.decoder);
        EXPECT_EQ(row.mips, expected.mips);
    }
}

TEST(DataFormatTable, ReverseGivesWhatAWriterStores) {
    struct Case {
        TextureDecoder decoder;
        bool mips;
        TexelKind texels;
        int dataFormat;
    };
    // Twiddled without mips gives 1 for each texel kind listed, while with mips the kind picks 2,
    // 6 or 8, whose chains differ in size. 0 stands for a combination that has no DataFormat, such
    // as linear with mips.
    const Case cases[] = {
        {DecoderTwiddled, false, TexelsColour16, 1},  // never the aliases 5 and 7
        {DecoderTwiddled, false, TexelsIndex4, 1},
        {DecoderTwiddled, false, TexelsIndex8, 1},
        {DecoderTwiddled, true, TexelsColour16, 2},
        {DecoderTwiddled, true, TexelsOther16, 2},
        {DecoderTwiddled, true, TexelsIndex4, 6},
        {DecoderTwiddled, true, TexelsIndex8, 8},
        {DecoderTwiddled, true, TexelsBlank4, 0},
        {DecoderVq, false, TexelsColour16, 3},
        {DecoderVq, true, TexelsColour16, 4},
        {DecoderSmallVq, false, TexelsColour16, 16},
        {DecoderSmallVq, true, TexelsColour16, 17},
        {DecoderLinear, false, TexelsColour16, 9},
        {DecoderLinear, true, TexelsColour16, 0},
        {DecoderNone, false, TexelsColour16, 0},
        {DecoderNone, true, TexelsColour16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.decoder) + (c.mips ? " mips " : " ") +
                     std::to_string(c.texels));
        EXPECT_EQ(DataFormatFor(c.decoder, c.mips, c.texels), c.dataFormat);
    }
}

TEST(PixelFormats, OnlyFiveAndSixIndexAPalette) {
    for (int value = 0; value < 256; ++value)
        EXPECT_EQ(IsIndexPixelFormat(value), value == 5 || value == 6) << value;
}

// Width 8: M(8) = 1 + 16 + 4 + 1 = 22 and M(4) = 1 + 4 + 1 = 6.
TEST(DataFormatTable, MipChainBytesFollowTheWidth) {
    EXPECT_EQ(MipChainBytes(MipsNone, 8), 0u);
    // 22 texels at two bytes make 44, at half a byte 11, at one byte 22. A code covers 2 x 2
    // texels, so the code chains use M(4): 6 one-byte codes, or 3 bytes at half a byte each.
    EXPECT_EQ(MipChainBytes(MipsTexels16, 8), 44u);
    EXPECT_EQ(MipChainBytes(MipsTexels4, 8), 11u);
    EXPECT_EQ(MipChainBytes(MipsTexels8, 8), 22u);
    EXPECT_EQ(MipChainBytes(MipsCodes8, 8), 6u);
    EXPECT_EQ(MipChainBytes(MipsCodes4, 8), 3u);
    // The largest side: 2 M(65535) is past 32 bits' reach of an int.
    EXPECT_GT(MipChainBytes(MipsTexels16, 65535), uint64_t{0x7FFFFFFF});
}

TEST(Endian, FieldsAreLittleEndianAtAnyPosition) {
    // The leading AA shifts the fields by one byte and would show in the result if a read began
    // too early.
    const uint8_t bytes[] = {0xAA, 0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(ReadLe16(bytes + 1), 0x5678u);
    EXPECT_EQ(ReadLe32(bytes + 1), 0x12345678u);
    EXPECT_EQ(ReadLeBytes(bytes + 1, 3), 0x345678u);
    EXPECT_EQ(ReadLeBytes(bytes + 1, 1), 0x78u);
    // A count of zero gives 0, the same index an empty GBIX body is expected to have.
    EXPECT_EQ(ReadLeBytes(bytes + 1, 0), 0u);
    uint8_t out[5] = {0xAA, 0, 0, 0, 0xBB};
    // Every byte has its top bit set, so a sign extension would show. The four bytes end at out[4]
    // and replace the BB.
    WriteLe32(out + 1, 0xFFFEFDFCu);
    EXPECT_EQ(Bytes(out, out + 5), Bytes({0xAA, 0xFC, 0xFD, 0xFE, 0xFF}));
    // FE and FF remain from the previous write, which proves that only two bytes are touched.
    WriteLe16(out + 1, 0x12345678u);  // the high half is dropped
    EXPECT_EQ(Bytes(out, out + 5), Bytes({0xAA, 0x78, 0x56, 0xFE, 0xFF}));
}

}  // namespace
