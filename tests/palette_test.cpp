// Full-range colour expansion, the palette file readers and the mapping of
// indices through a palette bank.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "decode/palette.h"
#include "decode/rgba.h"
#include "tests/model/palette_writer.h"
#include "tests/support.h"

// Found by argument-dependent lookup, so beside Rgba in the global namespace.
static bool operator==(const Rgba& a, const Rgba& b) {
    // Alpha takes part, so an entry that differs only in its opacity fails a comparison.
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}
// The channels are bytes, which a stream would print as characters; the casts make failure
// messages show numbers.
static std::ostream& operator<<(std::ostream& os, const Rgba& c) {
    return os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

namespace {

using Bytes = std::vector<uint8_t>;

// No terminator is added, so a file made this way ends at the last character of its text.
Bytes Text(const std::string& s) { return {s.begin(), s.end()}; }

// ---- Full-range expansion ----------------------------------------------------

// Widening a field of `bits` bits must keep the field in its top bits, map 0
// to 0 and the top value to 255, and stay within 1 of the exact scaling.
void ExpectFullRange(uint8_t (*widen)(uint32_t), int bits) {
    const uint32_t top = (1u << bits) - 1;
    // The whole range of the field is tried: 16, 32 or 64 values.
    for (uint32_t v = 0; v <= top; ++v) {
        const uint8_t w = widen(v);
        // For 5 bits, v = 16 widens to 132, and 132 >> 3 is 16 again. The exact scaling is 16 *
        // 255 / 31, about 131.6, which is within the 1 allowed below.
        EXPECT_EQ(uint32_t(w) >> (8 - bits), v) << bits << "-bit " << v;
        EXPECT_LE(std::fabs(double(w) - v * 255.0 / top), 1.0) << bits << "-bit " << v;
        if (v > 0) {
            // Strictly rising values mean that no two field values share a result.
            EXPECT_GT(w, widen(v - 1)) << bits << "-bit " << v;
        }
    }
    EXPECT_EQ(widen(0), 0);
    EXPECT_EQ(widen(top), 255);
}

TEST(FullRange, EveryFieldWidthCoversZeroTo255) {
    ExpectFullRange(Widen4, 4);
    ExpectFullRange(Widen5, 5);
    ExpectFullRange(Widen6, 6);
}

// Texel 0x8410 as 5-6-5 splits into 16, 32 and 16. Five bits of 16 give 128 | 4 = 132 and six bits
// of 32 give 128 | 2 = 130, so a green field widened as if it had five bits would not match.
TEST(FullRange, WorkedTexels) {
    // Worked by hand from the bit layouts; every channel differs, so a
    // swapped or shifted field shows.
    const struct { uint32_t texel; int pixelFormat; Rgba rgba; } cases[] = {
        // 1-5-5-5: A RRRRR GGGGG BBBBB
        {0xFFFF, 0, {255, 255, 255, 255}},
        {0x7FFF, 0, {255, 255, 255, 0}},
        {0x8000, 0, {0, 0, 0, 255}},
        {0xC201, 0, {132, 132, 8, 255}},  // r 16, g 16, b 1
        {0x1234, 0, {33, 140, 165, 0}},   // r 4, g 17, b 20
        // 5-6-5: RRRRR GGGGGG BBBBB, always opaque
        {0x0000, 1, {0, 0, 0, 255}},
        {0xF800, 1, {255, 0, 0, 255}},
        {0x07E0, 1, {0, 255, 0, 255}},
        {0x001F, 1, {0, 0, 255, 255}},
        {0x8410, 1, {132, 130, 132, 255}},  // r 16, g 32, b 16
        {0x1234, 1, {16, 69, 165, 255}},    // r 2, g 17, b 20
        // 4-4-4-4: AAAA RRRR GGGG BBBB
        {0xF000, 2, {0, 0, 0, 255}},
        {0x0FFF, 2, {255, 255, 255, 0}},
        {0x1234, 2, {34, 51, 68, 17}},
        {0x8C40, 2, {204, 68, 0, 136}},
        // Bits above 15 are not part of a texel.
        {0x10000, 1, {0, 0, 0, 255}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandTexelRgba(c.texel, c.pixelFormat), c.rgba)
            << std::hex << "texel 0x" << c.texel << " format " << c.pixelFormat;
}

TEST(FullRange, FormatsWithoutColoursAreOpaqueBlack) {
    // The texel has all its bits set, so a channel leaking through would show as non-zero. The
    // values -1 and 255 check that numbers outside the list of formats end the same way.
    for (int pf : {3, 4, 5, 6, 7, -1, 255}) EXPECT_EQ(ExpandTexelRgba(0xFFFF, pf), (Rgba{0, 0, 0, 255})) << pf;
}

TEST(FullRange, AlphaOfEachFormat) {
    // All 65536 texels are tried. ASSERT ends the test at the first mismatch, which keeps a broken
    // expander from printing thousands of lines.
    for (uint32_t t = 0; t <= 0xFFFF; ++t) {
        ASSERT_EQ(ExpandArgb1555(t).a, (t & 0x8000) ? 255 : 0) << t;
        ASSERT_EQ(ExpandRgb565(t).a, 255) << t;
        // Times 17 repeats the nibble: 8 becomes 136, which is 0x88.
        ASSERT_EQ(ExpandArgb4444(t).a, (t >> 12) * 17) << t;
    }
}

// ---- Palette files: good ones ---------------------------------------------

struct GoodCase {
    const char* name;
    Bytes file;
    PaletteKind kind;
    // The expected entries in file order, after expansion to full range. The text formats carry no
    // alpha, so their colours are listed with 255.
    std::vector<Rgba> colours;
};

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A PVPL file has its magic, a 32-bit length, the encoding in byte 8, the count in bytes 14 and
// 15, and entries from byte 16, numbers low byte first. The length counts from byte 8: two 4-byte
// entries make 8 + 2 * 4 = 16. The first case fills bytes 9 to 13 with nines to show that the
// reader passes over them, and its first entry 20 40 FF 80 is blue, green, red, alpha.
std::vector<GoodCase> GoodCases() {
    return {
        // Hand-written bytes, so the layout is pinned apart from the encoder.
        {"pvpl 8888 by hand",
         {'P', 'V', 'P', 'L', 16, 0, 0, 0, 6, 9, 9, 9, 9, 9, 2, 0,  //
          0x20, 0x40, 0xFF, 0x80, 0x03, 0x02, 0x01, 0x00},
         PalettePvpl,
         {{255, 64, 32, 128}, {1, 2, 3, 0}}},
        {"pvpl 565 by hand",
         {'P', 'V', 'P', 'L', 12, 0, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0, 0x00, 0xF8, 0x10, 0x84},
         PalettePvpl,
         {{255, 0, 0, 255}, {132, 130, 132, 255}}},
        {"pvpl 1555", EncodePvplPalette(0, {0xFC00, 0x03E0, 0x801F, 0x1234}), PalettePvpl,
         {{255, 0, 0, 255}, {0, 255, 0, 0}, {0, 0, 255, 255}, {33, 140, 165, 0}}},
        {"pvpl 565", EncodePvplPalette(1, {0x07E0, 0x0000, 0xFFFF}), PalettePvpl,
         {{0, 255, 0, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}}},
        {"pvpl 4444", EncodePvplPalette(2, {0x1234, 0x0F00, 0xF00F}), PalettePvpl,
         {{34, 51, 68, 17}, {255, 0, 0, 0}, {0, 0, 255, 255}}},
        {"pvpl 8888", EncodePvplPalette(6, {0x01020304, 0xFFFFFFFF, 0x00FF0000}), PalettePvpl,
         {{2, 3, 4, 1}, {255, 255, 255, 255}, {255, 0, 0, 0}}},
        {"pvpl with bytes after the block", Concat(EncodePvplPalette(1, {0xF800}), Text("PVRT....")),
         PalettePvpl, {{255, 0, 0, 255}}},
        {"pvpl length beyond its entries",
         {'P', 'V', 'P', 'L', 14, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0x1F, 0x00, 0xAA, 0xBB, 0xCC, 0xDD},
         PalettePvpl, {{0, 0, 255, 255}}},
        {"jasc crlf", EncodeJascPalette({{1, 2, 3, 255}, {255, 128, 0, 255}, {0, 0, 0, 255}}), PaletteJasc,
         {{1, 2, 3, 255}, {255, 128, 0, 255}, {0, 0, 0, 255}}},
        {"jasc lf, blanks, no final line end", Text("JASC-PAL\n0100\n 2 \n10\t20  30\n  255 254 253  "),
         PaletteJasc, {{10, 20, 30, 255}, {255, 254, 253, 255}}},
        {"jasc lines after the count", Text("JASC-PAL\n0100\n1\n7 8 9\nanything\n"), PaletteJasc,
         {{7, 8, 9, 255}}},
        {"jasc with byte order mark", Text("\xEF\xBB\xBFJASC-PAL\r\n0100\r\n1\r\n0 0 9\r\n"), PaletteJasc,
         {{0, 0, 9, 255}}},
        {"jasc leading zeros", Text("JASC-PAL\n0100\n001\n007 0255 000\n"), PaletteJasc, {{7, 255, 0, 255}}},
        {"gimp from the encoder", EncodeGimpPalette({{9, 8, 7, 255}, {6, 5, 4, 255}}, "Sample"), PaletteGimp,
         {{9, 8, 7, 255}, {6, 5, 4, 255}}},
        {"gimp headers, comments, names, crlf",
         Text("GIMP Palette\r\nName: Dusk\r\nColumns: 4\r\n# a comment\r\n\r\n"
              "  0   0   0\tBlack\r\n255 128  64 Sunset orange\r\n#\r\n 12 34 56\r\n"),
         PaletteGimp, {{0, 0, 0, 255}, {255, 128, 64, 255}, {12, 34, 56, 255}}},
    };
}

TEST(ReadPalette, GoodFiles) {
    for (const GoodCase& c : GoodCases()) {
        // The last byte sits just before an unreadable page.
        const GuardedBytes file(c.file);
        Palette palette;
        const PaletteStatus status = ReadPalette(file.data, file.size, &palette);
        ASSERT_EQ(status.error, PaletteOk) << c.name << ": " << PaletteStatusText(status);
        EXPECT_EQ(palette.kind, c.kind) << c.name;
        // This has to stop the test on a mismatch, because the loop below indexes both lists by
        // the expected size.
        ASSERT_EQ(palette.entries.size(), c.colours.size()) << c.name;
        for (size_t i = 0; i < c.colours.size(); ++i) EXPECT_EQ(palette.entries[i], c.colours[i]) << c.name << " " << i;
    }
}

TEST(ReadPalette, LargestPalettes) {
    // 65535 is the most a 16-bit count can state. Each entry holds its own index as a texel, so
    // entry 0xF81F must come out as full red and blue without green, and an entry out of place
    // would show.
    std::vector<uint32_t> words(65535);
    for (size_t i = 0; i < words.size(); ++i) words[i] = uint32_t(i);
    Palette palette;
    const Bytes pvpl = EncodePvplPalette(1, words);
    ASSERT_EQ(ReadPalette(pvpl.data(), pvpl.size(), &palette).error, PaletteOk);
    ASSERT_EQ(palette.entries.size(), 65535u);
    EXPECT_EQ(palette.entries[0xF81F], (Rgba{255, 0, 255, 255}));

    std::vector<Rgba> colours(kPaletteMaxEntries);
    // The low byte of the index goes into red and the high byte into green, so entry 0x1234 must
    // read 0x34, 0x12.
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = {uint8_t(i), uint8_t(i >> 8), 7, 255};
    for (const Bytes& text : {EncodeJascPalette(colours), EncodeGimpPalette(colours, "Big")}) {
        ASSERT_EQ(ReadPalette(text.data(), text.size(), &palette).error, PaletteOk);
        // The same Palette object takes one file after another, so an exact size also shows that a
        // read replaces the earlier entries instead of adding to them.
        ASSERT_EQ(palette.entries.size(), size_t(kPaletteMaxEntries));
        EXPECT_EQ(palette.entries[0x1234], (Rgba{0x34, 0x12, 7, 255}));
    }
}

// ---- Palette files: refused ones ------------------------------------------

struct BadCase {
    const char* name;
    Bytes file;
    PaletteError error;
    // The line of the text that the status must name, counted from 1; 0 where the error belongs to
    // no line, as in the PVPL cases.
    int line;
};

// Writes the header fields just as given, even when they contradict each other or the number of
// entry bytes that follow; the refused cases depend on that freedom.
Bytes Pvpl(uint32_t length, uint8_t encoding, uint16_t count, size_t entryBytes) {
    Bytes b = {'P', 'V', 'P', 'L', uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16),
               uint8_t(length >> 24), encoding, 0, 0, 0, 0, 0, uint8_t(count), uint8_t(count >> 8)};
    b.resize(b.size() + entryBytes, 0x11);
    return b;
}

// The length n must not exceed the size of b, since the end iterator is not checked.
Bytes Cut(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + long(n)); }

std::string Lines(int count, const std::string& line) {
    std::string s;
    for (int i = 0; i < count; ++i) s += line;
    return s;
}

std::vector<BadCase> BadCases() {
    // One case below drops the final byte of this file, so that only the last entry is incomplete.
    const Bytes good565 = EncodePvplPalette(1, {1, 2, 3});
    return {
        {"empty", {}, PaletteNotPalette, 0},
        {"three bytes of the magic", Text("PVP"), PaletteNotPalette, 0},
        {"other magic", Text("PVRT\x10\0\0\0"), PaletteNotPalette, 0},
        {"pvpl cut before the encoding", Cut(Pvpl(10, 1, 1, 2), 8), PaletteEndsEarly, 0},
        {"pvpl cut inside the count", Cut(Pvpl(10, 1, 1, 2), 15), PaletteEndsEarly, 0},
        {"pvpl magic only", Text("PVPL"), PaletteEndsEarly, 0},
        {"pvpl encoding 3", Pvpl(10, 3, 1, 2), PaletteUnknownEncoding, 0},
        {"pvpl encoding 5", Pvpl(10, 5, 1, 2), PaletteUnknownEncoding, 0},
        {"pvpl encoding 7", Pvpl(12, 7, 1, 4), PaletteUnknownEncoding, 0},
        {"pvpl encoding 255", Pvpl(12, 255, 1, 4), PaletteUnknownEncoding, 0},
        {"pvpl count 0", Pvpl(8, 1, 0, 0), PaletteEmpty, 0},
        {"pvpl length one short of its entries", Pvpl(8 + 3 * 2 - 1, 1, 3, 6), PaletteBadBlockLength, 0},
        {"pvpl 8888 length counted in 2-byte entries", Pvpl(8 + 2 * 2, 6, 2, 8), PaletteBadBlockLength, 0},
        {"pvpl last entry byte missing", Bytes(good565.begin(), good565.end() - 1), PaletteEndsEarly, 0},
        {"pvpl length past the end", Pvpl(8 + 2 * 2 + 1, 0, 2, 4), PaletteEndsEarly, 0},
        {"pvpl length 0xFFFFFFFF", Pvpl(0xFFFFFFFFu, 1, 2, 4), PaletteEndsEarly, 0},
        {"pvpl count 65535 with no entries", Pvpl(8 + 65535 * 2, 1, 65535, 0), PaletteEndsEarly, 0},
        {"jasc header only", Text("JASC-PAL\r\n"), PaletteEndsEarly, 2},
        {"jasc no count", Text("JASC-PAL\n0100\n"), PaletteEndsEarly, 3},
        {"jasc version", Text("JASC-PAL\n0200\n1\n1 2 3\n"), PaletteBadVersion, 2},
        {"jasc magic with more", Text("JASC-PALETTE\n0100\n1\n1 2 3\n"), PaletteNotPalette, 0},
        {"jasc count not a number", Text("JASC-PAL\n0100\nabc\n"), PaletteBadNumber, 3},
        {"jasc count negative", Text("JASC-PAL\n0100\n-1\n"), PaletteBadNumber, 3},
        {"jasc count two numbers", Text("JASC-PAL\n0100\n1 2\n1 2 3\n"), PaletteBadNumber, 3},
        {"jasc count 0", Text("JASC-PAL\n0100\n0\n"), PaletteEmpty, 3},
        {"jasc count 65537", Text("JASC-PAL\r\n0100\r\n65537\r\n"), PaletteTooManyColours, 3},
        {"jasc count of 30 digits", Text("JASC-PAL\n0100\n999999999999999999999999999999\n"),
         PaletteTooManyColours, 3},
        {"jasc missing lines", Text("JASC-PAL\r\n0100\r\n4\r\n1 2 3\r\n4 5 6\r\n"), PaletteEndsEarly, 6},
        {"jasc value 256", Text("JASC-PAL\n0100\n2\n1 2 3\n1 256 3\n"), PaletteValueTooLarge, 5},
        {"jasc value of 20 digits", Text("JASC-PAL\n0100\n1\n1 2 99999999999999999999\n"),
         PaletteValueTooLarge, 4},
        {"jasc two values", Text("JASC-PAL\n0100\n1\n12 34\n"), PaletteBadLine, 4},
        {"jasc four values", Text("JASC-PAL\n0100\n1\n1 2 3 4\n"), PaletteBadLine, 4},
        {"jasc blank entry line", Text("JASC-PAL\n0100\n2\n1 2 3\n\n4 5 6\n"), PaletteBadLine, 5},
        {"jasc letter in a value", Text("JASC-PAL\n0100\n1\n1 2 3x\n"), PaletteBadNumber, 4},
        {"jasc sign", Text("JASC-PAL\n0100\n1\n+1 2 3\n"), PaletteBadNumber, 4},
        {"jasc decimal point", Text("JASC-PAL\n0100\n1\n1 2.0 3\n"), PaletteBadNumber, 4},
        {"jasc comma separated", Text("JASC-PAL\n0100\n1\n1,2,3\n"), PaletteBadNumber, 4},
        {"gimp no colours", Text("GIMP Palette\nName: x\nColumns: 2\n# none\n"), PaletteEmpty, 0},
        {"gimp header only", Text("GIMP Palette"), PaletteEmpty, 0},
        {"gimp lower case", Text("gimp palette\n1 2 3\n"), PaletteNotPalette, 0},
        {"gimp two values", Text("GIMP Palette\n1 2 3 a\n4 5\n"), PaletteBadLine, 3},
        {"gimp value 300", Text("GIMP Palette\r\nName: x\r\n300 0 0 Too red\r\n"), PaletteValueTooLarge, 3},
        {"gimp word for a value", Text("GIMP Palette\nred 0 0\n"), PaletteBadNumber, 2},
        {"gimp name glued on", Text("GIMP Palette\n1 2 3Name\n"), PaletteBadNumber, 2},
        {"gimp 65537 colours", Text("GIMP Palette\n" + Lines(65537, "1 2 3\n")), PaletteTooManyColours,
         65538},
    };
}

TEST(ReadPalette, RefusedFiles) {
    for (const BadCase& c : BadCases()) {
        const GuardedBytes file(c.file);
        Palette palette;
        // The palette starts out filled on purpose: a refused file must leave it empty and without
        // a kind, and entries that were absent from the start could not show that the reader
        // clears them.
        palette.kind = PaletteGimp;
        palette.entries.assign(3, Rgba{1, 2, 3, 4});
        const PaletteStatus status = ReadPalette(file.data, file.size, &palette);
        EXPECT_EQ(status.error, c.error) << c.name << ": " << PaletteStatusText(status);
        EXPECT_EQ(status.line, c.line) << c.name;
        EXPECT_EQ(palette.kind, PaletteNone) << c.name;
        EXPECT_TRUE(palette.entries.empty()) << c.name;
    }
}

// ---- Palette files longer than what is read ----------------------------------

// A file of `fileSize` bytes beginning with `start` (zeros after it): what
// PaletteBytesToRead asks for is all the reader gets, just before an
// unreadable page, so reading one byte further faults.
PaletteStatus ReadHeadOf(const Bytes& start, uint64_t fileSize, Palette* palette, uint64_t* asked) {
    // PaletteBytesToRead is handed no buffer length, so the buffer is brought to exactly
    // kPaletteKindBytes, cut or padded with zeros. For a shorter file it has only fileSize to tell
    // it how many of those bytes are real.
    Bytes kind = start;
    kind.resize(kPaletteKindBytes, 0);
    *asked = PaletteBytesToRead(kind.data(), fileSize);
    Bytes head(size_t(*asked), 0);
    // Copies the smaller of the two sizes: a long start is cut to what was asked for, and a short
    // one leaves the zeros behind it.
    std::copy(start.begin(), start.begin() + long(std::min(start.size(), head.size())), head.begin());
    const GuardedBytes file(head);
    // The size of the whole file goes along with the shorter head, so that the reader can tell the
    // end of what it was given from the end of the file.
    return ReadPaletteHead(file.data, file.size, fileSize, palette);
}

TEST(ReadPaletteHead, LongFilesAreReadOnlyAsFarAsTheirKindReaches) {
    // This is 2^31 - 1, the largest signed 32-bit value.
    const uint64_t twoGiB = 0x7FFFFFFF;
    std::vector<uint32_t> most(65535, 0xFF102030u);
    std::vector<Rgba> colours(3, Rgba{1, 2, 3, 255});
    Bytes exactlyTheBound = EncodeJascPalette(colours);
    exactlyTheBound.resize(kTextPaletteMaxBytes, '\n');  // lines after the count are ignored
    // The PVPL length counts from byte 8, so a length of fileSize - 8 ends the block exactly at
    // the end of the file and is accepted, while fileSize - 7 ends one byte past it and is
    // refused. Both are settled from the head alone. For text, one byte above the bound drops the
    // request to the few bytes that show the kind, and the file is refused as too large.
    const struct {
        const char* name;
        Bytes start;
        uint64_t fileSize, asked;
        PaletteError error;
        size_t entries;
    } cases[] = {
        {"pvpl, 2 GiB of bytes after its block", EncodePvplPalette(6, {1, 2, 3, 4}), twoGiB, kPvplMaxBytes, PaletteOk, 4},
        {"pvpl of 65535 entries in 2 GiB", EncodePvplPalette(6, most), twoGiB, kPvplMaxBytes, PaletteOk, 65535},
        {"pvpl whose block fills 2 GiB", Pvpl(uint32_t(twoGiB - 8), 1, 2, 4), twoGiB, kPvplMaxBytes, PaletteOk, 2},
        {"pvpl whose block ends past the file", Pvpl(uint32_t(twoGiB - 7), 1, 2, 4), twoGiB, kPvplMaxBytes,
         PaletteEndsEarly, 0},
        {"jasc of exactly the bound", exactlyTheBound, kTextPaletteMaxBytes, kTextPaletteMaxBytes, PaletteOk, 3},
        {"jasc one byte past the bound", EncodeJascPalette(colours), kTextPaletteMaxBytes + 1, kPaletteKindBytes,
         PaletteTooLarge, 0},
        {"gimp of 2 GiB", EncodeGimpPalette(colours, "x"), twoGiB, kPaletteKindBytes, PaletteTooLarge, 0},
        {"zeros of 2 GiB", {}, twoGiB, kPaletteKindBytes, PaletteTooLarge, 0},
        {"three bytes", Text("PVP"), 3, 3, PaletteNotPalette, 0},
    };
    for (const auto& c : cases) {
        Palette palette;
        uint64_t asked = 0;
        const PaletteStatus status = ReadHeadOf(c.start, c.fileSize, &palette, &asked);
        EXPECT_EQ(asked, c.asked) << c.name;
        EXPECT_EQ(status.error, c.error) << c.name << ": " << PaletteStatusText(status);
        EXPECT_EQ(palette.entries.size(), c.entries) << c.name;
    }
    // In memory too, text past the bound is refused.
    Bytes over = exactlyTheBound;
    // A further blank line after the count would be ignored in a shorter file, so the size alone
    // causes the refusal.
    over.push_back('\n');
    Palette palette;
    EXPECT_EQ(ReadPalette(over.data(), over.size(), &palette).error, PaletteTooLarge);
}

// Each good file is cut at every length from 0 to one byte short of whole, with the guard page
// directly behind the cut, so a read past the prefix faults instead of passing unseen.
TEST(ReadPalette, EveryPrefixOfAGoodFileIsReadOrRefusedCleanly) {
    for (const GoodCase& c : GoodCases())
        for (size_t n = 0; n < c.file.size(); ++n) {
            const GuardedBytes prefix(Cut(c.file, n));
            Palette palette;
            const PaletteStatus status = ReadPalette(prefix.data, prefix.size, &palette);
            // A cut file can still be a good one: trailing bytes after the last entry may be lost
            // without harm, and a GIMP palette states no count, so it simply has fewer colours.
            // That is why the size is only bounded here. A refusal must leave no entries behind.
            if (status.error == PaletteOk)
                EXPECT_LE(palette.entries.size(), c.colours.size()) << c.name << " cut at " << n;
            else
                EXPECT_TRUE(palette.entries.empty()) << c.name << " cut at " << n;
        }
}

TEST(PaletteStatusText, OneLineNamingTheLine) {
    // A line number above 0 is put in front of the message; with 0 the message stands alone.
    EXPECT_EQ(PaletteStatusText({PaletteValueTooLarge, 7}), "line 7: colour value above 255");
    EXPECT_EQ(PaletteStatusText({PaletteEndsEarly, 0}), "ends early");
    std::vector<std::string> seen;
    // Walks the enumerators by number, so it relies on their having no gaps, and an error placed
    // after PaletteTooManyColours would not be covered until this bound moves.
    for (int e = PaletteNotPalette; e <= PaletteTooManyColours; ++e) {
        const std::string text = PaletteStatusText({PaletteError(e), 0});
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
        // Comparing with each earlier text makes the messages differ pairwise, so a message
        // identifies its error.
        for (const std::string& other : seen) EXPECT_NE(text, other);
        seen.push_back(text);
    }
}

// ---- Indices through a bank -------------------------------------------------

Palette Numbered(size_t count) {
    Palette p;
    p.kind = PalettePvpl;
    // Red and green hold the index and blue the complement of its low byte, so entry 17 is (17, 0,
    // 238, 200). Alpha 200 differs both from the 255 of the grey colours and from the 0 of a
    // missing entry.
    for (size_t i = 0; i < count; ++i) p.entries.push_back({uint8_t(i), uint8_t(i >> 8), uint8_t(~i), 200});
    return p;
}

// A bank is 16 entries for 4-bit indices and 256 for 8-bit ones; the palette may end before,
// inside or after the bank.
struct MapCase {
    int indexBits;
    uint32_t bank;
    size_t paletteSize;
};

TEST(MapIndices, BanksAndTheEndOfThePalette) {
    // The sizes put the palette's end in different places. Bank 1 of 20 entries covers 16 to 31,
    // of which four exist; bank 4 of 64 starts exactly at the end and has none; bank 255 of 65536
    // covers the last 256 entries exactly. The largest bank number starts far beyond any palette
    // here.
    const MapCase cases[] = {
        {4, 0, 16}, {4, 1, 20}, {4, 3, 64}, {4, 4, 64}, {4, 2, 40},
        {8, 0, 256}, {8, 0, 100}, {8, 1, 300}, {8, 2, 300}, {8, 255, 65536},
        {4, 0xFFFFFFFFu, 65536}, {8, 0xFFFFFFFFu, 65536},
    };
    for (const MapCase& c : cases) {
        const Palette palette = Numbered(c.paletteSize);
        IndexColours colours;
        BuildIndexColours(&colours, c.indexBits, c.bank, &palette);
        // 64 bits wide so that the product with the bank does not wrap: 0xFFFFFFFF * 16 is
        // 68719476720.
        const uint64_t perBank = c.indexBits == 4 ? 16 : 256;
        Bytes indices;
        for (uint32_t i = 0; i < perBank; ++i) indices.push_back(uint8_t(i));
        // With bank 1 of 20 entries, indices 4 to 15 are missing, which is 12, and the repeat of
        // 15 makes 13: the result counts pixels, not distinct indices.
        indices.push_back(uint8_t(perBank - 1));  // repeated: counted twice
        std::vector<Rgba> out(indices.size());
        const uint64_t missing = MapIndices(colours, indices.data(), indices.size(), out.data());
        uint64_t expectMissing = 0;
        for (size_t k = 0; k < indices.size(); ++k) {
            const uint64_t entry = c.bank * perBank + indices[k];
            // An index past the end becomes transparent black, unlike the opaque black of a format
            // without colours.
            const Rgba want = entry < c.paletteSize ? palette.entries[size_t(entry)] : Rgba{0, 0, 0, 0};
            expectMissing += entry >= c.paletteSize;
            EXPECT_EQ(out[k], want) << c.indexBits << "-bit bank " << c.bank << " index " << int(indices[k]);
        }
        EXPECT_EQ(missing, expectMissing) << c.indexBits << "-bit bank " << c.bank;
    }
}

TEST(MapIndices, WorkedBank) {
    // Bank 1 of a 4-bit texture starts at entry 16: of 18 entries, indices 0
    // and 1 have colours, index 2 is past the end.
    const Palette palette = Numbered(18);
    IndexColours colours;
    BuildIndexColours(&colours, 4, 1, &palette);
    // In bank 1 these read entries 17, 16, 18, 31 and 17. Of 18 entries the last is 17, so two are
    // missing. The indices are out of order, so the output must follow the input and not the
    // palette.
    const Bytes indices = {1, 0, 2, 15, 1};
    std::vector<Rgba> out(indices.size());
    EXPECT_EQ(MapIndices(colours, indices.data(), indices.size(), out.data()), 2u);
    EXPECT_EQ(out[0], (Rgba{17, 0, 238, 200}));
    EXPECT_EQ(out[1], (Rgba{16, 0, 239, 200}));
    EXPECT_EQ(out[2], (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(out[3], (Rgba{0, 0, 0, 0}));
}

TEST(MapIndices, WithoutPaletteIndicesAreGrey) {
    for (int bits : {4, 8}) {
        IndexColours colours;
        // The bank is not 0 on purpose: without a palette it must neither shift the greys nor make
        // an index count as missing.
        BuildIndexColours(&colours, bits, 3, nullptr);
        // The last two values depend on the depth, so that the 4-bit indices stay within 15 while
        // the 8-bit ones reach 255.
        const Bytes indices = {0, 1, 9, 15, uint8_t(bits == 8 ? 128 : 7), uint8_t(bits == 8 ? 255 : 14)};
        std::vector<Rgba> out(indices.size());
        EXPECT_EQ(MapIndices(colours, indices.data(), indices.size(), out.data()), 0u);
        for (size_t k = 0; k < indices.size(); ++k) {
            // Four bits are stretched to the full range by 17: 9 becomes 153 and 15 becomes 255.
            // Eight bits are the grey value already.
            const uint8_t grey = uint8_t(bits == 4 ? indices[k] * 17 : indices[k]);
            EXPECT_EQ(out[k], (Rgba{grey, grey, grey, 255})) << bits << "-bit " << int(indices[k]);
        }
    }
}

TEST(MapIndices, FourBitTablesIgnoreTheHighNibble) {
    const Palette palette = Numbered(16);
    IndexColours colours;
    BuildIndexColours(&colours, 4, 0, &palette);
    // Each byte has 5 in its low nibble. If the high nibble counted, 0x35 would be index 53, past
    // the 16 entries, and would be reported as missing.
    const Bytes indices = {0x35, 0xF5, 0x05};
    std::vector<Rgba> out(3);
    EXPECT_EQ(MapIndices(colours, indices.data(), indices.size(), out.data()), 0u);
    for (const Rgba& c : out) EXPECT_EQ(c, palette.entries[5]);
}

}  // namespace
