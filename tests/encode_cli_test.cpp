// kestrane-encode as a user runs it: PNG and bitmap files in, textures and
// palettes out, read back by the reader written apart from the encoder
// (tests/model/read_back.h) and the project's palette reader; textures taken as
// models; refusals that leave the folder as it was.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "convert/png.h"
#include "decode/palette.h"
#include "tests/model/pictures.h"
#include "tests/model/png_files.h"
#include "tests/model/read_back.h"
#include "tests/support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Args = std::vector<std::string>;

// ---- Pictures and files -----------------------------------------------------

void WritePng(const std::string& path, const Bytes& rgba, int w, int h) {
    uint8_t* png = nullptr;
    size_t size = 0;
    // An ASSERT returns only from the function it stands in, and that function must return void. A
    // failure here is recorded, but the calling test goes on and gets the path back from Picture
    // all the same.
    ASSERT_TRUE(EncodePng(rgba.data(), w, h, &png, &size));
    WriteBytes(path, Bytes(png, png + size));
    // EncodePng hands over a buffer that its caller owns. It is copied into a vector first and
    // then released with free, not delete.
    std::free(png);
}

// An uncompressed bottom-up 24-bit bitmap, rows padded to 4 bytes.
Bytes Bitmap24(const Bytes& rgba, int w, int h) {
    // Each row is rounded up to a multiple of 4 bytes. For 5 pixels, 15 bytes become (15 + 3) / 4
    // * 4 = 16, so a 5 by 3 picture has 48 bytes of image and a file of 102.
    const size_t stride = (size_t(w) * 3 + 3) / 4 * 4, image = stride * size_t(h);
    // The 54 bytes are the 14-byte file header and the 40-byte information header. Filling with
    // zeros also supplies the row padding and the header fields not set below, among them
    // compression 0, which means uncompressed.
    Bytes out(54 + image, 0);
    // Writes byte by byte, lowest first, because bitmap headers are little-endian whatever the
    // machine is.
    const auto put32 = [&out](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) out[at + size_t(k)] = uint8_t(v >> (8 * k));
    };
    out[0] = 'B', out[1] = 'M';
    put32(2, uint32_t(out.size())), put32(10, 54), put32(14, 40), put32(18, uint32_t(w));
    // A positive height is what marks the rows as stored bottom-up; it has to agree with the row
    // order of the loop below.
    put32(22, uint32_t(h)), out[26] = 1, out[28] = 24, put32(34, uint32_t(image));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &rgba[4 * (size_t(y) * size_t(w) + size_t(x))];
            // Picture row 0 goes last in the file: with h = 3 and a stride of 16 it starts at 54 +
            // 2 * 16 = 86.
            uint8_t* q = &out[54 + size_t(h - 1 - y) * stride + 3 * size_t(x)];
            // Bitmaps store blue, green, red. The alpha byte p[3] has no place in 24 bits and is
            // dropped, so only an opaque picture survives this function whole.
            q[0] = p[2], q[1] = p[1], q[2] = p[0];
        }
    return out;
}

// The names come back in a sorted set, so two listings can be compared whatever order readdir
// gives. Only names are held: a file whose contents changed looks the same here, which is why the
// refusal tests also read old.pvr. A folder that cannot be opened gives an empty set.
std::set<std::string> Listing(const std::string& dir) {
    std::set<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.insert(name);
    }
    closedir(d);
    return names;
}

// Counts newline characters, not pieces of text, so a count of 1 also demands that the message
// ends its line.
int Lines(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }
// Without a newline, find gives npos and substr returns the whole text.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Fixture for running the encoder in a scratch folder of its own. The program is started with that
// folder as its working directory, so a bare name such as "out.pvr" in the arguments and
// dir_.File("out.pvr") in the checks mean the same file.
class EncodeCli : public testing::Test {
protected:
    ProcessResult Run(Args args) {
        // The list was taken by value, so putting the program's path in front does not change the
        // caller's arguments, which some tests use again.
        args.insert(args.begin(), KESTRANE_ENCODE_PATH);
        return RunProgram(args, dir_.path);
    }
    std::string Picture(const std::string& name, const Bytes& rgba, int w, int h) {
        WritePng(dir_.File(name), rgba, w, h);
        return dir_.File(name);
    }
    // Runs the program, expects success, reads back the texture.
    TextureReadBack Encode(const Args& args, const std::string& output, Bytes* file = nullptr) {
        const ProcessResult r = Run(args);
        // EXPECT, not ASSERT, since this function returns a value and ASSERT needs a void one.
        // After a failed run the steps below still execute and may add failures of their own; the
        // first one listed is the one to read.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(WithoutKeyNotes(r.err), "");
        const Bytes bytes = ReadBytes(dir_.File(output));
        // The raw file is for tests that compare whole textures byte for byte; the structure
        // returned holds only what the reader made of it.
        if (file) *file = bytes;
        const TextureReadBack t = ReadBackTexture(bytes, nullptr);
        EXPECT_TRUE(t.ok) << t.error;
        return t;
    }
    ScratchDir dir_;
};

// ---- The exact round trip -------------------------------------------------------

struct RoundTrip {
    const char* layout;
    // The data format numbers expected in the header. A second number of 0 means the layout has no
    // mipmapped form, and the test skips that case.
    int dataFormat, dataFormatWithMips;
    int width, height;  // without mips; with mips the side is 16
    bool pooled;        // vector-quantised: pictures a codebook holds exactly
    // How many different blocks the picture is drawn from: 256 for vq and 16 for small-vq, or 0
    // where it is not used. More blocks than the codebook holds would make an exact return
    // impossible.
    int pool;
};

