// kestrane-convert's PNG output as a user runs it: the written PNG is
// decoded with libpng and compared with colours worked out here from the
// encoded texels, by the format's own rules (bit replication, alpha bits).
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/sanitizers.h"
#include "tests/model/format_model.h"
#include "tests/model/palette_writer.h"
#include "tests/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Pixel {
    int r, g, b, a;
    bool operator==(const Pixel& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
std::ostream& operator<<(std::ostream& os, const Pixel& p) {
    return os << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}

// The texel's colour at full range, by the tests' model; texels of a
// format without colours are opaque black.
Pixel ExpectTexel(uint16_t t, int pixelFormat) {
    if (pixelFormat < PixelArgb1555 || pixelFormat > PixelArgb4444) return {0, 0, 0, 255};
    uint8_t rgba[4];
    model::ExpandWord(t, pixelFormat, rgba);
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

// Row-major expected image of a texture source.
std::vector<Pixel> ExpectImage(const TextureSource& s, const std::vector<Pixel>* indexColours) {
    std::vector<Pixel> out;
    const bool vq = IsVqFormat(s.dataFormat) || IsSmallVqFormat(s.dataFormat);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const uint16_t t = SourceTexel(s, x, y);
            out.push_back(indexColours && !vq ? (*indexColours)[t] : ExpectTexel(t, s.pixelFormat));
        }
    return out;
}

std::vector<Pixel> Decode(const Bytes& png, int* w, int* h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
    image.format = PNG_FORMAT_RGBA;
    Bytes rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return {};
    *w = int(image.width), *h = int(image.height);
    std::vector<Pixel> out;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) out.push_back({rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]});
    return out;
}

int Lines(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

class PngCliTest : public testing::Test {
protected:
    ProcessResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), KESTRANE_CONVERT_PATH);
        return RunProgram(args, dir_.path);
    }
    std::string Write(const std::string& name, const TextureSource& s) {
        WriteBytes(dir_.File(name), EncodeTexture(s));
        return dir_.File(name);
    }
    // Decodes dir/name; fails the test when it is no PNG of w x h.
    std::vector<Pixel> Png(const std::string& name, int w, int h) {
        int gotW = 0, gotH = 0;
        const std::vector<Pixel> image = Decode(ReadBytes(dir_.File(name)), &gotW, &gotH);
        EXPECT_EQ(gotW, w) << name;
        EXPECT_EQ(gotH, h) << name;
        return image;
    }
    ScratchDir dir_;
};

TextureSource Source(int pf, int df, int w, int h, uint32_t seed) {
    TextureSource s;
    s.pixelFormat = pf, s.dataFormat = df, s.width = w, s.height = h;
    FillRandomImage(&s, seed);
    return s;
}

// Every 16-bit encoding in every layout family, at sizes that are odd or
// not square wherever the layout allows it.
TEST_F(PngCliTest, EveryLayoutAndEncodingAtFullRange) {
    struct Shape { int df, w, h; };
    const Shape shapes[] = {{1, 7, 5}, {2, 8, 8}, {5, 3, 9}, {7, 9, 2}, {9, 7, 3},
                            {3, 6, 4}, {4, 8, 8}, {16, 6, 8}, {17, 8, 8}};
    uint32_t seed = 1;
    for (const Shape& shape : shapes)
        for (int pf : {0, 1, 2}) {
            const TextureSource s = Source(pf, shape.df, shape.w, shape.h, seed++);
            const std::string name = "t" + std::to_string(shape.df) + "_" + std::to_string(pf);
            const ProcessResult r = Run({Write(name + ".pvr", s), name + ".png"});
            ASSERT_EQ(r.exitCode, 0) << name << r.err;
            EXPECT_EQ(r.err, "") << name;
            EXPECT_EQ(Png(name + ".png", shape.w, shape.h), ExpectImage(s, nullptr)) << name;
        }
}

TEST_F(PngCliTest, FormatsWithoutColoursAreOpaqueBlack) {
    for (int pf : {4, 7, 200}) {
        const TextureSource s = Source(pf, pf == 4 ? 1 : 9, 5, 3, uint32_t(pf));
        const std::string png = "b" + std::to_string(pf) + ".png";
        const ProcessResult r = Run({Write("b.pvr", s), png});
        ASSERT_EQ(r.exitCode, 0) << pf << r.err;
        EXPECT_EQ(Png(png, 5, 3), std::vector<Pixel>(15, Pixel{0, 0, 0, 255})) << pf;
    }
}

TEST_F(PngCliTest, OpaqueMakesEveryAlphaFull) {
    TextureSource s = Source(0, 1, 7, 5, 3);
    s.texels[0] = 0x7C00;  // red with alpha clear
    std::vector<Pixel> expected = ExpectImage(s, nullptr);
    for (Pixel& p : expected) p.a = 255;
    ASSERT_EQ(Run({"--opaque", Write("a.pvr", s), "a.png"}).exitCode, 0);
    EXPECT_EQ(Png("a.png", 7, 5), expected);
    // Without --opaque the texel's own alpha shows; the colour key does not.
    ASSERT_EQ(Run({"a.pvr", "b.PNG"}).exitCode, 0);
    EXPECT_EQ(Png("b.PNG", 7, 5)[0], (Pixel{255, 0, 0, 0}));
}

// ---- Palettes ------------------------------------------------------------------

struct PaletteCase {
    const char* name;
    Bytes file;
    std::vector<Pixel> colours;  // what each entry must show as
};

std::vector<PaletteCase> PaletteKinds(int entries) {
    std::vector<uint32_t> words;
    std::vector<Rgba> rgb;
    for (int i = 0; i < entries; ++i) {
        words.push_back(uint32_t(0x9E3779B9u * uint32_t(i + 1)));
        rgb.push_back({uint8_t(i * 7 + 1), uint8_t(255 - i), uint8_t(i * 3), 255});
    }
    std::vector<PaletteCase> cases;
    for (int encoding : {0, 1, 2}) {
        PaletteCase c{"pvpl16", EncodePvplPalette(encoding, words), {}};
        for (uint32_t w : words) c.colours.push_back(ExpectTexel(uint16_t(w), encoding));
        cases.push_back(c);
    }
    PaletteCase direct{"pvpl32", EncodePvplPalette(6, words), {}};
    for (uint32_t w : words)
        direct.colours.push_back({int(w >> 16 & 255), int(w >> 8 & 255), int(w & 255), int(w >> 24)});
    cases.push_back(direct);
    PaletteCase jasc{"jasc", EncodeJascPalette(rgb), {}}, gimp{"gimp", EncodeGimpPalette(rgb, "t"), {}};
    for (const Rgba& c : rgb) jasc.colours.push_back({c.r, c.g, c.b, 255});
    gimp.colours = jasc.colours;
    cases.push_back(jasc);
    cases.push_back(gimp);
    return cases;
}

