// The viewer's conversion, ConvertTexture: g_SourcePath to "out.bmp" in the
// current directory. Built twice, linked as kestrane links it (keyed) and as
// kestrane-opaque does; KESTRANE_EXPECT_KEYED says which this one is.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/viewer.h"
#include "convert/convert.h"
#include "platform/posix_text.h"
#include "tests/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Passed to ExpectedPixels and used to choose between magenta and plain colour, so that the same
// tests hold for both builds.
constexpr bool kKeyed = KESTRANE_EXPECT_KEYED;

// Each test gets its own folder as the current directory, because ConvertTexture takes no output
// name and would otherwise write out.bmp wherever the test was started.
class ConvertTextureTest : public testing::Test {
protected:
    // Members are initialised in the order they are declared, so dir_ must stay above here_, which
    // needs its path. They are destroyed in reverse, here_ first.
    ConvertTextureTest() : here_(dir_.path) {}

    // Runs ConvertTexture on `path` (raw bytes) and keeps what it printed.
    int Convert(const std::string& path) {
        std::wstring wide = WideFromUtf8(path.c_str());
        // The global points into the local string, which has to live until the conversion returns.
        // It is set back to null below so that no later code finds a dangling pointer.
        g_SourcePath = &wide[0];
        // Starts at a value that is neither of the results the tests expect, 0 and -1.
        int result = 1;
        err_ = CaptureStderr([&] { result = ConvertTexture(); });
        g_SourcePath = nullptr;
        return result;
    }
    // Inside the fixture this hides the function of the same name in tests/support.h. It goes
    // through a file and gives the program's 0 or -1, not the in-memory result.
    int ConvertBytes(const Bytes& file) {
        WriteBytes(dir_.File("in.pvr"), file);
        return Convert(dir_.File("in.pvr"));
    }
    Bytes Output() const { return ReadBytes(dir_.File("out.bmp")); }

    ScratchDir dir_;
    InDirectory here_;
    std::string err_;
};

// The seed is fixed by the caller, so a failing image is the same on every run.
TextureSource Random(int pf, int df, int w, int h, uint32_t seed) {
    TextureSource s;
    s.pixelFormat = pf, s.dataFormat = df, s.width = w, s.height = h;
    FillRandomImage(&s, seed);
    return s;
}

// Stands for an earlier out.bmp. The bytes step by 13 modulo 256 and start 1, 14, 27, so they
// cannot be taken for a bitmap, and lost or shifted bytes show.
Bytes Previous() {
    Bytes b(300);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 13 + 1);
    return b;
}

TEST_F(ConvertTextureTest, EveryHeaderFieldOfOutBmp) {
    // A width of 5 makes padding necessary: 15 bytes a row become 16, and 3 rows give the 48 bytes
    // expected below.
    const TextureSource s = Random(0, 9, 5, 3, 1);
    ASSERT_EQ(ConvertBytes(EncodeTexture(s)), 0);
    EXPECT_EQ(err_, "");
    const Bytes out = Output();
    // 14 bytes of file header, 40 of bitmap header and 48 of pixels, 102 in all. ASSERT keeps the
    // reads below inside the buffer.
    ASSERT_EQ(out.size(), 54u + 48u);
    EXPECT_EQ(out[0], 'B');
    EXPECT_EQ(out[1], 'M');
    // Offset, width in bytes and value. After the two letters, the fields follow one another
    // without a gap up to byte 54, where the pixels start.
    const struct { size_t at, width; uint32_t value; } fields[] = {
        {2, 4, 102}, {6, 2, 0},  {8, 2, 0},  {10, 4, 54}, {14, 4, 40}, {18, 4, 5},  {22, 4, 3},
        {26, 2, 1},  {28, 2, 24}, {30, 4, 0}, {34, 4, 48}, {38, 4, 0}, {42, 4, 0}, {46, 4, 0},
        {50, 4, 0},
    };
    for (const auto& f : fields)
        EXPECT_EQ(f.width == 4 ? U32At(out, f.at) : U16At(out, f.at), f.value) << "offset " << f.at;
    EXPECT_EQ(Bytes(out.begin() + 54, out.end()), ExpectedPixels(s, kKeyed));
}