// The twiddled rows expect format 1 for a square and 13 for other rectangles. With mips the side
// is 16 whatever the row says, so all three of them then expect 2.
const RoundTrip kRoundTrips[] = {
    {"twiddled", 1, 2, 4, 4, false, 0},
    {"twiddled", 13, 2, 8, 2, false, 0},
    {"twiddled", 13, 2, 2, 16, false, 0},
    {"linear", 9, 0, 7, 2, false, 0},
    {"linear", 9, 0, 3, 5, false, 0},
    {"vq", 3, 4, 4, 16, true, 256},
    {"small-vq", 16, 17, 8, 4, true, 16},
};

// Indexed by the pixel format number, so the order matters: 0 is 1555, 1 is 565 and 2 is 4444.
const char* const kPixelWords[] = {"1555", "565", "4444"};

TEST_F(EncodeCli, RepresentablePicturesComeBackExactlyInEverySixteenBitLayout) {
    int n = 0;
    for (const RoundTrip& c : kRoundTrips)
        for (int pf = 0; pf < 3; ++pf)
            for (const bool mips : {false, true}) {
                // This must come before the counter below, so that skipped combinations use up no
                // number. The 7 rows by 3 formats by 2 give 42 combinations, less 6 for linear
                // with mips, which leaves 36 cases.
                if (mips && c.dataFormatWithMips == 0) continue;
                const int w = mips ? 16 : c.width, h = mips ? 16 : c.height;
                // The counter changes the seed, so each case gets a picture of its own, and it
                // also decides further down which cases carry a global index.
                const uint32_t seed = uint32_t(++n) * 7919u;
                // The pictures are built from colours the pixel format can hold, and for the
                // vector-quantised layouts from few enough blocks. Only then can the test ask for
                // equality where an arbitrary picture would come back merely close.
                const Bytes picture =
                    c.pooled ? PooledBlocksPicture(w, h, pf, c.pool, seed) : RandomWordsPicture(w, h, pf, seed);
                const std::string name = std::string(c.layout) + "_" + kPixelWords[pf] +
                                         (mips ? "_mips" : "") + "_" + std::to_string(w) + "x" +
                                         std::to_string(h);
                SCOPED_TRACE(name);
                const std::string image = Picture(name + ".png", picture, w, h);
                Args args = {"--layout", c.layout, "--pixel", kPixelWords[pf], image, name + ".pvr"};
                if (mips) args.insert(args.begin(), "--mips");
                // Every other case with a GBIX block, its index in either notation.
                const uint32_t index = n % 4 == 1 ? 0xFFFFFFFFu : seed;
                // Odd cases get a global index and even ones none. Case 1 passes the largest
                // 32-bit value in hexadecimal; case 3 passes its seed, 3 * 7919 = 23757, in
                // decimal; case 5 is hexadecimal again.
                if (n % 2 == 1) {
                    args.insert(args.begin(),
                                {"--gbix", n % 4 == 1 ? "0xFFFFFFFF" : std::to_string(seed)});
                }
                const TextureReadBack t = Encode(args, name + ".pvr");
                EXPECT_EQ(t.pixelFormat, pf);
                EXPECT_EQ(t.dataFormat, mips ? c.dataFormatWithMips : c.dataFormat);
                EXPECT_EQ(t.width, w);
                EXPECT_EQ(t.height, h);
                // Checked for even cases too, so a block written without being asked for fails the
                // test.
                EXPECT_EQ(t.gbix, n % 2 == 1);
                if (n % 2 == 1) {
                    EXPECT_EQ(t.globalIndex, index);
                }
                // Compared inside EXPECT_TRUE because EXPECT_EQ would print the bytes of both
                // pictures on a mismatch.
                EXPECT_TRUE(t.rgba == picture) << "the picture did not come back exactly";
            }
}

TEST_F(EncodeCli, TheDefaultPixelFormatFollowsThePicturesAlpha) {
    // The third argument is the pixel format whose colours the picture uses: 1 has no alpha, 2 has
    // 16 levels of it, and 0 has a single bit.
    const Bytes opaque = RandomWordsPicture(4, 4, 1, 3), seeThrough = RandomWordsPicture(4, 4, 2, 4);
    const Bytes binary = RandomWordsPicture(4, 4, 0, 5);
    // These flags check the pictures themselves. The seeds must really give partial alpha in one
    // picture and alpha 0 in the other; if they did not, the choice of format below would be
    // tested on the wrong kind of picture. One loop serves both because both are 4 by 4 and so
    // equally long.
    bool alpha = false, between = false, clear = false;
    for (size_t i = 3; i < seeThrough.size(); i += 4) {
        alpha = alpha || seeThrough[i] != 255;
        between = between || (seeThrough[i] != 0 && seeThrough[i] != 255);
        clear = clear || binary[i] == 0;
    }
    ASSERT_TRUE(alpha && between && clear);
    TextureReadBack t = Encode({Picture("opaque.png", opaque, 4, 4), "opaque.pvr"}, "opaque.pvr");
    EXPECT_EQ(t.pixelFormat, 1);
    // With no options at all the layout is checked as well: format 1, square twiddled.
    EXPECT_EQ(t.dataFormat, 1);
    EXPECT_TRUE(t.rgba == opaque);
    t = Encode({Picture("alpha.png", seeThrough, 4, 4), "alpha.pvr"}, "alpha.pvr");
    EXPECT_EQ(t.pixelFormat, 2);
    EXPECT_TRUE(t.rgba == seeThrough);
    // Alpha of only 0 and 255 is what 1-5-5-5's one bit holds exactly.
    t = Encode({Picture("binary.png", binary, 4, 4), "binary.pvr"}, "binary.pvr");
    EXPECT_EQ(t.pixelFormat, 0);
    EXPECT_TRUE(t.rgba == binary);
}