// The colours of indices 0 .. 255 through one bank of a palette's entries.
std::vector<Pixel> Bank(const std::vector<Pixel>& entries, int bits, int bank) {
    std::vector<Pixel> out;
    for (int i = 0; i < (1 << bits); ++i) {
        const size_t at = size_t(i + (bits == 4 ? 16 : 256) * bank);
        out.push_back(at < entries.size() ? entries[at] : Pixel{0, 0, 0, 0});
    }
    return out;
}

TEST_F(PngCliTest, EveryPaletteKindWithBanks) {
    struct IndexCase { int pf, df, w, h, bank; };
    const IndexCase textures[] = {{5, 1, 6, 4, 0}, {5, 6, 8, 8, 1}, {6, 1, 7, 5, 0}, {6, 8, 8, 8, 1}};
    for (const PaletteCase& palette : PaletteKinds(512)) {
        WriteBytes(dir_.File("p.pal"), palette.file);
        for (const IndexCase& t : textures) {
            const TextureSource s = Source(t.pf, t.df, t.w, t.h, uint32_t(t.df + t.bank));
            const std::vector<Pixel> colours = Bank(palette.colours, t.pf == 5 ? 4 : 8, t.bank);
            const ProcessResult r = Run({"--palette", "p.pal", "--bank", std::to_string(t.bank),
                                         Write("i.pvr", s), "i.png"});
            const std::string what = std::string(palette.name) + " df " + std::to_string(t.df);
            ASSERT_EQ(r.exitCode, 0) << what << r.err;
            EXPECT_EQ(r.err, "") << what;
            EXPECT_EQ(Png("i.png", t.w, t.h), ExpectImage(s, &colours)) << what;
        }
    }
}

TEST_F(PngCliTest, PaletteBesideTheTextureInAnyCase) {
    const TextureSource s = Source(6, 1, 7, 5, 9);
    const PaletteCase palette = PaletteKinds(256)[3];
    for (const char* extension : {"pvp", "PVP", "pVp"}) {
        ScratchDir dir;
        WriteBytes(dir.File("Tex.pvr"), EncodeTexture(s));
        WriteBytes(dir.File(std::string("Tex.") + extension), palette.file);
        const ProcessResult r = RunProgram({KESTRANE_CONVERT_PATH, "Tex.pvr", "out.png"}, dir.path);
        ASSERT_EQ(r.exitCode, 0) << extension << r.err;
        int w = 0, h = 0;
        EXPECT_EQ(Decode(ReadBytes(dir.File("out.png")), &w, &h), ExpectImage(s, &palette.colours))
            << extension;
    }
}