TEST_F(ConvertTextureTest, FileSizesFollowTheBitDepth) {
    // Each size is 54 plus the padded rows: 8x8 gives 192 bytes at 24 bits, 32 at 4 bits and 64 at
    // 8 bits. An image with no width or no height still gives a file, of headers alone.
    const struct { int pf, df, w, h; size_t size; uint16_t bits; } cases[] = {
        {1, 1, 8, 8, 246, 24}, {5, 1, 8, 8, 86, 4}, {6, 1, 8, 8, 118, 8}, {0, 9, 5, 3, 102, 24},
        {1, 9, 0, 4, 54, 24},  {1, 1, 4, 0, 54, 24},
    };
    for (const auto& c : cases) {
        const TextureSource s = Random(c.pf, c.df, c.w, c.h, 2);
        ASSERT_EQ(ConvertBytes(EncodeTexture(s)), 0);
        const Bytes out = Output();
        ASSERT_EQ(out.size(), c.size) << "PF " << c.pf;
        EXPECT_EQ(U32At(out, 2), c.size);
        EXPECT_EQ(U16At(out, 28), c.bits);
        EXPECT_EQ(U32At(out, 10), 54u);  // no colour table at any depth
        EXPECT_EQ(Bytes(out.begin() + 54, out.end()), ExpectedPixels(s, kKeyed)) << "PF " << c.pf;
    }
}

TEST_F(ConvertTextureTest, HeaderBehindAGbixBlock) {
    TextureSource s = Random(1, 2, 8, 4, 3);
    ASSERT_EQ(ConvertBytes(EncodeTexture(s)), 0);
    const Bytes plain = Output();
    // A length of 0 puts PVRT right after the 8-byte GBIX head, and 3 puts it at an odd offset,
    // 11, so the reader may not count on alignment.
    for (uint32_t length : {0u, 4u, 8u, 3u}) {
        s.gbix = true, s.gbixLength = length;
        const Bytes file = EncodeTexture(s);
        // Checks the input itself first: the texture must really start at 8 plus the length, or
        // the comparison below would test something else.
        ASSERT_EQ(Bytes(file.begin() + 8 + length, file.begin() + 12 + length), (Bytes{'P', 'V', 'R', 'T'}));
        // The result should equal the earlier one byte for byte, so a file left from the last
        // round would hide a run that wrote nothing.
        std::remove(dir_.File("out.bmp").c_str());
        ASSERT_EQ(ConvertBytes(file), 0) << "GBIX length " << length;
        EXPECT_EQ(Output(), plain) << "GBIX length " << length;
    }
}

// Writes the length as given, whether or not it fits what follows, so that callers can build
// blocks that lie about their size.
Bytes Gbix(uint32_t length, const Bytes& rest) {
    Bytes b = {'G', 'B', 'I', 'X', uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16),
               uint8_t(length >> 24)};
    for (uint8_t v : rest) b.push_back(v);
    return b;
}