TEST_F(EncodeCli, ABitmapGivesTheSameTextureAsThePngOfItsPicture) {
    const Bytes picture = RandomWordsPicture(5, 3, 1, 11);  // rows of 15 bytes, padded to 16
    WriteBytes(dir_.File("picture.bmp"), Bitmap24(picture, 5, 3));
    Bytes fromBitmap, fromPng;
    // The layout is linear because it takes sides of 5 and 3 as they are, and an odd width is
    // needed for the bitmap rows to have padding at all.
    Encode({"--layout", "linear", dir_.File("picture.bmp"), "bmp.pvr"}, "bmp.pvr", &fromBitmap);
    Encode({"--layout", "linear", Picture("picture.png", picture, 5, 3), "png.pvr"}, "png.pvr",
           &fromPng);
    EXPECT_EQ(fromBitmap, fromPng);
    // Equal files alone would also pass if both inputs were misread in the same way, so one of
    // them is checked against the source picture too.
    EXPECT_TRUE(ReadBackTexture(fromBitmap, nullptr).rgba == picture);
}

// Sets the fourth byte of each pixel to 255 in its own copy of the picture. The test below passes
// its pictures through a bitmap written with --opaque, so other alpha values could not be expected
// to come back.
Bytes Opaque(Bytes rgba) {
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return rgba;
}

// The viewer's way and back: kestrane-convert writes texels as their top
// bits (a 5-bit 31 as 248), which must not round to the next lower texel.
TEST_F(EncodeCli, KestraneConvertsBitmapsComeBackAsTheSameTexture) {
    const struct {
        Args options;
        int w, h, pf;
        int pool;  // vector-quantised: blocks a codebook holds exactly
    } cases[] = {
        {{"--layout", "linear", "--pixel", "565"}, 5, 3, 1, 0},
        {{"--layout", "twiddled", "--pixel", "1555"}, 8, 8, 0, 0},
        {{"--layout", "twiddled", "--pixel", "4444", "--mips"}, 16, 16, 2, 0},
        {{"--layout", "vq", "--pixel", "565"}, 4, 16, 1, 256},
        {{"--layout", "small-vq", "--pixel", "4444"}, 8, 4, 2, 16},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The trace also advances the counter, and the seeds below use the new value: the first
        // case has seed 401. Taking the trace out would give every case the same seed.
        SCOPED_TRACE(++n);
        const Bytes picture =
            Opaque(c.pool ? PooledBlocksPicture(c.w, c.h, c.pf, c.pool, 400u + unsigned(n))
                          : RandomWordsPicture(c.w, c.h, c.pf, 400u + unsigned(n)));
        Args args = c.options;
        args.push_back(Picture("first.png", picture, c.w, c.h));
        args.push_back("first.pvr");
        Bytes first, second;
        Encode(args, "first.pvr", &first);
        // The converter runs in the same scratch folder, which is how it finds first.pvr and where
        // it leaves first.bmp.
        const ProcessResult converted =
            RunProgram({KESTRANE_CONVERT_PATH, "--opaque", "first.pvr", "first.bmp"}, dir_.path);
        ASSERT_EQ(converted.exitCode, 0) << converted.err;
        // The list ends with IMAGE and OUTPUT, so only those two are replaced. The options stay
        // the same, and any difference between the files then comes from the trip through the
        // bitmap.
        args[args.size() - 2] = dir_.File("first.bmp");
        args.back() = "second.pvr";
        Encode(args, "second.pvr", &second);
        // Whole files are compared. A plain scaling of 248 gives 248 * 31 / 255 = 30.1 and would
        // store 30 where the first file has 31, which shows here as a differing byte.
        EXPECT_EQ(second, first);
    }
}

// ---- Textures as models ---------------------------------------------------------

