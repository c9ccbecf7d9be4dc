// kestrane-convert --mip and --all-mips as a user runs them: each level's
// pixels against the model's reading of that level (tests/model), the
// refusal of a level the texture does not store, and the names --all-mips
// writes.
#include <gtest/gtest.h>
#include <png.h>

#include <dirent.h>

#include <set>
#include <string>
#include <vector>

#include "tests/model/format_model.h"
#include "tests/model/palette_writer.h"
#include "tests/model/read_back.h"
#include "tests/model/texture_writer.h"
#include "tests/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Square, because a mip level here is named by a single side length.
TextureSource Source(int pixelFormat, int dataFormat, int side, uint32_t seed) {
    TextureSource s;
    s.pixelFormat = pixelFormat, s.dataFormat = dataFormat, s.width = s.height = side;
    FillRandomImage(&s, seed);
    return s;
}

// MipLevelSource takes the texels from the file's bytes; this hands it the format and size to read
// them by.
TextureReadBack Shape(const TextureSource& s) {
    TextureReadBack t;
    t.pixelFormat = s.pixelFormat, t.dataFormat = s.dataFormat, t.width = s.width, t.height = s.height;
    return t;
}

// 256 colours of 8-8-8-8, some see-through.
std::vector<uint32_t> PaletteWords() {
    std::vector<uint32_t> words;
    // Alpha is the top byte: 0x40 for multiples of 3, 0xFF otherwise. Entry 3 is 0x4003FC15. The
    // red byte is the index itself, so no two entries are equal and a wrong lookup shows.
    for (uint32_t i = 0; i < 256; ++i)
        words.push_back((i % 3 == 0 ? 0x40u : 0xFFu) << 24 | i << 16 | (255 - i) << 8 | (i * 7 & 255));
    return words;
}

// The RGBA a PNG of the level must hold: texels at full range, indices
// through the palette.
Bytes ExpectedRgba(const TextureSource& level, const std::vector<uint32_t>* palette) {
    // Rows run from the top down, the order in which DecodePng returns them.
    Bytes out;
    for (int y = 0; y < level.height; ++y)
        for (int x = 0; x < level.width; ++x) {
            uint8_t rgba[4];
            const uint16_t t = SourceTexel(level, x, y);
            // The 6 is the palette's encoding, the same number given to EncodePvplPalette, and not
            // a pixel format. It takes ExpandWord's default branch, which splits a 32-bit word
            // into four bytes.
            if (palette != nullptr) model::ExpandWord((*palette)[t], 6, rgba);
            else model::ExpandWord(t, level.pixelFormat, rgba);
            out.insert(out.end(), rgba, rgba + 4);
        }
    return out;
}

// Returns nothing when libpng refuses the data and leaves w and h alone. A caller that set them to
// 0 then fails its size checks.
Bytes DecodePng(const Bytes& png, int* w, int* h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
    // The format has to be set before PNG_IMAGE_SIZE, which depends on it. With RGBA the buffer
    // has four bytes a pixel, whatever the file itself stores.
    image.format = PNG_FORMAT_RGBA;
    Bytes rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return {};
    *w = int(image.width), *h = int(image.height);
    return rgba;
}

// A set, so the order in which readdir gives the names does not matter. A folder that cannot be
// opened looks empty.
std::set<std::string> FilesIn(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        // Skipping names that begin with a dot drops "." and ".." too.
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

class MipsCliTest : public testing::Test {
protected:
    ProcessResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), KESTRANE_CONVERT_PATH);
        return RunProgram(args, dir_.path);
    }
    // Hands back the bytes it wrote, so a test can read a level out of the very file the program
    // was given.
    Bytes Write(const std::string& name, const TextureSource& s) {
        const Bytes file = EncodeTexture(s);
        WriteBytes(dir_.File(name), file);
        return file;
    }
    ScratchDir dir_;
};

// The side is that of level 0; a level's own side is side >> level, so "vq" with 16 and 2 is
// checked at 4 x 4.
struct PngCase {
    const char* name;
    int pixelFormat, dataFormat, side, level;
    bool palette;
};

TEST_F(MipsCliTest, PngOfALevelHoldsTheModelsTexels) {
    const std::vector<uint32_t> words = PaletteWords();
    // No --palette is passed below. The colours can only match if the program finds this file by
    // itself, next to index8.pvr and with the same stem.
    WriteBytes(dir_.File("index8.pvp"), EncodePvplPalette(6, words));
    const PngCase cases[] = {
        {"argb1555", 0, 2, 16, 1, false}, {"argb4444", 2, 2, 8, 2, false}, {"index8", 6, 8, 8, 1, true},
        {"vq", 1, 4, 16, 2, false},       {"small-vq", 2, 17, 16, 1, false}, {"smallest", 1, 2, 8, 3, false},
    };
    for (const PngCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TextureSource s = Source(c.pixelFormat, c.dataFormat, c.side, uint32_t(c.side + c.dataFormat));
        const Bytes file = Write(std::string(c.name) + ".pvr", s);
        const ProcessResult r = Run({"--mip", std::to_string(c.level), std::string(c.name) + ".pvr", "level.png"});
        // Every case writes level.png. Stopping here keeps a failed run from being judged by the
        // picture an earlier case left.
        ASSERT_EQ(r.exitCode, 0) << r.err;
        int w = 0, h = 0;
        const Bytes rgba = DecodePng(ReadBytes(dir_.File("level.png")), &w, &h);
        EXPECT_EQ(w, c.side >> c.level);
        EXPECT_EQ(h, c.side >> c.level);
        // The model cuts the level out of the same file, so program and model start from the same
        // bytes.
        const TextureSource level = MipLevelSource(file, Shape(s), c.side >> c.level);
        EXPECT_EQ(rgba, ExpectedRgba(level, c.palette ? &words : nullptr));
    }
}