TEST_F(ConvertTextureTest, SilentFailuresLeaveThePreviousOutputAlone) {
    const Bytes header = EncodeHeader(1, 9, 2, 2);
    TextureSource twiddled = Random(1, 1, 8, 4, 4);
    Bytes truncated = EncodeTexture(twiddled);
    // In twiddled order, x 7 and y 3 interleave to binary 101111, which is 47, so the file has to
    // reach that texel although the image has only 32.
    truncated.pop_back();  // one byte short of position 47
    // The GBIX lengths test the skip: 100 leads past a texture of 24 bytes, and 8 + (2^32 - 1)
    // would wrap to 7 in 32-bit arithmetic and land inside the file.
    const struct { const char* name; Bytes file; } cases[] = {
        {"empty", {}},
        {"shorter than a header", Bytes(header.begin(), header.begin() + 15)},
        {"not PVRT", Bytes(64, 'x')},
        {"GBIX shorter than 8 bytes", Bytes{'G', 'B', 'I', 'X', 8, 0, 0}},
        {"GBIX then not PVRT", Gbix(4, Bytes(40, 'y'))},
        {"GBIX length past the end", Gbix(100, TextureBytes(1, 9, 2, 2, Bytes(8, 1)))},
        {"GBIX length of 2^32 - 1", Gbix(0xFFFFFFFFu, TextureBytes(1, 9, 2, 2, Bytes(8, 1)))},
        {"under 16 bytes after GBIX", Gbix(0, Bytes(header.begin(), header.begin() + 15))},
        {"texels end at position 46", truncated},
        {"linear data one byte short", TextureBytes(1, 9, 2, 2, Bytes(7, 1))},
        {"twiddled wider than 1024", TextureBytes(1, 1, 1025, 1, Bytes(8192, 0))},
        {"image beyond 32 bits", EncodeHeader(1, 9, 65535, 65535)},
        {"16 bytes asking for a 4 GiB file", EncodeHeader(1, 0, 21846, 65532)},
        {"undecoded rows 8 KiB past 256 MiB", EncodeHeader(1, 10, 4096, 21846)},
    };
    for (const auto& c : cases) {
        // Laid down anew for each case, so that damage done by one case is not blamed on the next.
        WriteBytes(dir_.File("out.bmp"), Previous());
        EXPECT_EQ(ConvertBytes(c.file), -1) << c.name;
        EXPECT_EQ(err_, "") << c.name;
        EXPECT_EQ(Output(), Previous()) << c.name;
    }
}

TEST_F(ConvertTextureTest, UnopenableSourceShowsTheInvalidBox) {
    mkdir(dir_.File("a directory").c_str(), 0700);
    // The directory is a case of its own because POSIX lets a directory be opened for reading; a
    // successful open does not prove that there is a file to read.
    for (const std::string name : {"missing.pvr", "with blank \xff\xfe.pvr", "a directory"}) {
        WriteBytes(dir_.File("out.bmp"), Previous());
        const std::string path = dir_.File(name);
        EXPECT_EQ(Convert(path), -1) << name;
        // The path must come back with its raw bytes, FF and FE included, after the trip through
        // wide characters.
        EXPECT_EQ(err_, "INVALID: " + path + "\n");
        EXPECT_EQ(Output(), Previous()) << name;
    }
}