TEST_F(EncodeCli, LikeTakesTheModelsHeaderForAnEditedPicture) {
    // The options make the model only. The edited picture is later encoded with --like alone, so
    // layout, pixel format, mips and global index can reach the second file only through the
    // model's header.
    const struct {
        Args options;
        int side;
        int pixelFormat;
        bool pooled;
    } cases[] = {
        {{"--layout", "twiddled", "--pixel", "4444", "--gbix", "0x80000001"}, 8, 2, false},
        {{"--layout", "vq", "--pixel", "1555", "--mips", "--gbix", "7"}, 16, 0, true},
        {{"--layout", "small-vq", "--pixel", "565"}, 8, 1, true},
        {{"--layout", "linear", "--pixel", "565", "--gbix", "0"}, 8, 1, false},
        {{"--layout", "twiddled", "--pixel", "1555", "--mips"}, 8, 0, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        ++n;
        SCOPED_TRACE(n);
        const std::string model = "model" + std::to_string(n) + ".pvr",
                          edited = "edited" + std::to_string(n) + ".pvr";
        // options[1] is the layout word because every row starts with "--layout"; a new row has to
        // keep that order. The pool size matters only in the pooled rows.
        const int s = c.side, pool = c.options[1] == "vq" ? 256 : 16;
        const Bytes first = c.pooled ? PooledBlocksPicture(s, s, c.pixelFormat, pool, 100u + unsigned(n))
                                     : RandomWordsPicture(s, s, c.pixelFormat, 100u + unsigned(n));
        // Same size and format as the first picture but a different seed, so the edited file must
        // have the model's header and different contents.
        const Bytes second = c.pooled ? PooledBlocksPicture(s, s, c.pixelFormat, pool, 200u + unsigned(n))
                                      : RandomWordsPicture(s, s, c.pixelFormat, 200u + unsigned(n));
        Args args = c.options;
        args.push_back(Picture("first.png", first, s, s));
        args.push_back(model);
        Bytes modelBytes, editedBytes;
        Encode(args, model, &modelBytes);
        const TextureReadBack t = Encode(
            {"--like", model, Picture("second.png", second, s, s), edited}, edited, &editedBytes);
        // Fatal on purpose: the comparison below reads as many bytes from the edited file as from
        // the model, and equal sizes keep it from running past the end of the shorter one.
        ASSERT_EQ(editedBytes.size(), modelBytes.size());
        // The PVRT header is 16 bytes long: tag, length, format word, and two 16-bit sides.
        // Counting from headerAt covers whatever stands before it as well.
        const size_t header = t.headerAt + 16;  // GBIX block (if any) and the PVRT header
        EXPECT_TRUE(std::equal(modelBytes.begin(), modelBytes.begin() + std::ptrdiff_t(header),
                               editedBytes.begin()));
        EXPECT_TRUE(t.rgba == second) << "the edited picture did not come back exactly";
        // The same picture again gives the same file: nothing else is taken over.
        Bytes again;
        // Here first.png is still this case's own picture. Encoding it again must repeat the model
        // byte for byte, which also requires the encoder to give the same output for the same
        // input.
        Encode({"--like", model, dir_.File("first.png"), "again.pvr"}, "again.pvr", &again);
        EXPECT_EQ(again, modelBytes);
    }
}

// ---- Index formats and their palettes ---------------------------------------------

struct IndexCase {
    const char* pixel;
    int pixelFormat, dataFormat;
    bool mips;
    // The rows without a word expect encoding 6, the same number as "8888", for an opaque picture
    // as well as for one with alpha.
    const char* paletteWord;  // nullptr: the default
    // Used twice: the picture is drawn from colours this encoding can hold, and the palette file
    // must then state the same number.
    int encoding;             // expected in the palette file
    bool opaque;
    int width, height;
    bool paletteOut;  // named with --palette-out, else OUTPUT.pvp
};

TEST_F(EncodeCli, IndexTexturesAndTheirPalettesComeBackExactly) {
    const IndexCase cases[] = {
        {"index4", 5, 1, false, nullptr, 6, true, 8, 8, false},
        {"index4", 5, 6, true, "1555", 0, false, 16, 16, true},
        {"index8", 6, 1, false, nullptr, 6, false, 4, 4, false},
        {"index8", 6, 8, true, "8888", 6, false, 16, 16, false},
        {"index8", 6, 1, false, "4444", 2, true, 2, 2, true},
    };
    int n = 0;
    for (const IndexCase& c : cases) {
        ++n;
        SCOPED_TRACE(n);
        // Both the number of colours to draw from and the number of entries the palette must have.
        // A palette is always full size: the 2 by 2 picture has 4 pixels at most to colour, yet
        // 256 entries are expected.
        const int colours = c.pixelFormat == 5 ? 16 : 256;
        const Bytes picture =
            PooledColoursPicture(c.width, c.height, c.encoding, colours, c.opaque, 300u + unsigned(n));
        // The extension is neither .pvr nor .pvp, so the default palette name is seen to replace
        // it: index1.tex goes with index1.pvp.
        const std::string output = "index" + std::to_string(n) + ".tex";
        const std::string palette = c.paletteOut ? "named" + std::to_string(n) + ".pal"
                                                 : "index" + std::to_string(n) + ".pvp";
        Args args = {"--pixel", c.pixel, Picture("index.png", picture, c.width, c.height), output};
        // Options are put in front one after another, so the last one added comes first. Case 2
        // runs as --palette-out, --palette-encoding, --mips, --pixel, then the two files.
        if (c.mips) args.insert(args.begin(), "--mips");
        if (c.paletteWord) args.insert(args.begin(), {"--palette-encoding", c.paletteWord});
        if (c.paletteOut) args.insert(args.begin(), {"--palette-out", dir_.File(palette)});
        const TextureReadBack t = Encode(args, output);
        EXPECT_EQ(t.pixelFormat, c.pixelFormat);
        EXPECT_EQ(t.dataFormat, c.dataFormat);
        const Bytes paletteBytes = ReadBytes(dir_.File(palette));
        // Fatal, so that the byte at offset 8 read next is sure to exist.
        ASSERT_GE(paletteBytes.size(), 16u);
        EXPECT_EQ(paletteBytes[8], c.encoding);
        Palette read;
        const PaletteStatus status = ReadPalette(paletteBytes.data(), paletteBytes.size(), &read);
        ASSERT_EQ(status.error, PaletteOk) << PaletteStatusText(status);
        EXPECT_EQ(read.kind, PalettePvpl);
        ASSERT_EQ(read.entries.size(), size_t(colours));
        Bytes shown;
        // Indices are turned back into colours before comparing, so the encoder may order its
        // palette as it likes. The at call throws on an index past the last entry, which fails the
        // test and does not read beyond the vector.
        for (uint32_t index : t.raw) {
            const Rgba e = read.entries.at(index);
            shown.insert(shown.end(), {e.r, e.g, e.b, e.a});
        }
        EXPECT_TRUE(shown == picture) << "the picture did not come back through its palette";
    }
}

// ---- Refusals ----------------------------------------------------------------------

TEST_F(EncodeCli, RefusalsSayWhyInOneLineAndWriteNothing) {
    // Each picture is made to break one particular rule: odd.png has odd sides and is not square,
    // wide.png is just over 1024, and vqwide.png is just over 2048. The last two have even sides,
    // so that evenness cannot be the reason given.
    Picture("odd.png", RandomWordsPicture(5, 3, 1, 1), 5, 3);
    Picture("wide.png", RandomWordsPicture(1026, 2, 1, 2), 1026, 2);
    Picture("vqwide.png", RandomWordsPicture(2050, 2, 1, 3), 2050, 2);
    Picture("square.png", RandomWordsPicture(8, 8, 1, 4), 8, 8);
    Picture("odd4.png", PooledColoursPicture(5, 4, 1, 16, true, 5), 5, 4);
    // A header that states a side the twiddled layout cannot hold, and data
    // that would not unpack: the side is refused before any unpacking.
    Bytes big = ReadBytes(dir_.File("square.png"));
    // The width in a PNG starts at byte 16, after the 8-byte signature and the chunk's length and
    // type, with the highest byte first: 00 00 08 00 is 2048. The chunk's checksum is left as it
    // was and no longer fits.
    big[16] = 0, big[17] = 0, big[18] = 0x08, big[19] = 0x00;  // width 2048
    WriteBytes(dir_.File("stated.png"), big);
    Bytes damaged = ReadBytes(dir_.File("square.png"));
    // The closing IEND chunk takes the last 12 bytes, so cutting 20 also removes 8 bytes from the
    // chunk before it.
    damaged.resize(damaged.size() - 20);
    WriteBytes(dir_.File("damaged.png"), damaged);
    WriteBytes(dir_.File("junk.pvr"), Bytes(40, 'j'));
    WriteBytes(dir_.File("old.pvr"), {'o', 'l', 'd'});
    // Sparse files past the limits: refused by their size, before a buffer is taken.
    for (const auto& [name, size] : {std::pair<const char*, off_t>{"huge.png", off_t(513) << 20},
                                     {"huge.pvr", off_t(2048) << 20}}) {
        // The file is created empty and then stretched. The sizes are 513 MiB and 2 GiB; the
        // second, 2147483648, is one more than a signed 32-bit number holds, so off_t has to be 64
        // bits wide here.
        WriteBytes(dir_.File(name), {});
        ASSERT_EQ(truncate(dir_.File(name).c_str(), size), 0);
    }
    const std::string sq = dir_.File("square.png");
    // Exit status 1 stands for a file that cannot be used and 2 for a wrong command line. The last
    // two rows name junk.pvr as the model yet expect status 2, so conflicting options must be
    // reported before the model's contents are.
    const struct {
        Args args;
        int exitCode;
        std::string named, reason;  // in the first line
    } cases[] = {
        {{"--mips", dir_.File("odd.png"), "out.pvr"}, 1, "odd.png", "square"},
        {{"--mips", "--layout", "vq", dir_.File("odd.png"), "out.pvr"}, 1, "odd.png", "square"},
        {{dir_.File("wide.png"), "out.pvr"}, 1, "wide.png", "1024"},
        {{"--layout", "vq", dir_.File("vqwide.png"), "out.pvr"}, 1, "vqwide.png", "2048"},
        {{dir_.File("stated.png"), "out.pvr"}, 1, "stated.png", "1024"},
        {{"--layout", "vq", dir_.File("odd.png"), "out.pvr"}, 1, "odd.png", "even"},
        {{"--pixel", "index4", dir_.File("odd4.png"), "out.pvr"}, 1, "odd4.png", "powers of two"},
        {{"--layout", "vq", "--pixel", "index4", sq, "out.pvr"}, 2, "index4", "16-bit"},
        {{"--layout", "linear", "--mips", sq, "out.pvr"}, 2, "linear", "mip"},
        {{"--dither", sq, "out.pvr"}, 2, "dither", ""},
        {{"--palette-out", "p.pvp", "--pixel", "565", sq, "out.pvr"}, 2, "--palette-out", "index"},
        {{"--pixel", "index8", sq, "out.pvp"}, 2, "out.pvp", "--palette-out"},
        {{"--frob", sq, "out.pvr"}, 2, "--frob", "unknown option"},
        {{"--layout", "diagonal", sq, "out.pvr"}, 2, "--layout", "diagonal"},
        {{"--effort", sq, "out.pvr"}, 2, "--effort", "not one of fast, normal, max"},
        {{"--mips=yes", sq, "out.pvr"}, 2, "--mips", "no value"},
        {{sq}, 2, "", "OUTPUT"},
        {{sq, "out.pvr", "extra"}, 2, "extra", "too many"},
        {{dir_.File("missing.png"), "out.pvr"}, 1, "missing.png", "cannot be opened"},
        {{dir_.File("damaged.png"), "out.pvr"}, 1, "damaged.png", ""},
        {{dir_.File("junk.pvr"), "out.pvr"}, 1, "junk.pvr", "not a PNG"},
        {{dir_.File("huge.png"), "out.pvr"}, 1, "huge.png", "too large"},
        {{"--like", dir_.File("huge.pvr"), sq, "out.pvr"}, 1, "huge.pvr", "too large"},
        {{"--layout", "vq", dir_.File("odd.png"), dir_.File("old.pvr")}, 1, "odd.png", "even"},
        {{"--gbix", "4294967296", sq, "out.pvr"}, 2, "--gbix", "4294967296"},
        {{"--gbix", "0x100000000", sq, "out.pvr"}, 2, "--gbix", "32-bit"},
        {{"--gbix", "-1", sq, "out.pvr"}, 2, "--gbix", "32-bit"},
        {{"--gbix", "0x", sq, "out.pvr"}, 2, "--gbix", "32-bit"},
        {{"--gbix", "12ab", sq, "out.pvr"}, 2, "--gbix", "32-bit"},
        {{"--gbix", "", sq, "out.pvr"}, 2, "--gbix", "32-bit"},
        {{"--like", dir_.File("missing.pvr"), sq, "out.pvr"}, 1, "missing.pvr", "cannot be opened"},
        {{"--like", dir_.File("junk.pvr"), sq, "out.pvr"}, 1, "junk.pvr", "PVRT"},
        {{"--like", dir_.File("junk.pvr"), "--layout", "vq", sq, "o.pvr"}, 2, "--layout", "--like"},
        {{"--like", dir_.File("junk.pvr"), "--gbix", "1", sq, "out.pvr"}, 2, "--gbix", "--like"},
    };
    // Taken after every input has been written; a file added later would count as one left behind
    // by the program.
    const std::set<std::string> before = Listing(dir_.path);
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += " " + a;
        SCOPED_TRACE(shown);
        const ProcessResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.out, "");
        // Both the culprit and the reason must be in the first line, so finding them somewhere
        // later in the output does not count.
        const std::string line = FirstLine(r.err);
        EXPECT_EQ(line.rfind("kestrane-encode: ", 0), 0u) << r.err;
        EXPECT_NE(line.find(c.named), std::string::npos) << r.err;
        EXPECT_NE(line.find(c.reason), std::string::npos) << r.err;
        // Trouble with a file is told in one line. A wrong command line has exactly one more, the
        // pointer to --help, checked as everything after the first newline.
        if (c.exitCode == 1) {
            EXPECT_EQ(Lines(r.err), 1) << r.err;
        } else {
            EXPECT_EQ(Lines(r.err), 2) << r.err;
            EXPECT_EQ(r.err.substr(line.size() + 1), "Try 'kestrane-encode --help'.\n") << r.err;
        }
        EXPECT_EQ(Listing(dir_.path), before) << "a refusal left a file";
        // The listing cannot show that an existing file was overwritten, so its bytes are
        // compared. One of the cases names old.pvr as its output.
        EXPECT_EQ(ReadBytes(dir_.File("old.pvr")), Bytes({'o', 'l', 'd'}))
            << "an existing output changed";
    }
}