// A level's bitmap follows the full image's rules, colour key included.
TEST_F(MipsCliTest, BitmapOfALevelIsTheModelsBitmapOfIt) {
    // Side 16 at level 2 is 16 >> 2 = 4, the side used for the model's level and the bitmap's
    // header.
    TextureSource s = Source(0, 2, 16, 5);
    const Bytes file = Write("t.pvr", s);
    const TextureSource level = MipLevelSource(file, Shape(s), 4);
    for (bool keyed : {true, false}) {
        SCOPED_TRACE(keyed);
        std::vector<std::string> args = {"--mip", "2", "t.pvr", "level.bmp"};
        // Colour keying is the default; --opaque turns it off.
        if (!keyed) args.insert(args.begin(), "--opaque");
        const ProcessResult r = Run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Bytes bmp = ReadBytes(dir_.File("level.bmp"));
        // The reads at 18 and 22, the header's width and height, need these bytes to exist. The
        // pixels begin at 54, after a 14-byte file header and a 40-byte info header.
        ASSERT_GT(bmp.size(), 54u);
        EXPECT_EQ(model::U32(&bmp[18]), 4u);
        EXPECT_EQ(model::U32(&bmp[22]), 4u);
        EXPECT_EQ(Bytes(bmp.begin() + 54, bmp.end()), ExpectedPixels(level, keyed));
    }
}

TEST_F(MipsCliTest, ALevelTheTextureDoesNotStoreIsRefused) {
    // Side 8 stores sides 8, 4, 2 and 1, which are levels 0 to 3. Level 4 is thus the first one
    // missing, while level 3 of the vector-quantised file exists but is 1 x 1, less than one 2 x 2
    // block.
    Write("mips.pvr", Source(1, 2, 8, 1));
    Write("plain.pvr", Source(1, 1, 8, 2));
    Write("vq.pvr", Source(1, 4, 8, 3));
    struct Refusal {
        std::vector<std::string> args;
        std::string line;
    };
    const Refusal refusals[] = {
        {{"--mip", "4", "mips.pvr", "o.bmp"}, "kestrane-convert: mips.pvr: has no mip level 4 (levels 0 to 3)\n"},
        {{"--mip", "1", "plain.pvr", "o.png"}, "kestrane-convert: plain.pvr: has no mip level 1 (only level 0)\n"},
        {{"--mip", "3", "vq.pvr", "o.bmp"}, "kestrane-convert: vq.pvr: dimensions not supported by its layout: 1 x 1: a vector-quantised texture needs an even width\n"},
    };
    for (const Refusal& refusal : refusals) {
        const ProcessResult r = Run(refusal.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, refusal.line);
        // Each refusal must keep its output name as the fourth argument, since it is looked up by
        // position.
        EXPECT_FALSE(PathExists(dir_.File(refusal.args[3])));
    }
    // Wrong command lines end with 2, apart from the 1 for a file that fails: a level that is no
    // number, --all-mips without a folder, and options that exclude each other.
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"--mip", "x", "mips.pvr"}, {"--all-mips", "mips.pvr"},
          {"--all-mips", "--mip", "1", "-o", ".", "mips.pvr"}, {"--mip", "1", "--scan", "mips.pvr"}}) {
        EXPECT_EQ(Run(wrong).exitCode, 2);
    }
}

// STEM.mipN.EXT for each level a decoder takes alone: a vector-quantised
// 1 x 1 level and a 4-bit one are left out.
TEST_F(MipsCliTest, AllMipsNamesEachLevel) {
    const Bytes mips = Write("mips.pvr", Source(1, 2, 8, 1));
    // Side 4 has levels of side 4, 2 and 1. With the last left out, this file and index4.pvr give
    // mip0 and mip1.
    Write("vq.pvr", Source(1, 4, 4, 2));
    Write("index4.pvr", Source(5, 6, 4, 3));
    Write("plain.pvr", Source(1, 9, 4, 4));
    ASSERT_EQ(RunProgram({"/bin/mkdir", "out", "png"}, dir_.path).exitCode, 0);
    ProcessResult r = Run({"--all-mips", "-o", "out", "mips.pvr", "vq.pvr", "index4.pvr", "plain.pvr"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::set<std::string> bmps = {"mips.mip0.bmp", "mips.mip1.bmp", "mips.mip2.bmp", "mips.mip3.bmp",
                                        "vq.mip0.bmp",   "vq.mip1.bmp",   "index4.mip0.bmp", "index4.mip1.bmp",
                                        "plain.mip0.bmp"};
    // The whole set is compared, so a file too many fails as surely as a missing one.
    EXPECT_EQ(FilesIn(dir_.File("out")), bmps);
    // The second Source call serves only for its format and size; the texels come from mips.
    const TextureSource level = MipLevelSource(mips, Shape(Source(1, 2, 8, 1)), 2);
    const Bytes bmp = ReadBytes(dir_.File("out/mips.mip2.bmp"));
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(Bytes(bmp.begin() + 54, bmp.end()), ExpectedPixels(level, true));
    // A folder of its own keeps the bitmaps above out of this listing.
    r = Run({"--all-mips", "--format", "png", "-o", "png", "vq.pvr"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(FilesIn(dir_.File("png")), (std::set<std::string>{"vq.mip0.png", "vq.mip1.png"}));
}

}  // namespace