TEST_F(ConvertTextureTest, OutputThatCannotBeCreated) {
    // A directory of that name stands in the way of the output, whatever rights the user running
    // the test has.
    ASSERT_EQ(mkdir(dir_.File("out.bmp").c_str(), 0700), 0);
    EXPECT_EQ(ConvertBytes(EncodeTexture(Random(1, 1, 4, 4, 5))), -1);
    EXPECT_EQ(err_, "");
    struct stat st;
    // The directory must still be there afterwards, not removed to make room for the bitmap.
    ASSERT_EQ(stat(dir_.File("out.bmp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// "out.bmp" is replaced, not written through: another holder of the
// earlier file, locked as this layer's sharing modes lock, goes on reading
// the earlier bytes whole, and the name gets the new bitmap.
TEST_F(ConvertTextureTest, HolderOfTheEarlierOutputKeepsItsBytes) {
    const TextureSource s = Random(1, 1, 4, 4, 6);
    for (int lock : {LOCK_EX, LOCK_SH}) {
        WriteBytes(dir_.File("out.bmp"), Previous());
        // The descriptor stays tied to the file it opened, even after the name out.bmp is given to
        // another one.
        const int held = open(dir_.File("out.bmp").c_str(), O_RDONLY);
        ASSERT_GE(held, 0);
        // LOCK_NB makes a lock that cannot be had fail at once instead of hanging the test.
        ASSERT_EQ(flock(held, lock | LOCK_NB), 0);
        EXPECT_EQ(ConvertBytes(EncodeTexture(s)), 0);
        EXPECT_EQ(err_, "");
        const Bytes out = Output();
        ASSERT_EQ(out.size(), 54u + 48u);
        EXPECT_EQ(Bytes(out.begin() + 54, out.end()), ExpectedPixels(s, kKeyed));
        // One byte more than the old content, so that a file that had grown would return 301 and
        // not 300. The spare byte is dropped before the comparison.
        Bytes seen(Previous().size() + 1);
        EXPECT_EQ(pread(held, seen.data(), seen.size(), 0), ssize_t(Previous().size()));
        seen.pop_back();
        EXPECT_EQ(seen, Previous());
        close(held);
    }
}

TEST_F(ConvertTextureTest, TransparentTexelsAreKeyedOnlyInTheKeyedProgram) {
    TextureSource s = Random(1, 2, 8, 4, 9);
    s.texels[0] = 0x0000, s.texels[1] = 0xFFFF, s.texels[2] = 0x1234;
    ASSERT_EQ(ConvertBytes(EncodeTexture(s)), 0);
    const Bytes out = Output();
    ASSERT_EQ(out.size(), 54u + 96u);
    const Bytes pixels(out.begin() + 54, out.end());
    EXPECT_EQ(pixels, ExpectedPixels(s, kKeyed));
    // Only the keyed build tells transparent texels apart; in the other, 0x0000 is plain black and
    // 0xFFFF takes its ordinary colour. 0x1234 is no key value and looks the same in both.
    EXPECT_EQ(PixelAt(pixels, 8, 4, 0, 0), (kKeyed ? Bytes{255, 0, 255} : Bytes{0, 0, 0}));
    EXPECT_EQ(PixelAt(pixels, 8, 4, 1, 0), (kKeyed ? Bytes{255, 0, 255} : Expanded(0xFFFF, 1)));
    EXPECT_EQ(PixelAt(pixels, 8, 4, 2, 0), Expanded(0x1234, 1));
}

// kestrane-convert (with --opaque for the opaque program) writes the same
// bytes as the program's own conversion.
TEST_F(ConvertTextureTest, CommandLineConverterGivesTheSameBitmap) {
    const TextureSource sources[] = {
        Random(1, 1, 8, 4, 10), Random(0, 8, 6, 10, 11), Random(5, 6, 4, 8, 12),
        Random(2, 4, 8, 4, 13), Random(1, 17, 4, 8, 14), Random(1, 9, 5, 3, 15),
    };
    for (const TextureSource& s : sources) {
        ASSERT_EQ(ConvertBytes(EncodeTexture(s)), 0);
        // A second folder, because both programs write out.bmp into their current directory and
        // one would replace the other's result.
        ScratchDir other;
        std::vector<std::string> args = {KESTRANE_CONVERT_PATH};
        if (!kKeyed) args.push_back("--opaque");
        // The input is the in.pvr that ConvertBytes has just written, so both programs read the
        // very same file.
        args.push_back(dir_.File("in.pvr"));
        const ProcessResult run = RunProgram(args, other.path);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(ReadBytes(other.File("out.bmp")), Output()) << "DF " << s.dataFormat;
    }
}

TEST_F(ConvertTextureTest, SourceNamesWithBlanksAndRawBytes) {
    const TextureSource s = Random(1, 1, 4, 4, 16);
    // A blank, bytes that are not UTF-8, and an accented letter with quotation marks: each name
    // must reach the file system byte for byte.
    for (const std::string name : {"with blank.pvr", "raw \xff\xfe\x80 bytes.pvr", "caf\xc3\xa9 \"q\".pvr"}) {
        WriteBytes(dir_.File(name), EncodeTexture(s));
        // Makes each name produce its own output; all three use the same texture, so a leftover
        // file would look right.
        std::remove(dir_.File("out.bmp").c_str());
        EXPECT_EQ(Convert(dir_.File(name)), 0) << name;
        EXPECT_EQ(err_, "");
        const Bytes out = Output();
        ASSERT_EQ(out.size(), 54u + 48u) << name;
        EXPECT_EQ(Bytes(out.begin() + 54, out.end()), ExpectedPixels(s, kKeyed));
    }
}

}  // namespace