// ---- PNG of every kind, and PNG made to hurt ----------------------------------------

// A sample of the picture at (x, y), any channel, within `depth` bits.
uint32_t SampleAt(uint32_t x, uint32_t y, int c, int depth) {
    // The shift binds tighter than the mask, so the low 7 bits are dropped first and `depth` bits
    // are kept. For x = y = 1, channel 0 and depth 8, the sum 2654476264 shifted by 7 is 20738095,
    // and its low 8 bits are 47. Unsigned overflow simply wraps, so the values are the same on
    // every machine.
    return (x * 2654435761u + y * 40503u + uint32_t(c) * 977u) >> 7 & ((1u << depth) - 1);
}

struct PngKindCase {
    const char* name;
    // The rows below give it as width, height, bits per sample, PNG colour type and interlacing.
    PngKind kind;
    bool trns;
};

// The PNG of a kind: for palettes 16 entries, the first 5 see-through in
// steps; with tRNS for grey and RGB, the sample of pixel (1, 1) is the
// transparent one and pixel (2, 1) differs from it in its lowest bit only.
struct KindFile {
    PngBytes file;
    Bytes expected;  // RGBA as the format's rules make it
};

// The one source of samples for both the file and the expected pixels. Palette indices are taken
// modulo 16 to stay inside the 16 entries. With tRNS, pixel (2, 1) becomes the twin of (1, 1): at
// 8 bits, 46 beside 47. At 16 bits the two share their high byte, so a reader that compares after
// cutting down to 8 bits makes both transparent and fails.
uint32_t KindSample(const PngKindCase& c, uint32_t x, uint32_t y, int ch) {
    const uint32_t s = SampleAt(x, y, ch, c.kind.depth);
    const bool twin = c.trns && c.kind.colourType != 3 && x == 2 && y == 1;
    return twin ? SampleAt(1, 1, ch, c.kind.depth) ^ 1 : c.kind.colourType == 3 ? s % 16 : s;
}