TEST_F(PngCliTest, IndicesPastThePaletteAreCountedOnce) {
    TextureSource s = Source(5, 1, 6, 4, 4);
    const PaletteCase palette = PaletteKinds(10)[4];
    WriteBytes(dir_.File("short.pal"), palette.file);
    const int past = int(std::count_if(s.texels.begin(), s.texels.end(), [](uint16_t v) { return v >= 10; }));
    ASSERT_GT(past, 0);
    const ProcessResult r = Run({"--palette", "short.pal", Write("i.pvr", s), "i.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(" " + std::to_string(past) + " "), std::string::npos) << r.err;
    const std::vector<Pixel> colours = Bank(palette.colours, 4, 0);
    EXPECT_EQ(Png("i.png", 6, 4), ExpectImage(s, &colours));
}

TEST_F(PngCliTest, GreyLevelsWithoutAPalette) {
    for (int pf : {5, 6}) {
        const TextureSource s = Source(pf, 1, 6, 4, uint32_t(pf));
        std::vector<Pixel> grey;
        for (int v = 0; v < 256; ++v) {
            const int level = pf == 5 ? (v & 15) * 17 : v;
            grey.push_back({level, level, level, 255});
        }
        const ProcessResult r = Run({Write("g.pvr", s), "g.png"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("no palette"), std::string::npos) << r.err;
        EXPECT_EQ(Png("g.png", 6, 4), ExpectImage(s, &grey)) << pf;
    }
}

TEST_F(PngCliTest, MalformedPalettesAreRefusedAndNothingIsWritten) {
    Bytes cut = EncodePvplPalette(1, {1, 2, 3, 4});
    cut.resize(cut.size() - 1);
    const std::string jasc = "JASC-PAL\r\n0200\r\n1\r\n1 2 3\r\n";
    const std::string big = "GIMP Palette\n1 2 300\n";
    const std::string shortJasc = "JASC-PAL\r\n0100\r\n3\r\n1 2 3\r\n";
    const struct { const char* name; Bytes bytes; } cases[] = {
        {"ends early", cut},
        {"unknown encoding", EncodePvplPalette(4, {1, 2})},
        {"jasc version", Bytes(jasc.begin(), jasc.end())},
        {"gimp value", Bytes(big.begin(), big.end())},
        {"jasc short", Bytes(shortJasc.begin(), shortJasc.end())},
        {"not a palette", Bytes{'R', 'I', 'F', 'F', 0, 0}},
        {"empty", Bytes{}},
    };
    const std::string tex = Write("i.pvr", Source(6, 1, 7, 5, 2));
    WriteBytes(dir_.File("old.png"), {'o', 'l', 'd'});
    for (const auto& c : cases) {
        WriteBytes(dir_.File("bad.pvp"), c.bytes);
        const ProcessResult r = Run({"--palette", "bad.pvp", tex, "old.png"});
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_EQ(Lines(r.err), 1) << c.name << r.err;
        EXPECT_NE(r.err.find("bad.pvp"), std::string::npos) << c.name << r.err;
        EXPECT_EQ(ReadBytes(dir_.File("old.png")), (Bytes{'o', 'l', 'd'})) << c.name;
    }
}

// ---- Output selection -------------------------------------------------------------

TEST_F(PngCliTest, FormatOptionOverridesTheExtension) {
    const std::string tex = Write("a.pvr", Source(1, 9, 5, 3, 1));
    ASSERT_EQ(Run({"--format", "png", tex, "a.bmp"}).exitCode, 0);
    EXPECT_EQ(Png("a.bmp", 5, 3), ExpectImage(Source(1, 9, 5, 3, 1), nullptr));
    ASSERT_EQ(Run({"--format", "bmp", tex, "b.png"}).exitCode, 0);
    const Bytes bitmap = ReadBytes(dir_.File("b.png"));
    ASSERT_GE(bitmap.size(), 2u);
    EXPECT_EQ(Bytes(bitmap.begin(), bitmap.begin() + 2), (Bytes{'B', 'M'}));
    // Batch: DIR/NAME.png.
    ASSERT_EQ(Run({"--format", "png", "-o", dir_.path, tex}).exitCode, 0);
    EXPECT_EQ(Png("a.png", 5, 3), ExpectImage(Source(1, 9, 5, 3, 1), nullptr));
}

TEST_F(PngCliTest, DashWritesToStandardOutput) {
    const TextureSource s = Source(2, 1, 7, 5, 6);
    const std::string tex = Write("a.pvr", s);
    ProcessResult r = Run({"--format", "png", tex, "-"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    int w = 0, h = 0;
    EXPECT_EQ(Decode(Bytes(r.out.begin(), r.out.end()), &w, &h), ExpectImage(s, nullptr));
    r = Run({tex, "-"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_GE(r.out.size(), 54u);
    EXPECT_EQ(Bytes(r.out.begin() + 54, r.out.end()), ExpectedPixels(s, true));
    EXPECT_FALSE(PathExists(dir_.File("-")));
}

// ---- The command line --------------------------------------------------------------

TEST_F(PngCliTest, RefusalsNameTheirCause) {
    Write("a.pvr", Source(1, 1, 4, 4, 1));
    const struct { std::vector<std::string> args; int exit; const char* says; } cases[] = {
        {{"--frobnicate", "a.pvr"}, 2, "--frobnicate"},
        {{"--format", "gif", "a.pvr"}, 2, "gif"},
        {{"--bank", "x", "a.pvr"}, 2, "--bank"},
        {{"--thumbnail", "0", "a.pvr", "t.png"}, 2, "--thumbnail"},
        {{"--thumbnail", "16", "a.pvr"}, 2, "--thumbnail"},
        {{"--png-level", "0", "a.pvr", "a.png"}, 2, "kestrane-convert: --png-level must be a number from 1 to 12"},
        {{"--png-level", "13", "a.pvr", "a.png"}, 2, "kestrane-convert: --png-level must be a number from 1 to 12"},
        {{"--png-level", "6x", "a.pvr", "a.png"}, 2, "kestrane-convert: --png-level must be a number from 1 to 12"},
        {{"--png-level", "-1", "a.pvr", "a.png"}, 2, "kestrane-convert: --png-level must be a number from 1 to 12"},
        {{"a.pvr", "a.png", "--png-level"}, 2, "kestrane-convert: --png-level needs a value"},
        {{"-o", "missing", "a.pvr", "a.pvr"}, 1, "missing: no such folder"},
        {{"--scan", "-o", "missing", "a.pvr", "a.pvr"}, 1, "missing: no such folder"},
        {{"."}, 1, "folder"},
    };
    for (const auto& c : cases) {
        const ProcessResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exit) << c.says;
        const std::string first = r.err.substr(0, r.err.find('\n'));
        EXPECT_NE(first.find(c.says), std::string::npos) << r.err;
        if (c.exit == 1) {
            EXPECT_EQ(Lines(r.err), 1) << r.err;
        }
    }
}

TEST_F(PngCliTest, VersionIsTheProjectVersion) {
    const ProcessResult r = Run({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "kestrane-convert " KESTRANE_VERSION "\n");
}

// ---- Thumbnails ----------------------------------------------------------------------

TEST_F(PngCliTest, ThumbnailSizes) {
    // The shorter side scales alike, rounded to nearest, at least 1; nothing
    // is enlarged.
    const struct { int df, w, h, size, tw, th; } cases[] = {
        {9, 1000, 3, 256, 256, 1}, {9, 3, 300, 128, 1, 128}, {9, 300, 100, 128, 128, 43},
        {1, 40, 20, 256, 40, 20}, {3, 64, 64, 16, 16, 16},
    };
    for (const auto& c : cases) {
        const TextureSource s = Source(1, c.df, c.w, c.h, 7);
        const ProcessResult r =
            Run({"--format", "png", "--thumbnail", std::to_string(c.size), Write("t.pvr", s), "t.out"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<Pixel> image = Png("t.out", c.tw, c.th);
        if (c.tw == c.w) {
            EXPECT_EQ(image, ExpectImage(s, nullptr));
        }
    }
}

// A thumbnail is a PNG, and its name says so unless --format png does (as
// the thumbnailer's %o, whose name the file manager chooses); a refusal
// writes nothing.
TEST_F(PngCliTest, ThumbnailOutputsNamePngOrAskForIt) {
    const std::string texture = Write("t.pvr", Source(1, 1, 4, 4, 2));
    const std::string named =
        "a thumbnail is a PNG; name it .png, or give --format png to write one whatever the name";
    const struct {
        std::vector<std::string> args;
        int exit;
        const char* output;  // written as a PNG on success, never made on refusal
        std::string says;
    } cases[] = {
        {{"t.bmp"}, 2, "t.bmp", "kestrane-convert: t.bmp: " + named},
        {{"t"}, 2, "t", "kestrane-convert: t: " + named},
        {{"t.png.bmp"}, 2, "t.png.bmp", "kestrane-convert: t.png.bmp: " + named},
        {{"-"}, 2, nullptr, "kestrane-convert: standard output: " + named},
        {{"--format", "bmp", "t.png"}, 2, "t.png", "kestrane-convert: --thumbnail writes PNG only, not --format bmp"},
        {{"-o", "o.bmp"}, 2, "o.bmp", "kestrane-convert: o.bmp: " + named},
        {{"t.png"}, 0, "t.png", ""},
        {{"T.PnG"}, 0, "T.PnG", ""},
        {{"--format", "png", "t.bmp"}, 0, "t.bmp", ""},
        {{"--format", "png", "thumb-XXXXXX"}, 0, "thumb-XXXXXX", ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--thumbnail", "2", texture};
        const bool format = c.args[0] == "--format";
        if (format) args.insert(args.begin(), c.args.begin(), c.args.begin() + 2);
        args.insert(args.end(), c.args.begin() + (format ? 2 : 0), c.args.end());
        std::string shown;
        for (const std::string& a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        const ProcessResult r = Run(args);
        EXPECT_EQ(r.exitCode, c.exit) << r.err;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.says);
        EXPECT_EQ(r.out, "");
        if (c.output == nullptr) continue;
        EXPECT_EQ(PathExists(dir_.File(c.output)), c.exit == 0);
        if (c.exit == 0) Png(c.output, 2, 2);
        std::remove(dir_.File(c.output).c_str());
    }
    // Written to standard output when asked for.
    const ProcessResult piped = Run({"--format", "png", "--thumbnail", "2", texture, "-"});
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.out.substr(0, 4), "\x89PNG");
}

TEST_F(PngCliTest, ThumbnailUsesThePaletteBesideAndKeepsAlpha) {
    TextureSource s = Source(5, 1, 4, 4, 5);
    std::fill(s.texels.begin(), s.texels.end(), uint16_t(3));
    const PaletteCase palette = PaletteKinds(16)[3];  // 8-8-8-8 entries
    WriteBytes(dir_.File("t.pvp"), palette.file);
    ASSERT_EQ(Run({"--thumbnail", "2", Write("t.pvr", s), "t.png"}).exitCode, 0);
    EXPECT_EQ(Png("t.png", 2, 2), std::vector<Pixel>(4, palette.colours[3]));
}

TEST_F(PngCliTest, FailedThumbnailLeavesNoFile) {
    Bytes cut = EncodeTexture(Source(1, 1, 8, 8, 1));
    cut.resize(cut.size() - 1);
    WriteBytes(dir_.File("cut.pvr"), cut);
    WriteBytes(dir_.File("not.pvr"), {'n', 'o'});
    for (const char* in : {"cut.pvr", "not.pvr", "absent.pvr"}) {
        const ProcessResult r = Run({"--thumbnail", "128", in, "t.png"});
        EXPECT_EQ(r.exitCode, 1) << in;
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_FALSE(PathExists(dir_.File("t.png"))) << in;
    }
}

// ---- Thumbnails of large, sparse and mip-mapped textures ----------------------------

// The alpha-weighted mean of the source area each thumbnail pixel covers,
// in doubles, straight from the definition: red, green, blue, alpha.
std::vector<double> AreaMeans(const std::vector<Pixel>& image, int w, int h, int tw, int th) {
    std::vector<double> out;
    const double sx = double(w) / tw, sy = double(h) / th;
    const auto overlap = [](double a0, double a1, double b0, double b1) {
        return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
    };
    for (int j = 0; j < th; ++j)
        for (int i = 0; i < tw; ++i) {
            double sums[4] = {0, 0, 0, 0};
            for (int y = int(j * sy); y < std::min(h, int(std::ceil((j + 1) * sy))); ++y)
                for (int x = int(i * sx); x < std::min(w, int(std::ceil((i + 1) * sx))); ++x) {
                    const Pixel& p = image[size_t(y) * size_t(w) + size_t(x)];
                    const double share = overlap(y, y + 1, j * sy, (j + 1) * sy) * overlap(x, x + 1, i * sx, (i + 1) * sx);
                    sums[0] += share * p.r * p.a, sums[1] += share * p.g * p.a, sums[2] += share * p.b * p.a;
                    sums[3] += share * p.a;
                }
            for (int c = 0; c < 3; ++c) out.push_back(sums[3] > 0 ? sums[c] / sums[3] : 0);
            out.push_back(sums[3] / (sx * sy));
        }
    return out;
}

// Within 1 of the means; a colour under an alpha that rounds to nothing has
// no weight to speak of.
void ExpectMeans(const std::vector<Pixel>& got, const std::vector<double>& means, const std::string& what) {
    ASSERT_EQ(got.size() * 4, means.size()) << what;
    int worst = 0;
    size_t at = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        const int channels[4] = {got[i].r, got[i].g, got[i].b, got[i].a};
        for (int c = 0; c < 4; ++c) {
            if (c < 3 && means[4 * i + 3] < 0.5) continue;
            const int differs = std::abs(channels[c] - int(std::lround(means[4 * i + size_t(c)])));
            if (differs > worst) worst = differs, at = i;
        }
    }
    EXPECT_LE(worst, 1) << what << ": pixel " << at << " is " << got[at];
}

// A side past 32767 converts, so it thumbnails too.
TEST_F(PngCliTest, SidesPast32767Thumbnail) {
    const struct { int pf, w, h, size, tw, th; } cases[] = {
        {2, 40000, 3, 256, 256, 1}, {0, 2, 65535, 300, 1, 300}, {1, 65535, 1, 32767, 32767, 1},
        {2, 32768, 2, 32767, 32767, 2},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.size);
        const TextureSource s = Source(c.pf, 9, c.w, c.h, uint32_t(c.w + c.h));
        Write("t.pvr", s);
        ASSERT_EQ(Run({"t.pvr", "whole.png"}).exitCode, 0) << what;
        const ProcessResult r = Run({"--thumbnail", std::to_string(c.size), "t.pvr", "t.png"});
        ASSERT_EQ(r.exitCode, 0) << what << ": " << r.err;
        ExpectMeans(Png("t.png", c.tw, c.th), AreaMeans(ExpectImage(s, nullptr), c.w, c.h, c.tw, c.th), what);
    }
}

// Where the PNG is opaque black (no decoder, a PixelFormat the layout
// does not decode) the thumbnail is too, whatever the header's sides, and
// nothing past the header is read: these files end there.
TEST_F(PngCliTest, ThumbnailsOfWhatDecodesNothingAreOpaqueBlack) {
    const struct { int pf, df, w, h, size, tw, th; } cases[] = {
        {6, 3, 4, 4, 2, 2, 2},       {5, 9, 6, 3, 3, 3, 2},           {1, 200, 8, 8, 4, 4, 4},
        {4, 1, 6, 2, 6, 6, 2},       {6, 17, 65535, 600, 256, 256, 2}, {7, 9, 3000, 5000, 50, 30, 50},
    };
    for (const auto& c : cases) {
        const std::string what = "pf " + std::to_string(c.pf) + " df " + std::to_string(c.df);
        WriteBytes(dir_.File("b.pvr"), TextureBytes(c.pf, c.df, c.w, c.h, {}));
        const ProcessResult r = Run({"--thumbnail", std::to_string(c.size), "b.pvr", "b.png"});
        ASSERT_EQ(r.exitCode, 0) << what << ": " << r.err;
        EXPECT_EQ(Png("b.png", c.tw, c.th), std::vector<Pixel>(size_t(c.tw) * size_t(c.th), Pixel{0, 0, 0, 255}))
            << what;
    }
}


// An 8 x 8 texture in a sparse file of 2 GiB less a byte, the largest a
// texture may be, with a palette beside it that is as long: the thumbnail
// reads the header and the texels, and no more of the palette than its kind
// can use, so it runs in far less memory than either file (the limit is
// left off under AddressSanitizer, which reserves terabytes).
TEST_F(PngCliTest, SparseTwoGiBFilesAreNotReadWhole) {
    const long long kLength = 0x7FFFFFFF;
    const std::vector<uint32_t> words = {0xFF0000FFu, 0x8000FF00u, 0xFFFF0000u, 0x40123456u};
    Bytes fills = EncodePvplPalette(6, words);
    const uint32_t blockLength = uint32_t(kLength - 8);  // the block reaches the file's last byte
    for (int i = 0; i < 4; ++i) fills[4 + size_t(i)] = uint8_t(blockLength >> (8 * i));
    std::vector<Pixel> colours;
    for (uint32_t w : words) colours.push_back({int(w >> 16 & 255), int(w >> 8 & 255), int(w & 255), int(w >> 24)});
    colours.resize(256, Pixel{0, 0, 0, 0});
    TextureSource shown = Source(6, 1, 8, 8, 3);
    for (uint16_t& t : shown.texels) t &= 3;  // the palette's four entries
    Write("t.pvr", shown);
    std::filesystem::resize_file(dir_.File("t.pvr"), uintmax_t(kLength));
    const struct { const char* name; Bytes palette; bool converts; const char* says; } cases[] = {
        {"pvpl with bytes after its block", EncodePvplPalette(6, words), true, ""},
        {"pvpl whose block fills the file", fills, true, ""},
        {"jasc", EncodeJascPalette({{1, 2, 3, 255}}), false,
         "t.pvp: palette too large: a text palette of 2 GiB - 1; at most 4 MiB is read\n"},
    };
    RunLimits limits;
#ifndef KESTRANE_ASAN
    limits.addressSpaceLimit = 512LL << 20;
#endif
    for (const auto& c : cases) {
        WriteBytes(dir_.File("t.pvp"), c.palette);
        std::filesystem::resize_file(dir_.File("t.pvp"), uintmax_t(kLength));
        std::filesystem::remove(dir_.File("t.png"));
        const ProcessResult r = RunProgram({KESTRANE_CONVERT_PATH, "--thumbnail", "4", "t.pvr", "t.png"}, dir_.path, limits);
        ASSERT_EQ(r.exitCode, c.converts ? 0 : 1) << c.name << ": " << r.err;
        if (!c.converts) {
            EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
            EXPECT_EQ(Lines(r.err), 1) << r.err;
            EXPECT_FALSE(PathExists(dir_.File("t.png"))) << c.name;
            continue;
        }
        ExpectMeans(Png("t.png", 4, 4), AreaMeans(ExpectImage(shown, &colours), 8, 8, 4, 4), c.name);
    }
}

// ---- Mip-mapped textures, built here from the format's rules ----

// Bit k of v at bit 2k: pixel (x, y) of a twiddled grid is element
// Spread(x) << 1 | Spread(y).
uint32_t Spread(uint32_t v) {
    uint32_t out = 0;
    for (int k = 0; k < 16; ++k) out |= (v >> k & 1u) << (2 * k);
    return out;
}
uint64_t Twiddled(int x, int y) { return uint64_t(Spread(uint32_t(x))) << 1 | Spread(uint32_t(y)); }

// Elements of the mip chain of a texture n wide: one, then the squares of
// n / 2, n / 4, ... down to 1. A level n wide begins where the chain of a
// texture n wide ends.
uint64_t ChainLength(int n) {
    uint64_t length = 1;
    for (int m = n / 2; m != 0; m /= 2) length += uint64_t(m) * uint64_t(m);
    return length;
}

// An element of `bits` bits; 4-bit ones two to a byte, the even in the low nibble.
void PutElement(Bytes* data, uint64_t element, int bits, uint32_t value) {
    if (bits == 16) {
        (*data)[2 * element] = uint8_t(value), (*data)[2 * element + 1] = uint8_t(value >> 8);
    } else if (bits == 8) {
        (*data)[element] = uint8_t(value);
    } else {
        uint8_t& b = (*data)[element / 2];
        b = (element & 1) ? uint8_t((b & 0x0F) | (value & 15) << 4) : uint8_t((b & 0xF0) | (value & 15));
    }
}

// The model's YUV 4:2:2 pixels, row-major: each pair along a row shares the
// first texel's low byte (U) and the second's (V).
std::vector<Pixel> ExpectYuvImage(const TextureSource& s) {
    std::vector<Pixel> out;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const int left = x & ~1;
            const uint16_t first = SourceTexel(s, left, y), second = SourceTexel(s, left + 1, y);
            uint8_t rgba[4];
            model::YuvPixel(SourceTexel(s, x, y) >> 8, first & 0xFF, second & 0xFF, rgba);
            out.push_back({rgba[0], rgba[1], rgba[2], rgba[3]});
        }
    return out;
}

struct MipTexture {
    Bytes file;
    std::map<int, std::vector<Pixel>> levels;  // by side; the full image by its width too
};

// A twiddled texture with its chain (DataFormat 2, 6 or 8): every level and
// the full image of random, different texels. Index texels show as grey.
MipTexture TwiddledMips(int pf, int df, int w, int h, std::mt19937* random) {
    const int bits = df == 2 ? 16 : df == 8 ? 8 : 4;
    const uint64_t full = ChainLength(w), elements = full + Twiddled(w - 1, h - 1) + 1;
    Bytes data(size_t((elements * uint64_t(bits) + 7) / 8));
    for (uint8_t& b : data) b = uint8_t((*random)());
    MipTexture t;
    const auto fill = [&](uint64_t at, int lw, int lh) {
        std::vector<Pixel>& image = t.levels[lw];
        std::vector<uint16_t> texels;
        for (int y = 0; y < lh; ++y)
            for (int x = 0; x < lw; ++x) {
                const uint32_t v = uint32_t((*random)()) & ((1u << bits) - 1);
                PutElement(&data, at + Twiddled(x, y), bits, v);
                texels.push_back(uint16_t(v));
                const int grey = bits == 4 ? int(v) * 17 : int(v);
                image.push_back(bits == 16 ? ExpectTexel(uint16_t(v), pf) : Pixel{grey, grey, grey, 255});
            }
        if (pf != PixelYuv422 || lw % 2 != 0) return;  // a YUV level 1 wide is never used
        TextureSource level;
        level.width = lw, level.height = lh, level.texels = texels;
        image = ExpectYuvImage(level);
    };
    for (int n = w / 2; n >= 1; n /= 2) fill(ChainLength(n), n, n);
    fill(full, w, h);
    t.file = TextureBytes(pf, df, w, h, data);
    return t;
}

// A vector-quantised texture with its chain of codes (DataFormat 4 or 17):
// a random codebook, and every level of random codes at block positions.
MipTexture VqMips(int pf, int df, int w, std::mt19937* random) {
    const bool small = df == 17;
    const int bits = small ? 4 : 8, codes = small ? 16 : 256;
    Bytes data(size_t(8 * codes));  // the codebook: four texels a code
    for (uint8_t& b : data) b = uint8_t((*random)());
    const uint64_t full = ChainLength(w / 2), elements = full + Twiddled(w / 2 - 1, w / 2 - 1) + 1;
    Bytes chain(size_t((elements * uint64_t(bits) + 7) / 8));
    for (uint8_t& b : chain) b = uint8_t((*random)());
    MipTexture t;
    const auto fill = [&](uint64_t at, int side) {
        std::vector<Pixel>& image = t.levels[side];
        image.resize(size_t(side) * size_t(side));
        for (int by = 0; by < side / 2; ++by)
            for (int bx = 0; bx < side / 2; ++bx) {
                const uint32_t code = uint32_t((*random)()) % uint32_t(codes);
                PutElement(&chain, at + Twiddled(bx, by), bits, code);
                // Within a code: top-left, bottom-left, top-right, bottom-right.
                for (int k = 0; k < 4; ++k) {
                    const size_t texel = 2 * (4 * size_t(code) + size_t(k));
                    const uint16_t v = uint16_t(data[texel] | data[texel + 1] << 8);
                    const size_t x = size_t(2 * bx + (k >> 1)), y = size_t(2 * by + (k & 1));
                    image[y * size_t(side) + x] = ExpectTexel(v, pf);
                }
            }
    };
    // The level of one pixel is one code too; a level n wide has n / 2 codes a side.
    for (int n = w / 2; n >= 2; n /= 2) fill(ChainLength(n / 2), n);
    fill(full, w);
    data.insert(data.end(), chain.begin(), chain.end());
    t.file = TextureBytes(pf, df, w, w, data);
    return t;
}

// The smallest stored level at least SIZE wide is reduced; a level the
// layout cannot hold (4-bit indices or 16 codes of odd or short sides)
// is passed over for a larger one, and a texture that is not square, or
// whose side is not a power of two, is reduced from its full image.
TEST_F(PngCliTest, MipMappedThumbnailsComeFromTheSmallestLevelLargeEnough) {
    // level: the side of the picture reduced; tw x th: the thumbnail.
    const struct { int pf, df, w, h, size, level, tw, th; } cases[] = {
        {1, 2, 16, 16, 16, 16, 16, 16}, {2, 2, 16, 16, 9, 16, 9, 9}, {0, 2, 16, 16, 8, 8, 8, 8},
        {2, 2, 16, 16, 5, 8, 5, 5},     {1, 2, 16, 16, 3, 4, 3, 3},  {2, 2, 16, 16, 1, 1, 1, 1},
        {6, 8, 8, 8, 4, 4, 4, 4},       {6, 8, 8, 8, 3, 4, 3, 3},    {5, 6, 8, 8, 2, 2, 2, 2},
        {5, 6, 8, 8, 1, 2, 1, 1},       {1, 4, 16, 16, 4, 4, 4, 4},  {2, 4, 16, 16, 1, 2, 1, 1},
        {2, 17, 16, 16, 8, 8, 8, 8},    {1, 17, 16, 16, 3, 4, 3, 3}, {2, 17, 16, 16, 2, 4, 2, 2},
        {2, 2, 16, 8, 4, 16, 4, 2},     {1, 2, 12, 12, 3, 12, 3, 3},
        // YUV's levels, but for the one 1 wide, which holds no pair.
        {3, 2, 16, 16, 4, 4, 4, 4},     {3, 2, 16, 16, 1, 2, 1, 1},
    };
    std::mt19937 random(11);
    for (const auto& c : cases) {
        const std::string what = "df " + std::to_string(c.df) + " " + std::to_string(c.w) + "x" +
                                 std::to_string(c.h) + " to " + std::to_string(c.size);
        const bool vq = c.df == 4 || c.df == 17;
        const MipTexture t = vq ? VqMips(c.pf, c.df, c.w, &random) : TwiddledMips(c.pf, c.df, c.w, c.h, &random);
        WriteBytes(dir_.File("m.pvr"), t.file);
        const ProcessResult r = Run({"--thumbnail", std::to_string(c.size), "m.pvr", "m.png"});
        ASSERT_EQ(r.exitCode, 0) << what << ": " << r.err;
        const int lh = c.level == c.w ? c.h : c.level;
        ExpectMeans(Png("m.png", c.tw, c.th), AreaMeans(t.levels.at(c.level), c.level, lh, c.tw, c.th), what);
    }
}

// YUV in every kind of layout and the rectangular layout in every colour
// format: their PNG at full range, and their thumbnail from it.
TEST_F(PngCliTest, YuvAndRectangularTexturesAsPngAndThumbnail) {
    const struct { int pf, df, w, h; } cases[] = {
        {3, 1, 16, 8}, {3, 9, 10, 3}, {3, 3, 8, 8}, {3, 16, 4, 8}, {3, 13, 32, 8},
        {0, 13, 8, 32}, {1, 13, 16, 16}, {2, 13, 64, 4}, {3, 2, 8, 8},
    };
    for (const auto& c : cases) {
        const std::string what = "pf " + std::to_string(c.pf) + " df " + std::to_string(c.df);
        const TextureSource s = Source(c.pf, c.df, c.w, c.h, uint32_t(c.df * 5 + c.pf));
        const std::vector<Pixel> want = c.pf == PixelYuv422 ? ExpectYuvImage(s) : ExpectImage(s, nullptr);
        const std::string in = Write("y.pvr", s);
        const ProcessResult r = Run({in, "y.png"});
        ASSERT_EQ(r.exitCode, 0) << what << r.err;
        EXPECT_EQ(r.err, "") << what;
        EXPECT_EQ(Png("y.png", c.w, c.h), want) << what;
        // A mip chain's smaller levels are the writer's filler: thumbnail
        // from the full image there.
        const int size = c.df == DataTwiddledMips16 ? c.w : 4;
        const double scale = double(size) / std::max(c.w, c.h);
        const int tw = std::max(1, int(std::lround(c.w * scale))), th = std::max(1, int(std::lround(c.h * scale)));
        ASSERT_EQ(Run({"--thumbnail", std::to_string(size), in, "t.png"}).exitCode, 0) << what;
        ExpectMeans(Png("t.png", tw, th), AreaMeans(want, c.w, c.h, tw, th), what);
    }
}

}  // namespace

namespace {

// Batches on several threads, folder trees and scans write PNG as the
// one-texture form does, notes included.
TEST_F(PngCliTest, BatchesTreesAndScansWritePngToo) {
    const TextureSource a = Source(2, 1, 7, 5, 71), b = Source(6, 1, 8, 4, 72);
    mkdir(dir_.File("tree").c_str(), 0700);
    mkdir(dir_.File("tree/sub").c_str(), 0700);
    WriteBytes(dir_.File("tree/a.pvr"), EncodeTexture(a));
    WriteBytes(dir_.File("tree/sub/b.pvr"), EncodeTexture(b));
    mkdir(dir_.File("out").c_str(), 0700);
    const ProcessResult batch = Run({"-j", "2", "-r", "--format", "png", "-o", dir_.File("out"),
                                     dir_.File("tree")});
    ASSERT_EQ(batch.exitCode, 0) << batch.err;
    // b is an index texture with no palette beside it: one note, no failure.
    EXPECT_EQ(Lines(batch.err), 2) << batch.err;
    EXPECT_NE(batch.err.find("no palette found"), std::string::npos) << batch.err;
    EXPECT_EQ(Png("out/a.png", 7, 5), ExpectImage(a, nullptr));
    std::vector<Pixel> grey;
    for (int v = 0; v < 256; ++v) grey.push_back({uint8_t(v), uint8_t(v), uint8_t(v), 255});
    EXPECT_EQ(Png("out/sub/b.png", 8, 4), ExpectImage(b, &grey));

    // The same textures inside another file, behind some bytes that are not.
    Bytes blob(301, 'n');
    const Bytes inner = EncodeTexture(a);
    blob.insert(blob.end(), inner.begin(), inner.end());
    for (int i = 0; i < 4; ++i) blob[301 + 4 + size_t(i)] = uint8_t((inner.size() - 8) >> (8 * i));
    WriteBytes(dir_.File("disc.img"), blob);
    const ProcessResult scan = Run({"--scan", "--quiet", "--format", "png", "-o", dir_.File("out"),
                                    dir_.File("disc.img")});
    ASSERT_EQ(scan.exitCode, 0) << scan.err;
    EXPECT_EQ(Png("out/disc.0000012d.png", 7, 5), ExpectImage(a, nullptr));
}

// Every way kestrane-convert writes PNG takes --png-level: the pixels are
// the same at the fastest and the smallest level, the smallest file is
// smaller, and a bad level writes nothing.
TEST_F(PngCliTest, PngLevelReachesEveryOutputAndKeepsThePixels) {
    // 5-6-5 texels of more than 256 colours (so RGB rows) in patterns that
    // a harder search finds more of.
    TextureSource s;
    s.pixelFormat = 1, s.dataFormat = 1, s.width = 64, s.height = 64;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            s.texels.push_back(uint16_t((x / 2) % 32 << 11 | y % 64 << 5 | (x * y) % 32));
    Write("t.pvr", s);
    const std::vector<Pixel> expected = ExpectImage(s, nullptr);
    Bytes blob(301, 'n');
    const Bytes inner = EncodeTexture(s);
    blob.insert(blob.end(), inner.begin(), inner.end());
    for (int i = 0; i < 4; ++i) blob[301 + 4 + size_t(i)] = uint8_t((inner.size() - 8) >> (8 * i));
    WriteBytes(dir_.File("disc.img"), blob);
    const struct { std::vector<std::string> args; const char* output; int w, h; } routes[] = {
        {{"t.pvr", "one.png"}, "one.png", 64, 64},
        {{"--thumbnail", "32", "t.pvr", "thumb.png"}, "thumb.png", 32, 32},
        {{"--format", "png", "-o", "batch", "t.pvr"}, "batch/t.png", 64, 64},
        {{"--scan", "--quiet", "--format", "png", "-o", "scan", "disc.img"}, "scan/disc.0000012d.png", 64, 64},
    };
    mkdir(dir_.File("batch").c_str(), 0700);
    mkdir(dir_.File("scan").c_str(), 0700);
    for (const auto& r : routes) {
        std::map<std::string, Bytes> files;
        std::map<std::string, std::vector<Pixel>> pixels;
        for (const char* level : {"1", "12"}) {
            std::vector<std::string> args = {"--png-level", level};
            args.insert(args.end(), r.args.begin(), r.args.end());
            const ProcessResult run = Run(args);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            files[level] = ReadBytes(dir_.File(r.output));
            pixels[level] = Png(r.output, r.w, r.h);
        }
        // A thumbnail's own pixels are the thumbnail tests'; here they only
        // must not change with the level.
        if (r.w == s.width) {
            EXPECT_EQ(pixels["1"], expected) << r.output;
        }
        EXPECT_EQ(pixels["12"], pixels["1"]) << r.output;
        EXPECT_EQ(pixels["1"].size(), size_t(r.w * r.h)) << r.output;
        EXPECT_LT(files["12"].size(), files["1"].size()) << r.output;
        std::filesystem::remove(dir_.File(r.output));
        std::vector<std::string> bad = {"--png-level", "0"};
        bad.insert(bad.end(), r.args.begin(), r.args.end());
        EXPECT_EQ(Run(bad).exitCode, 2) << r.output;
        EXPECT_FALSE(PathExists(dir_.File(r.output))) << r.output;
    }
}

// An archive with an 8-bit index texture at 0x12d and a colour texture
// after it: each way a texture of a scan fails or is noted, in the words a
// texture file gets, the palette's own failure named as such.
TEST_F(PngCliTest, ScansTellFailuresByKindAndKeepTheNotes) {
    const TextureSource index = Source(6, 1, 8, 4, 81), colour = Source(2, 1, 7, 5, 82);
    Bytes blob(301, 'n');
    for (const TextureSource* t : {&index, &colour}) {
        const Bytes bytes = EncodeTexture(*t);
        const size_t at = blob.size();
        blob.insert(blob.end(), bytes.begin(), bytes.end());
        for (int i = 0; i < 4; ++i) blob[at + 4 + size_t(i)] = uint8_t((bytes.size() - 8) >> (8 * i));
        blob.insert(blob.end(), 5, 'n');
    }
    WriteBytes(dir_.File("disc.img"), blob);
    const PaletteCase shortPalette = PaletteKinds(10)[4];
    WriteBytes(dir_.File("short.pal"), shortPalette.file);
    Bytes cut = EncodePvplPalette(1, {1, 2, 3, 4});
    cut.pop_back();
    WriteBytes(dir_.File("cut.pvp"), cut);
    const int past = int(std::count_if(index.texels.begin(), index.texels.end(), [](uint16_t v) { return v >= 10; }));
    const std::string at = "kestrane-convert: disc.img: texture at 0000012d: ";
    // --palette is for the index texture; the colour texture after it says so.
    char colourAt[80];
    std::snprintf(colourAt, sizeof colourAt, "kestrane-convert: disc.img: texture at %08zx: ",
                  301 + EncodeTexture(index).size() + 5);
    const std::string notIndex = colourAt + std::string("warning: --palette is for index textures; this one is "
                                                        "PixelFormat 2 (ARGB 4-4-4-4)\n");
    const struct { const char* name; std::vector<std::string> options; bool unwritable; int exit; std::string err; } cases[] = {
        {"no palette", {}, false, 0, at + "note: no palette found, indices shown as grey levels\n"},
        {"indices past the end", {"--palette", "short.pal"}, false, 0,
         at + "warning: " + std::to_string(past) + " texels index past the end of palette short.pal (shown transparent black)\n" +
             notIndex},
        {"palette cut short", {"--palette", "cut.pvp"}, false, 1, "kestrane-convert: cut.pvp: palette ends early\n" + notIndex},
        {"palette missing", {"--palette", "none.pvp"}, false, 1,
         "kestrane-convert: none.pvp: cannot be opened: " + ErrnoText(ENOENT) + "\n" + notIndex},
        {"output unwritable", {"--palette", "short.pal"}, true, 1,
         at + "warning: " + std::to_string(past) + " texels index past the end of palette short.pal (shown transparent black)\n" +
             "kestrane-convert: out/disc.0000012d.png: cannot be written: " + ErrnoText(EISDIR) + "\n" + notIndex},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir out;
        ASSERT_EQ(rename(out.path.c_str(), dir_.File("out").c_str()), 0);
        // A folder in the PNG's place cannot be replaced by it.
        if (c.unwritable) mkdir(dir_.File("out/disc.0000012d.png").c_str(), 0700);
        std::vector<std::string> args = {"--scan", "--quiet", "--format", "png", "-o", "out"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("disc.img");
        const ProcessResult r = Run(args);
        EXPECT_EQ(r.exitCode, c.exit);
        EXPECT_EQ(r.err, c.err);
        // The colour texture converts whatever befalls the index texture.
        char colourName[40];
        std::snprintf(colourName, sizeof colourName, "out/disc.%08zx.png", 301 + EncodeTexture(index).size() + 5);
        EXPECT_EQ(Png(colourName, 7, 5), ExpectImage(colour, nullptr));
        ASSERT_EQ(rename(dir_.File("out").c_str(), out.path.c_str()), 0);
    }
}

// Threads of a batch share one read of the palette: every texture's colours
// are the palette's, in its bank.
TEST_F(PngCliTest, BatchOnThreadsTakesEveryTexturesColoursFromThePalette) {
    const PaletteCase palette = PaletteKinds(512)[5];  // GIMP
    WriteBytes(dir_.File("p.gpl"), palette.file);
    mkdir(dir_.File("out").c_str(), 0700);
    std::vector<std::string> args = {"-j", "8", "--format", "png", "--palette", "p.gpl", "--bank", "1", "-o", "out"};
    std::vector<TextureSource> sources;
    for (int i = 0; i < 32; ++i) {
        sources.push_back(Source(i % 2 ? 5 : 6, 1, 8, 4, uint32_t(90 + i)));
        args.push_back(Write("t" + std::to_string(i) + ".pvr", sources.back()));
    }
    const ProcessResult r = Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "kestrane-convert: 32 converted, 0 failed\n");
    for (int i = 0; i < 32; ++i) {
        const std::vector<Pixel> colours = Bank(palette.colours, i % 2 ? 4 : 8, 1);
        EXPECT_EQ(Png("out/t" + std::to_string(i) + ".png", 8, 4), ExpectImage(sources[size_t(i)], &colours)) << i;
    }
}

}  // namespace