// 16-bit samples keep their high byte, and samples under 8 bits are stretched over the full range:
// the 2-bit values 0, 1, 2, 3 become 0, 85, 170, 255.
uint8_t To8(uint32_t v, int depth) {
    return uint8_t(depth == 16 ? v >> 8 : depth < 8 ? v * 255 / ((1u << depth) - 1) : v);
}

Bytes ExpectedPixel(const PngKindCase& c, uint32_t x, uint32_t y) {
    const int type = c.kind.colourType, depth = c.kind.depth, n = PngChannels(type);
    uint32_t s[4];
    // Starts true only where a transparent sample applies, and each channel can then only clear
    // it: an RGB pixel is transparent when all three samples match at full depth, before any
    // reduction to 8 bits.
    bool transparent = c.trns && type != 3;
    for (int ch = 0; ch < n; ++ch) {
        s[ch] = KindSample(c, x, y, ch);
        transparent = transparent && s[ch] == SampleAt(1, 1, ch, depth);
    }
    if (type == 3) {
        const uint32_t i = s[0];
        // These formulas repeat the palette built in MakeKind and must change together with it.
        // Entry 4 is (148, 211, 16) with alpha 200; entry 5 is the first opaque one. Products over
        // 255 wrap in both places alike.
        return {uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i * i),
                uint8_t(c.trns && i < 5 ? i * 50 : 255)};
    }
    // Types 4 and 6 carry alpha as their last channel. For grey and RGB a transparent pixel gets
    // alpha 0 but keeps its colour, and the colour is compared too.
    const uint8_t alpha = type == 4 || type == 6 ? To8(s[n - 1], depth) : transparent ? 0 : 255;
    if (type == 0 || type == 4) return {To8(s[0], depth), To8(s[0], depth), To8(s[0], depth), alpha};
    return {To8(s[0], depth), To8(s[1], depth), To8(s[2], depth), alpha};
}

KindFile MakeKind(const PngKindCase& c) {
    const PngKind& k = c.kind;
    PngBytes plte, trns;
    for (uint32_t i = 0; i < 16; ++i) plte.insert(plte.end(), {uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i * i)});
    // For a palette, tRNS holds one alpha byte per entry and may be shorter than PLTE; entries it
    // does not reach are opaque. For grey and RGB it holds one sample per channel, always as two
    // bytes with the high one first, so an 8-bit 47 is stored as 0, 47.
    if (k.colourType == 3)
        for (uint32_t i = 0; i < 5; ++i) trns.push_back(uint8_t(i * 50));
    else
        for (int ch = 0; ch < PngChannels(k.colourType); ++ch)
            trns.insert(trns.end(), {uint8_t(SampleAt(1, 1, ch, k.depth) >> 8), uint8_t(SampleAt(1, 1, ch, k.depth))});
    const auto sample = [&c](uint32_t x, uint32_t y, int ch) { return KindSample(c, x, y, ch); };
    const PngBytes idat = PngChunk("IDAT", PngZlib(PngRows(k, sample)));
    const PngBytes ihdr = PngIhdr(k.width, k.height, uint8_t(k.depth), uint8_t(k.colourType), uint8_t(k.interlace));
    const PngBytes iend = PngChunk("IEND", {});
    KindFile out;
    // The chunk order is part of the format: PLTE comes before tRNS, and both come before IDAT.
    if (k.colourType == 3)
        out.file = c.trns ? PngFile({ihdr, PngChunk("PLTE", plte), PngChunk("tRNS", trns), idat, iend})
                          : PngFile({ihdr, PngChunk("PLTE", plte), idat, iend});
    else
        out.file = c.trns ? PngFile({ihdr, PngChunk("tRNS", trns), idat, iend}) : PngFile({ihdr, idat, iend});
    // Row by row for interlaced kinds as well: interlacing changes the order of pixels in the
    // file, not the picture.
    for (uint32_t y = 0; y < k.height; ++y)
        for (uint32_t x = 0; x < k.width; ++x) {
            const Bytes p = ExpectedPixel(c, x, y);
            out.expected.insert(out.expected.end(), p.begin(), p.end());
        }
    return out;
}

// Every kind the format defines, read by the program as the format's rules
// say: an 8-bit index texture with an 8-8-8-8 palette holds the picture's
// few colours exactly, so what comes back is what the program read.
// Its sides are a power of two, as the twiddled layout needs; the
// reader's odd sides are png_test's.
TEST_F(EncodeCli, PngOfEveryKindIsReadAsTheFormatSays) {
    // All are 8 by 8, so a picture has at most 64 colours and fits the 256 entries of the palette
    // without any being merged.
    const PngKindCase cases[] = {
        {"palette 4-bit with tRNS", {8, 8, 4, 3, 0}, true},
        {"palette 8-bit interlaced", {8, 8, 8, 3, 1}, false},
        {"grey 1-bit interlaced", {8, 8, 1, 0, 1}, false},
        {"grey 2-bit", {8, 8, 2, 0, 0}, false},
        {"grey 8-bit with tRNS", {8, 8, 8, 0, 0}, true},
        {"grey 16-bit with tRNS", {8, 8, 16, 0, 0}, true},
        {"grey and alpha 8-bit", {8, 8, 8, 4, 0}, false},
        {"grey and alpha 16-bit interlaced", {8, 8, 16, 4, 1}, false},
        {"RGB 16-bit with tRNS", {8, 8, 16, 2, 0}, true},
        {"RGBA 16-bit interlaced", {8, 8, 16, 6, 1}, false},
        {"RGBA 8-bit interlaced", {8, 8, 8, 6, 1}, false},
    };
    for (const PngKindCase& c : cases) {
        SCOPED_TRACE(c.name);
        const KindFile kind = MakeKind(c);
        WriteBytes(dir_.File("kind.png"), kind.file);
        const TextureReadBack t = Encode(
            {"--pixel", "index8", "--palette-encoding", "8888", dir_.File("kind.png"), "kind.pvr"}, "kind.pvr");
        // No --palette-out is given, so the palette is found under the output's name with the
        // extension .pvp. Each round writes over the files of the one before.
        const Bytes paletteBytes = ReadBytes(dir_.File("kind.pvp"));
        Palette read;
        ASSERT_EQ(ReadPalette(paletteBytes.data(), paletteBytes.size(), &read).error, PaletteOk);
        Bytes shown;
        for (uint32_t index : t.raw) {
            const Rgba e = read.entries.at(index);
            shown.insert(shown.end(), {e.r, e.g, e.b, e.a});
        }
        EXPECT_TRUE(shown == kind.expected) << "the picture was not read as its kind says";
    }
}

// Files made to cost memory or to reach past a buffer: refused in one
// line, nothing written.
TEST_F(EncodeCli, HostilePngIsRefusedInOneLineAndWritesNothing) {
    const PngBytes iend = PngChunk("IEND", {});
    const PngBytes rows = PngRows({4, 4, 8, 6, 0}, [](uint32_t x, uint32_t y, int c) { return SampleAt(x, y, c, 8); });
    const PngBytes idat = PngChunk("IDAT", PngZlib(rows));
    PngBytes badCrc = idat;
    // The last byte of a chunk belongs to its checksum. The image data itself stays whole, so this
    // file can be told from a good one by the checksum alone.
    badCrc.back() ^= 0x80;
    // A 1 x 1 picture whose image data holds 4 MiB of zeros, and one whose
    // whole stream is followed by 40 MiB of image data: neither may be
    // unpacked or read into memory in full.
    const PngBytes zeros = PngChunk("IDAT", PngZlib(PngBytes(4 << 20, 0)));
    // The five bytes are all that one RGBA pixel needs: filter type 0 and four samples. The end
    // chunk is left out here and added after the filler.
    PngBytes padded = PngFile({PngIhdr(1, 1), PngChunk("IDAT", PngZlib({0, 1, 2, 3, 4}))});
    const PngBytes filler = PngChunk("IDAT", PngBytes(1 << 20, 0));
    for (int i = 0; i < 40; ++i) padded.insert(padded.end(), filler.begin(), filler.end());
    padded.insert(padded.end(), iend.begin(), iend.end());
    // 16-bit interlaced, with a stream that goes on past its 2 x 2 pixels.
    const PngBytes long16 = PngChunk("IDAT", PngZlib(PngBytes(4096, 0)));
    // The row with 8192 by 8192 pixels asks for the linear layout, since the twiddled limit of
    // 1024 would otherwise refuse it before its short image data came into play.
    const struct {
        const char* name;
        PngBytes file;
        Args options;
        std::string reason;
    } cases[] = {
        {"cgbi.png", PngFile({PngIhdr(4, 4), PngChunk("CgBI", {0x50, 0, 0x20, 6}), idat, iend}), {}, "CgBI"},
        {"crc.png", PngFile({PngIhdr(4, 4), badCrc, iend}), {}, "damaged"},
        {"empty-idat-only.png", PngFile({PngIhdr(4, 4), PngChunk("IDAT", {}), iend}), {}, "damaged"},
        {"bomb.png", PngFile({PngIhdr(1, 1), zeros, iend}), {}, "damaged"},
        {"interlaced-bomb.png", PngFile({PngIhdr(2, 2, 16, 6, 1), long16, iend}), {}, "damaged"},
        {"huge-ihdr.png", PngFile({PngIhdr(8192, 8192), idat, iend}), {"--layout", "linear"}, "damaged"},
        {"padded.png", padded, {"--layout", "linear"}, "too large"},
    };
    for (const auto& c : cases) WriteBytes(dir_.File(c.name), c.file);
    WriteBytes(dir_.File("old.pvr"), {'o', 'l', 'd'});
    const std::set<std::string> before = Listing(dir_.path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Args args = c.options;
        // The output already exists, so these cases also show that a refusal comes before the old
        // file is touched.
        args.insert(args.end(), {dir_.File(c.name), "old.pvr"});
        const ProcessResult r = Run(args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind("kestrane-encode: " + dir_.File(c.name) + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(Listing(dir_.path), before) << "a refusal left a file";
        EXPECT_EQ(ReadBytes(dir_.File("old.pvr")), Bytes({'o', 'l', 'd'})) << "the output changed";
    }
}

TEST_F(EncodeCli, FilesThatCannotBeWrittenAreNamed) {
    const std::string picture = Picture("p.png", PooledColoursPicture(4, 4, 1, 16, true, 9), 4, 4);
    // The texture alone.
    ProcessResult r = Run({picture, dir_.File("no such folder/t.pvr")});
    // The parent folder does not exist, so the write fails with ENOENT. The expected text is built
    // through ErrnoText and not spelled out here.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "kestrane-encode: " + dir_.File("no such folder/t.pvr") + ": cannot be written: " + ErrnoText(ENOENT) + "\n");
    // The palette goes first: when it fails, the texture is not written either.
    r = Run({"--pixel", "index4", "--palette-out", dir_.File("no such folder/p.pvp"), picture,
             "t.pvr"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(Lines(r.err), 1);
    EXPECT_NE(r.err.find("no such folder/p.pvp: cannot be written: " + ErrnoText(ENOENT) + "; nothing was written\n"),
              std::string::npos)
        << r.err;
    // The picture and the texture's name are both usable in this run, so a t.pvr here would mean
    // that the texture was written in spite of the failed palette.
    EXPECT_FALSE(PathExists(dir_.File("t.pvr")));
    // A texture that fails after its palette was written says so.
    r = Run({"--pixel", "index4", "--palette-out", "p.pvp", picture,
             dir_.File("no such folder/t.pvr")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(Lines(r.err), 1);
    EXPECT_NE(r.err.find("t.pvr: cannot be written: " + ErrnoText(ENOENT) + "; its palette p.pvp was"), std::string::npos)
        << r.err;
    EXPECT_TRUE(PathExists(dir_.File("p.pvp")));
    // The whole folder is compared, so a leftover temporary file from any of the three runs would
    // fail the test as well.
    EXPECT_EQ(Listing(dir_.path), std::set<std::string>({"p.png", "p.pvp"}));
}

// Names that would end a message line, forge one, drive the terminal or
// are not UTF-8: each message is one line, the name written out as \xNN.
TEST_F(EncodeCli, NamesInMessagesStayOnOneLine) {
    // Printed raw, the first name would end its line and start another that looks like the
    // program's own. In the third, 0xC3 announces a two-byte character but "(" cannot continue
    // one, so only the 0xC3 is escaped and the bracket stays; 0xE2 0x82 is a three-byte character
    // cut short, and both bytes are escaped.
    const struct { const char* name; std::string file, shown; } names[] = {
        {"newline", "fake: x.png: written\nkestrane-encode: y", "fake: x.png: written\\x0akestrane-encode: y"},
        {"escapes", "\x1b]0;title\x07\x1b[2Jt", "\\x1b]0;title\\x07\\x1b[2Jt"},
        {"not UTF-8", "bad\xff\xc3(\xe2\x82", "bad\\xff\\xc3(\\xe2\\x82"},
    };
    const std::string picture = Picture("p.png", RandomWordsPicture(4, 4, 1, 1), 4, 4);
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        // The contents are no PNG, so the run has to print a message about the file, and thereby
        // its name.
        WriteBytes(dir_.File(n.file + ".png"), Bytes(40, 'j'));
        ProcessResult r = Run({n.file + ".png", "out.pvr"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind("kestrane-encode: " + n.shown + ".png: ", 0), 0u) << r.err;
        // The same name now goes through the two other ways into a message: as an output that
        // cannot be written, and as an unknown option, where the hint about --help makes a second
        // line.
        r = Run({picture, "no such folder/" + n.file + ".pvr"});
        EXPECT_EQ(r.err, "kestrane-encode: no such folder/" + n.shown + ".pvr: cannot be written: " + ErrnoText(ENOENT) + "\n");
        r = Run({"--" + n.file, picture, "out.pvr"});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(FirstLine(r.err), "kestrane-encode: unknown option --" + n.shown);
        EXPECT_EQ(Lines(r.err), 2) << r.err;
    }
}

TEST_F(EncodeCli, HelpAndVersion) {
    ProcessResult r = Run({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    // The usage line must come first; the rest of the help is only searched for the options and
    // for two phrases about pixel formats, so its wording and layout are otherwise free.
    EXPECT_EQ(r.out.rfind("usage: kestrane-encode [options] IMAGE OUTPUT\n", 0), 0u);
    for (const char* option :
         {"--layout", "--pixel", "--mips", "--gbix", "--like", "--palette-out",
          "--palette-encoding", "--dither", "--effort", "565 for an", "4444 for one"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    r = Run({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    // The whole output is compared with the version the build defines, so nothing else may be
    // printed.
    EXPECT_EQ(r.out, std::string("kestrane-encode ") + KESTRANE_PROJECT_VERSION + "\n");
}

}  // namespace
