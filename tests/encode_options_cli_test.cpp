// kestrane-encode's round trip as a user runs it: TGA pictures beside PNG
// ones, a model texture's GBIX bytes and mip levels kept, pictures mapped
// to a palette given or found beside the model, hand-made mip levels, and
// the refusals of each, which leave the folder as it was. Texels are read
// back from the files' bytes (tests/model/read_back.h) and judged from the
// format's rules.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "convert/png.h"
#include "decode/format.h"
#include "encode/encode.h"
#include "tests/model/format_model.h"
#include "tests/model/pictures.h"
#include "tests/model/read_back.h"
#include "tests/model/tga_files.h"
#include "tests/model/texture_writer.h"
#include "tests/support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Args = std::vector<std::string>;

// Gives the names in a folder as a set, so two listings compare equal whatever order readdir gives
// them in. Subfolders and hidden files count too; a folder that cannot be opened gives the empty
// set.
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

// The sequence of std::mt19937 is fixed by the standard, so a seed names the same picture on every
// platform. The alpha bytes are drawn even when `opaque` replaces them, so both settings give the
// same colours for one seed.
Bytes RandomRgba(int w, int h, uint32_t seed, bool opaque) {
    std::mt19937 random(seed);
    Bytes out(4 * size_t(w) * size_t(h));
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(random());
    for (size_t i = 3; opaque && i < out.size(); i += 4) out[i] = 255;
    return out;
}

// googletest builds a new fixture for each test, so each test has a scratch folder of its own and
// may use plain names such as out.pvr without meeting another test's files.
class EncodeOptionsCli : public testing::Test {
protected:
    // Puts the program's path before the arguments and runs it with the scratch folder's path,
    // leaving the judging of the exit code to the caller. `args` is a copy, so a caller can use
    // its own list again.
    ProcessResult Run(Args args) {
        args.insert(args.begin(), KESTRANE_ENCODE_PATH);
        return RunProgram(args, dir_.path);
    }
    // Writes a PNG into the scratch folder and gives its full path, which can go straight into an
    // argument list. The encoder's buffer is copied into the file's bytes before it is freed here.
    std::string Png(const std::string& name, const Bytes& rgba, int w, int h) {
        uint8_t* png = nullptr;
        size_t size = 0;
        EXPECT_TRUE(EncodePng(rgba.data(), w, h, &png, &size));
        WriteBytes(dir_.File(name), Bytes(png, png + size));
        std::free(png);
        return dir_.File(name);
    }
    // Runs the program, expects success, and gives the output's bytes.
    Bytes Encode(const Args& args, const std::string& output) {
        // The checks are EXPECT ones because googletest's ASSERT macros need a function that
        // returns void. After a failure the output is therefore still read, and callers that
        // compare two outputs must see to it that they are not both empty.
        const ProcessResult r = Run(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(WithoutKeyNotes(r.err), "");
        return ReadBytes(dir_.File(output));
    }
    ScratchDir dir_;
};

// ---- TGA --------------------------------------------------------------------------

TEST_F(EncodeOptionsCli, EveryTgaVariantGivesTheTextureOfTheSamePictureAsPng) {
    // The sides differ, so a picture with its width and height swapped cannot pass for the right
    // one, and the alpha is random, so 4444 texels show whether a 32-bit TGA's alpha was read.
    const int w = 16, h = 8;
    Bytes picture = RandomRgba(w, h, 5, false);
    // Runs for the run-length packets, some across row ends.
    for (size_t i = 12; i < 24; ++i)
        for (int c = 0; c < 4; ++c) picture[4 * i + size_t(c)] = uint8_t(c * 60);
    // The run set above covers texels 12 to 23. With 16 texels to a row that is the last four of
    // row 0 and the first eight of row 1, all of the colour 0, 60, 120, 180.
    const Args options = {"--layout", "linear", "--pixel", "4444"};
    Args args = options;
    args.insert(args.end(), {Png("p.png", picture, w, h), "png.pvr"});
    const Bytes fromPng = Encode(args, "png.pvr");
    // Stops here if nothing was written, since the comparisons below would also hold between two
    // empty files.
    ASSERT_FALSE(fromPng.empty());
    for (int bits : {24, 32})
        for (bool runLength : {false, true})
            for (bool topDown : {false, true}) {
                TgaKind k;
                k.bits = bits, k.runLength = runLength, k.topDown = topDown;
                // A 24-bit TGA has no alpha to give, so the picture it stands for is the same one
                // made opaque. The 32-bit variants keep the picture as it is.
                Bytes expected = picture;
                if (bits == 24)
                    for (size_t i = 3; i < expected.size(); i += 4) expected[i] = 255;
                // Each of the eight variants gets a name of its own, such as 24, 32rle or
                // 32rletop, so no run overwrites a file of another.
                const std::string name =
                    std::to_string(bits) + (runLength ? "rle" : "") + (topDown ? "top" : "");
                SCOPED_TRACE(name);
                WriteBytes(dir_.File(name + ".tga"), TgaFile(expected, w, h, k));
                // The list is started again from the options, because the previous run's input and
                // output names are still at its end.
                args = options;
                args.insert(args.end(), {dir_.File(name + ".tga"), name + ".pvr"});
                const Bytes fromTga = Encode(args, name + ".pvr");
                args = options;
                args.insert(args.end(), {Png(name + ".png", expected, w, h), name + "-png.pvr"});
                EXPECT_EQ(fromTga, Encode(args, name + "-png.pvr"));
                // With 32 bits `expected` is the unchanged picture, so the texture must also equal
                // the one made before the loops. With 24 bits the alpha differs and that need not
                // hold.
                if (bits == 32) {
                    EXPECT_EQ(fromTga, fromPng);
                }
            }
}

// Starts from one well-formed run-length file and breaks it in three ways: its last two bytes cut
// off, its type changed, and only its first 10 bytes kept, fewer than the 18 of a TGA header.
TEST_F(EncodeOptionsCli, MalformedTgaIsRefusedInOneLine) {
    const Bytes picture = RandomRgba(4, 4, 8, true);
    TgaKind packed;
    packed.runLength = true;
    const Bytes good = TgaFile(picture, 4, 4, packed);
    Bytes mapped = good;
    // Byte 2 of a TGA header is the image type, and 1 means a colour-mapped image. The rest of the
    // file stays as it was, so the type alone has to cause the refusal.
    mapped[2] = 1;
    const struct {
        const char* name;
        Bytes file;
        const char* reason;
    } cases[] = {
        {"cut.tga", Bytes(good.begin(), good.end() - 2), "ends early"},
        {"mapped.tga", mapped, "colour-mapped"},
        {"header.tga", Bytes(good.begin(), good.begin() + 10), "not a PNG, bitmap or TGA"},
    };
    // The broken inputs are written before the listing is taken, so the comparison at the end sees
    // just what the program itself added or removed.
    for (const auto& c : cases) WriteBytes(dir_.File(c.name), c.file);
    const std::set<std::string> before = Listing(dir_.path);
    for (const auto& c : cases) {
        const ProcessResult r = Run({dir_.File(c.name), "out.pvr"});
        EXPECT_EQ(r.exitCode, 1) << c.name;
        // Exactly one newline means the whole refusal is one line. That line must name the file as
        // well as the reason.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.name), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
    EXPECT_EQ(Listing(dir_.path), before);
}

// ---- A model's bytes -----------------------------------------------------------------

// The model with a GBIX block of `body` bytes in place of the encoder's.
Bytes WithGbixBody(const Bytes& texture, const Bytes& body) {
    // The block is the four letters, a little-endian 32-bit length and the body. Only the lowest
    // length byte is filled in, so `body` must be shorter than 256 bytes.
    const uint8_t prefix[] = {'G', 'B', 'I', 'X', uint8_t(body.size()), 0, 0, 0};
    Bytes out(sizeof prefix + body.size() + texture.size());
    std::copy(prefix, prefix + sizeof prefix, out.begin());
    std::copy(body.begin(), body.end(), out.begin() + long(sizeof prefix));
    std::copy(texture.begin(), texture.end(), out.begin() + long(sizeof prefix + body.size()));
    return out;
}

// A twiddled chain of 16-bit texels ends where the full image begins:
// header, one unused texel, then 1 + 4 + ... + (side / 2)^2 texels.
size_t ChainEnd(int side) {
    // Starts at 1 for the unused texel, then adds each level smaller than `side`. For side 16 that
    // is 1 + (1 + 4 + 16 + 64) = 86 texels, so the full image begins at byte 16 + 2 * 86 = 188;
    // for side 8 it is 22 texels and byte 60.
    size_t texels = 1;
    for (int s = 1; s < side; s *= 2) texels += size_t(s) * size_t(s);
    return 16 + 2 * texels;
}

// Compares three encodings of one edited picture: with the model's settings, with its levels kept
// too, and with no model at all. The last shows which bytes the picture itself gives.
TEST_F(EncodeOptionsCli, LikeKeepsTheGbixBlockAndKeepMipsTheStoredLevels) {
    const int side = 16;
    // Two seeds give two unrelated pictures, so a level can be traced to the model or to the
    // edited picture by its bytes.
    const Bytes first = RandomWordsPicture(side, side, 1, 1), second = RandomWordsPicture(side, side, 1, 2);
    const Bytes plain =
        Encode({"--mips", "--pixel", "565", Png("first.png", first, side, side), "plain.pvr"}, "plain.pvr");
    // Ten arbitrary bytes, more than a 32-bit index takes up, so a block rewritten from its index
    // alone would not match.
    const Bytes body = {0xDE, 0xAD, 0xBE, 0xEF, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    const Bytes model = WithGbixBody(plain, body);
    WriteBytes(dir_.File("model.pvr"), model);
    // `gbix` is the whole block, 8 + 10 = 18 bytes, and so the distance by which everything in the
    // model lies further on than in a file without the block. `chainEnd` counts from the header
    // and needs `gbix` added in the model, but not in `fresh`.
    const size_t gbix = 8 + body.size(), chainEnd = ChainEnd(side);
    const std::string edited = Png("second.png", second, side, side);
    const Bytes made = Encode({"--like", "model.pvr", edited, "made.pvr"}, "made.pvr");
    const Bytes kept = Encode({"--like", "model.pvr", "--keep-mips", edited, "kept.pvr"}, "kept.pvr");
    const Bytes fresh = Encode({"--mips", "--pixel", "565", edited, "fresh.pvr"}, "fresh.pvr");
    for (const Bytes* out : {&made, &kept}) {
        // Equal sizes are asserted first, because the range comparisons below take their offsets
        // from the model and would run past the end of a shorter output.
        ASSERT_EQ(out->size(), model.size());
        EXPECT_TRUE(std::equal(model.begin(), model.begin() + long(gbix + 16), out->begin()))
            << "the GBIX block and header are the model's";
        // The full image is the edited picture's, whatever the levels.
        EXPECT_TRUE(
            std::equal(fresh.begin() + long(chainEnd), fresh.end(), out->begin() + long(gbix + chainEnd)));
    }
    // Runs from the header to the end of the chain, so it covers the unused texel and the levels
    // from 1 x 1 to 8 x 8.
    EXPECT_TRUE(std::equal(model.begin() + long(gbix), model.begin() + long(gbix + chainEnd),
                           kept.begin() + long(gbix)))
        << "--keep-mips keeps the model's levels";
    // Starts 16 bytes after each header, leaving the header to the check in the loop.
    EXPECT_TRUE(
        std::equal(fresh.begin() + 16, fresh.begin() + long(chainEnd), made.begin() + long(gbix + 16)))
        << "without it the levels are the picture's own";
    // If both pictures had the same levels, the two checks above could not tell kept levels from
    // made ones. This shows that they differ.
    EXPECT_NE(made, kept);
}

// Four models or command lines for which there are no levels to keep. Each refusal must name the
// option and the cause, and leave the folder as it was.
TEST_F(EncodeOptionsCli, KeepMipsIsRefusedWhereTheLevelsCannotBeKept) {
    const Bytes picture = PooledColoursPicture(8, 8, 6, 16, true, 3);
    const std::string png = Png("p.png", picture, 8, 8);
    // The returned bytes are not needed; the call is made for the file it leaves and for its check
    // that the encoding succeeded.
    Encode({"--mips", "--layout", "vq", "--effort", "fast", png, "vq.pvr"}, "vq.pvr");
    Encode({"--mips", "--pixel", "index8", png, "index.pvr"}, "index.pvr");
    Encode({"--mips", png, "small.pvr"}, "small.pvr");
    Png("big.png", RandomWordsPicture(16, 16, 1, 4), 16, 16);
    // Exit code 1 goes with a model that does not suit, which shows once its file is read. Code 2
    // goes with a command line that is wrong by itself, here --keep-mips without --like.
    const struct {
        Args args;
        int exitCode;
        const char* reason;
    } cases[] = {
        {{"--like", "vq.pvr", "--keep-mips", png, "out.pvr"}, 1, "codebook"},
        {{"--like", "index.pvr", "--keep-mips", png, "out.pvr"}, 1, "palette"},
        {{"--like", "small.pvr", "--keep-mips", dir_.File("big.png"), "out.pvr"}, 1, "8 x 8, not 16 x 16"},
        {{"--keep-mips", png, "out.pvr"}, 2, "needs --like"},
    };
    const std::set<std::string> before = Listing(dir_.path);
    for (const auto& c : cases) {
        const ProcessResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find("--keep-mips"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(Listing(dir_.path), before);
    }
}

// ---- Palettes given -------------------------------------------------------------------

// The entry nearest in squared RGBA distance, the lowest on a tie.
uint32_t Nearest(const uint8_t* p, const std::vector<std::array<int, 4>>& entries) {
    // The first entry is taken whatever its distance, because `bestDistance` is still negative.
    // After that the strict comparison keeps the lower index: for a value of 5 in one channel and
    // entries of 0 and 10, both distances are 25 and entry 0 stays. The result counts from the
    // start of `entries`, so a caller that passes one bank gets an index within that bank.
    uint32_t best = 0;
    long bestDistance = -1;
    for (size_t e = 0; e < entries.size(); ++e) {
        long d = 0;
        for (int c = 0; c < 4; ++c)
            d += long(p[c] - entries[e][size_t(c)]) * long(p[c] - entries[e][size_t(c)]);
        if (bestDistance < 0 || d < bestDistance) bestDistance = d, best = uint32_t(e);
    }
    return best;
}

// Writes the text palette: its two fixed lines, the number of entries, then red, green and blue of
// each entry on a line. Alpha has no place in it, so the tests here give their entries an alpha of
// 255.
std::string Jasc(const std::vector<std::array<int, 4>>& entries) {
    std::string text = "JASC-PAL\r\n0100\r\n" + std::to_string(entries.size()) + "\r\n";
    for (const auto& e : entries)
        text += std::to_string(e[0]) + " " + std::to_string(e[1]) + " " + std::to_string(e[2]) + "\r\n";
    return text;
}

// Encodes the same picture against three parts of one palette and works out each texel's index
// anew from the entries of that part.
TEST_F(EncodeOptionsCli, PaletteInMapsEachTexelToTheNearestEntryOfItsBank) {
    std::mt19937 random(11);
    std::vector<std::array<int, 4>> entries(40);
    // The calls in a braced list are made from left to right, so the channels get the same random
    // numbers with any compiler.
    for (auto& e : entries) e = {int(random() % 256), int(random() % 256), int(random() % 256), 255};
    const std::string text = Jasc(entries);
    WriteBytes(dir_.File("colours.pal"), Bytes(text.begin(), text.end()));
    const Bytes picture = RandomRgba(8, 8, 12, true);
    const std::string png = Png("p.png", picture, 8, 8);
    // The 40 entries are two full banks of 16 and half of a third. With index4, bank 2 starts at
    // entry 2 * 16 = 32 and has just 8 entries, so no texel there may have an index above 7; with
    // index8, bank 0 takes in all 40.
    const struct {
        const char* pixel;
        int bank;
        size_t first, count;
    } cases[] = {{"index8", 0, 0, 40}, {"index4", 0, 0, 16}, {"index4", 2, 32, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pixel) + " bank " + std::to_string(c.bank));
        // Taken anew for each case. The texture is removed at the end of the case, so out.pvr is
        // never in this listing and can be taken out of the later one.
        const std::set<std::string> before = Listing(dir_.path);
        const Bytes file = Encode({"--pixel", c.pixel, "--palette-in", "colours.pal", "--bank",
                                   std::to_string(c.bank), png, "out.pvr"},
                                  "out.pvr");
        std::set<std::string> after = Listing(dir_.path);
        after.erase("out.pvr");
        EXPECT_EQ(after, before) << "only the texture is written";
        const TextureReadBack t = ReadBackTexture(file, nullptr);
        ASSERT_TRUE(t.ok) << t.error;
        // Stored indices count from the start of the bank, so the texels are compared with a copy
        // of that bank alone.
        const std::vector<std::array<int, 4>> bank(entries.begin() + long(c.first),
                                                   entries.begin() + long(c.first + c.count));
        int wrong = 0;
        // The count goes up at each wrong texel, but just the first three are reported, so a
        // wholly wrong texture does not flood the log and a single wrong texel still fails the
        // test.
        for (size_t i = 0; i < t.raw.size(); ++i)
            if (t.raw[i] != Nearest(&picture[4 * i], bank) && ++wrong <= 3)
                ADD_FAILURE() << "texel " << i << " is " << t.raw[i];
        std::remove(dir_.File("out.pvr").c_str());
    }
    // An index8 bank has 256 entries, so bank 1 would start at entry 256 of a palette that has 40.
    // That depends on the palette's contents and gives exit code 1.
    const ProcessResult past =
        Run({"--pixel", "index8", "--palette-in", "colours.pal", "--bank", "1", png, "out.pvr"});
    EXPECT_EQ(past.exitCode, 1);
    EXPECT_NE(past.err.find("bank 1"), std::string::npos) << past.err;
    // No index format is asked for here, so the palette has no use. The options alone show that,
    // and the exit code is 2.
    const ProcessResult colours = Run({"--palette-in", "colours.pal", png, "out.pvr"});
    EXPECT_EQ(colours.exitCode, 2);
    EXPECT_NE(colours.err.find("index formats"), std::string::npos) << colours.err;
}

// Goes through the refusals before the encoding that works, so that a file left behind by a
// refused run would be noticed.
TEST_F(EncodeOptionsCli, LikeAnIndexTextureMapsToThePaletteBesideIt) {
    const Bytes first = PooledColoursPicture(8, 8, 6, 16, true, 21);
    // An index texture encoded without a palette given also writes its palette beside it, here
    // model.pvp.
    Encode({"--pixel", "index4", Png("first.png", first, 8, 8), "model.pvr"}, "model.pvr");
    // The bytes are kept so that the end of the test can show that the later runs did not rewrite
    // the model's palette.
    const Bytes paletteFile = ReadBytes(dir_.File("model.pvp"));
    const PaletteReadBack palette = ReadBackPalette(paletteFile);
    ASSERT_TRUE(palette.ok) << palette.error;
    // The palette comes back as one flat list of bytes, four to an entry, and is regrouped into
    // the form that Nearest takes.
    std::vector<std::array<int, 4>> entries;
    for (size_t e = 0; e < palette.rgba.size() / 4; ++e)
        entries.push_back(
            {palette.rgba[4 * e], palette.rgba[4 * e + 1], palette.rgba[4 * e + 2], palette.rgba[4 * e + 3]});
    // Random colours, for the most part not in the palette, so the mapping has to look for the
    // nearest entry and not just for an equal one.
    const Bytes second = RandomRgba(8, 8, 22, true);
    // A palette written would not be the one mapped to; a bank needs a palette.
    Png("second.png", second, 8, 8);
    const ProcessResult out = Run({"--like", "model.pvr", "--palette-out", "p.pvp", "second.png", "e.pvr"});
    EXPECT_EQ(out.exitCode, 2);
    EXPECT_NE(out.err.find("model.pvp"), std::string::npos) << out.err;
    Encode({"--pixel", "index4", dir_.File("first.png"), "bare.pvr"}, "bare.pvr");
    // Encoding bare.pvr wrote a palette beside it. With that removed, the model is an index
    // texture with no palette, and --bank has nothing to choose from.
    std::remove(dir_.File("bare.pvp").c_str());
    const ProcessResult bank = Run({"--like", "bare.pvr", "--bank", "1", "second.png", "e.pvr"});
    EXPECT_EQ(bank.exitCode, 1);
    EXPECT_NE(bank.err.find("--bank"), std::string::npos) << bank.err;
    // Both refused runs named e.pvr as their output, so one look after the second covers them
    // both.
    EXPECT_FALSE(Listing(dir_.path).count("e.pvr"));
    const Bytes file =
        Encode({"--like", "model.pvr", Png("second.png", second, 8, 8), "edited.pvr"}, "edited.pvr");
    EXPECT_FALSE(Listing(dir_.path).count("edited.pvp")) << "the model's palette is used, not a new one";
    EXPECT_EQ(ReadBytes(dir_.File("model.pvp")), paletteFile);
    const TextureReadBack t = ReadBackTexture(file, nullptr);
    ASSERT_TRUE(t.ok) << t.error;
    // As in the palette test above, wrong texels are counted and at most three are reported.
    int wrong = 0;
    for (size_t i = 0; i < t.raw.size(); ++i)
        if (t.raw[i] != Nearest(&second[4 * i], entries) && ++wrong <= 3) ADD_FAILURE() << "texel " << i;
}

// ---- Hand-made levels, YUV, rectangles ---------------------------------------------------

TEST_F(EncodeOptionsCli, MipImagesAreStoredAsGivenAndWrongSizesAreRefused) {
    // Two unrelated pictures, so a 4 x 4 level made by shrinking the full one would not match the
    // one given.
    const Bytes full = RandomWordsPicture(8, 8, 1, 31), half = RandomWordsPicture(4, 4, 1, 32);
    const std::string f = Png("full.png", full, 8, 8), m = Png("half.png", half, 4, 4);
    const Bytes file = Encode({"--pixel", "565", "--mip-image", m, f, "out.pvr"}, "out.pvr");
    const Bytes alone = Encode({"--pixel", "565", "--mips", m, "alone.pvr"}, "alone.pvr");
    // The 4 x 4 picture's own file: its chain, then the 4 x 4 level itself.
    EXPECT_EQ(file[9], 2);
    // Without its header, the 4 x 4 file is the unused texel and the levels 1 x 1, 2 x 2 and 4 x
    // 4, which is 2 * (1 + 1 + 4 + 16) = 44 bytes. The 8 x 8 file has the same run before its full
    // image, so the smaller levels must come from the given level and not from the full picture.
    EXPECT_TRUE(std::equal(alone.begin() + 16, alone.end(), file.begin() + 16));
    // Writes just the first two rows of the 4 x 4 picture, which gives a file of the right width
    // and the wrong height.
    Png("wrong.png", half, 4, 2);
    const std::set<std::string> withWrong = Listing(dir_.path);
    // One image is too low, and the other is the full picture itself. Both must be refused with
    // the size the next level needs, half of 8.
    for (const Args& args :
         {Args{"--mip-image", dir_.File("wrong.png"), f, "bad.pvr"}, Args{"--mip-image", f, f, "bad.pvr"}}) {
        const ProcessResult r = Run(args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("must be 4 x 4"), std::string::npos) << r.err;
        EXPECT_EQ(Listing(dir_.path), withWrong);
    }
}

// The first two sizes have a side that is not a power of two and must bring a hint at the linear
// layout. The others break one rule each: vq's powers of two, the even width YUV needs because two
// texels share their U and V, and the square that index textures need, which 8 x 4 is not although
// both sides are powers of two.
TEST_F(EncodeOptionsCli, SidesTheLayoutsCannotHoldAreRefusedWithTheirSize) {
    Png("odd.png", RandomRgba(300, 200, 1, true), 300, 200);
    Png("almost.png", RandomRgba(256, 255, 2, true), 256, 255);
    Png("narrow.png", RandomRgba(5, 4, 3, true), 5, 4);
    Png("wide.png", RandomRgba(8, 4, 4, true), 8, 4);
    const struct {
        Args args;
        const char* reason;
    } cases[] = {
        {{"odd.png", "out.pvr"}, "300 x 200 (--layout linear"},
        {{"almost.png", "out.pvr"}, "256 x 255 (--layout linear"},
        {{"--layout", "vq", "odd.png", "out.pvr"}, "powers of two"},
        {{"--pixel", "yuv422", "--layout", "linear", "narrow.png", "out.pvr"}, "even width"},
        {{"--pixel", "index8", "wide.png", "out.pvr"}, "square"},
    };
    const std::set<std::string> before = Listing(dir_.path);
    for (const auto& c : cases) {
        Args args = c.args;
        // The rows hold bare picture names, and the full path is put in here. This relies on the
        // picture being the last but one argument of each row, right before the output.
        args[args.size() - 2] = dir_.File(args[args.size() - 2]);
        const ProcessResult r = Run(args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(Listing(dir_.path), before);
    }
    // The same sides go into the linear layout.
    Encode({"--layout", "linear", dir_.File("odd.png"), "linear.pvr"}, "linear.pvr");
}

// ---- The keyed viewer's see-through --------------------------------------------------
// Judged by the model: a texel is see-through in the keyed bitmap where its
// mask marker keys (model::MaskMarker, model::Keys), and its stored alpha
// is the alpha of its full-range colour (model::ExpandWord; YUV stores none).

bool ModelKeys(uint32_t texel) {
    // Answers whether the keyed viewer would drop this texel, by the marker and not by the stored
    // alpha. The test below is about the texels where the two disagree.
    uint8_t mask[3];
    model::MaskMarker(texel, mask);
    return model::Keys(mask);
}

// YUV texels count as opaque, so no YUV texel is ever expected to be see-through.
int StoredAlpha(uint32_t texel, int pixelFormat) {
    if (pixelFormat == 3) return 255;
    uint8_t rgba[4];
    model::ExpandWord(texel, pixelFormat, rgba);
    return rgba[3];
}

// How far apart two texels' colours lie at full range (YUV: its luma).
int ColourDistance(uint32_t a, uint32_t b, int pixelFormat) {
    // The high byte of a YUV texel is its luma and the low byte is a U or V shared by two texels.
    // Texels 0x8040 and 0x7040 are 16 * 16 = 256 apart. The low byte is left out, which suits
    // candidates that differ in the high byte alone.
    if (pixelFormat == 3) return (int(a >> 8) - int(b >> 8)) * (int(a >> 8) - int(b >> 8));
    uint8_t p[4], q[4];
    model::ExpandWord(a, pixelFormat, p);
    model::ExpandWord(b, pixelFormat, q);
    // Alpha stays out of the sum, as the candidates compared below all have the same stored alpha.
    int sum = 0;
    for (int c = 0; c < 3; ++c) sum += (p[c] - q[c]) * (p[c] - q[c]);
    return sum;
}

// One kind of texture to try. `pixel` is the name given on the command line and `pixelFormat` the
// number of the same format, so the two must be changed together.
struct KeyCase {
    const char* pixel;
    int pixelFormat;
    int width, height;
    bool mips;
    bool bothWays;  // transparent texels that show are possible (1-5-5-5)
};

// Every stored level of an encoded texture as the model's texture of its
// own, largest first.
std::vector<TextureSource> StoredLevels(const Bytes& file, const KeyCase& c) {
    // Reads the full image and then, when the case has mips, each smaller square level down to 1 x
    // 1. The place of a level in the result is also the number given to the converter's --mip, so
    // the order matters.
    const TextureReadBack t = ReadBackTexture(file, nullptr);
    EXPECT_TRUE(t.ok) << t.error;
    TextureSource full;
    full.pixelFormat = t.pixelFormat;
    // Each level is handed to the model as one image without mips: 1 for a square and 13 for a
    // rectangle, whatever format the file itself has.
    full.dataFormat = t.width == t.height ? 1 : 13;
    full.width = t.width, full.height = t.height;
    full.texels.assign(t.raw.begin(), t.raw.end());
    std::vector<TextureSource> levels = {full};
    // Side 16 adds 8, 4, 2 and 1 to the full image, five levels in all. The width stands for both
    // sides, so a case with mips must be square.
    for (int side = c.width / 2; c.mips && side >= 1; side /= 2) levels.push_back(MipLevelSource(file, t, side));
    return levels;
}

// Colours at the corners of the key: alpha 0, 255 and between, channels
// 0, 255 and anything.
Bytes KeyPicture(int w, int h, uint32_t seed) {
    // Random bytes would seldom give an alpha of exactly 0 or a channel at its limits, so these
    // are drawn on purpose. A channel is 0 or 255 about two times in three.
    std::mt19937 random(seed);
    // The repeats are weights: alpha 0 comes up two times in seven, 255 three times, and 9 and 200
    // once each.
    const uint8_t alphas[] = {0, 0, 255, 255, 255, 9, 200};
    Bytes out(4 * size_t(w) * size_t(h));
    for (size_t i = 0; i < out.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) {
            const uint32_t pick = uint32_t(random() % 3);
            out[i + c] = pick == 0 ? 0 : pick == 1 ? 255 : uint8_t(random());
        }
        out[i + 3] = alphas[random() % sizeof alphas];
    }
    return out;
}

// Encodes each picture with and without --match-key. The plain texture shows which texels the
// viewer gets wrong, and the matched one must put right exactly those. Levels, bitmap, texels and
// notes are all checked against the same two counts.
TEST_F(EncodeOptionsCli, MatchKeyMakesTheKeyedViewerSeeThroughExactlyTheTransparentTexels) {
    const KeyCase cases[] = {
        {"1555", 0, 8, 8, false, true},  {"1555", 0, 16, 16, true, true}, {"565", 1, 8, 8, false, false},
        {"565", 1, 16, 16, true, false}, {"565", 1, 16, 4, false, false}, {"4444", 2, 8, 8, false, false},
        {"4444", 2, 16, 16, true, false}, {"yuv422", 3, 8, 8, false, false},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(std::string(c.pixel) + (c.mips ? " mips " : " ") + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        const std::string picture = Png("k.png", KeyPicture(c.width, c.height, uint32_t(c.pixelFormat)), c.width,
                                        c.height);
        // The picture goes last so that each output name can be added after it, while further
        // options are put in at the front.
        Args args = {"--pixel", c.pixel, picture};
        if (c.mips) args.insert(args.begin(), "--mips");
        Args plainArgs = args, matchArgs = args;
        plainArgs.push_back("plain.pvr");
        matchArgs.push_back("matched.pvr");
        matchArgs.insert(matchArgs.begin(), "--match-key");
        // Uses Run and not Encode, because these runs are expected to print notes and their exact
        // text is compared below.
        const ProcessResult plainRun = Run(plainArgs), matchRun = Run(matchArgs);
        ASSERT_EQ(plainRun.exitCode, 0) << plainRun.err;
        ASSERT_EQ(matchRun.exitCode, 0) << matchRun.err;
        const std::vector<TextureSource> plain = StoredLevels(ReadBytes(dir_.File("plain.pvr")), c);
        const std::vector<TextureSource> matched = StoredLevels(ReadBytes(dir_.File("matched.pvr")), c);
        ASSERT_EQ(plain.size(), c.mips ? 5u : 1u);
        ASSERT_EQ(matched.size(), plain.size());
        // `shown` counts transparent texels the viewer would draw and `keyed` opaque ones it would
        // drop. They are set up outside the level loop because the program's notes count over all
        // levels.
        uint64_t shown = 0, keyed = 0;
        for (size_t level = 0; level < plain.size(); ++level) {
            SCOPED_TRACE("level " + std::to_string(level));
            const TextureSource& before = plain[level];
            const TextureSource& after = matched[level];
            ASSERT_EQ(after.texels.size(), before.texels.size());
            // The keyed viewer's bitmap of the matched level is the model's...
            const std::string bmp = "level" + std::to_string(level) + ".bmp";
            // The level's place in the list is its --mip number, and each level gets a bitmap of
            // its own.
            const ProcessResult converted = RunProgram(
                {KESTRANE_CONVERT_PATH, "--mip", std::to_string(level), dir_.File("matched.pvr"), bmp}, dir_.path);
            ASSERT_EQ(converted.exitCode, 0) << converted.err;
            const Bytes bitmap = ReadBytes(dir_.File(bmp));
            // A bitmap's file header of 14 bytes and info header of 40 come before the pixels. The
            // size is asserted first, since the range taken next starts at byte 54.
            ASSERT_GT(bitmap.size(), 54u);
            const Bytes rows(bitmap.begin() + 54, bitmap.end());
            EXPECT_EQ(rows, ExpectedPixels(after, true));
            // Bitmap rows are padded to a multiple of four bytes. A level 1 texel wide has 3 bytes
            // of colour in a row of 4, one 2 wide has 6 in 8, and 16 wide needs no padding with
            // 48.
            const size_t stride = (3 * size_t(after.width) + 3) / 4 * 4;
            for (int y = 0; y < after.height; ++y)
                for (int x = 0; x < after.width; ++x) {
                    const size_t i = size_t(y) * size_t(after.width) + size_t(x);
                    const uint32_t was = before.texels[i], now = after.texels[i];
                    const bool transparent = StoredAlpha(was, c.pixelFormat) == 0;
                    // A bool adds as 0 or 1. At most one of these two lines can count a given
                    // texel.
                    shown += transparent && !ModelKeys(was);
                    keyed += !transparent && ModelKeys(was);
                    // ...see-through exactly where the stored alpha is 0,
                    const uint8_t* pixel = &rows[size_t(after.height - 1 - y) * stride + 3 * size_t(x)];
                    // See-through is drawn as full red and blue without green. Bitmap rows run
                    // from the bottom up, which is why the pixel's row is counted from the last
                    // one.
                    const bool seeThrough = pixel[0] == 255 && pixel[1] == 0 && pixel[2] == 255;
                    EXPECT_EQ(seeThrough, transparent) << x << "," << y << " " << std::hex << now;
                    // ...with the alpha and the low byte as they were, the
                    // texels that agreed untouched, and the others at the
                    // nearest colour of those that would agree.
                    EXPECT_EQ(StoredAlpha(now, c.pixelFormat), StoredAlpha(was, c.pixelFormat));
                    // Only the high byte decides the key, so the low byte has to survive; in YUV
                    // it is also the chroma shared with the neighbouring texel.
                    EXPECT_EQ(now & 0xFF, was & 0xFF);
                    // The stored texel already looked right in the viewer, so it must come through
                    // bit for bit, and there are no candidates to search.
                    if (ModelKeys(was) == transparent) {
                        EXPECT_EQ(now, was);
                        continue;
                    }
                    // Tries all 256 high bytes and passes over those that would still disagree
                    // with the alpha or would change it. None of the rest may be nearer than the
                    // texel chosen. A tie is allowed, so the test does not fix which of two
                    // equally near texels is taken.
                    for (uint32_t high = 0; high < 256; ++high) {
                        const uint32_t other = high << 8 | (was & 0xFF);
                        if (ModelKeys(other) != transparent ||
                            StoredAlpha(other, c.pixelFormat) != StoredAlpha(was, c.pixelFormat))
                            continue;
                        EXPECT_GE(ColourDistance(other, was, c.pixelFormat), ColourDistance(now, was, c.pixelFormat))
                            << std::hex << was << " became " << now << ", not " << other;
                    }
                }
        }
        // Without at least one wrong texel, the checks above would hold even if --match-key did
        // nothing. Opaque texels that key are needed in every case, transparent ones that show
        // just where the format can have them.
        EXPECT_GT(keyed, 0u);
        if (c.bothWays) {
            EXPECT_GT(shown, 0u);
        }
        // The notes are compared whole, with their final newline, so any further message fails
        // too. Every texel that disagreed is changed, so the matched run reports shown + keyed,
        // the same total that the plain run gives in two parts.
        const std::string counts = std::to_string(shown) + " transparent texels";
        EXPECT_EQ(plainRun.err, "kestrane-encode: plain.pvr: note: in the keyed viewer " + counts + " show and " +
                                    std::to_string(keyed) +
                                    " opaque ones are see-through (it keys a texel by its high byte, not its "
                                    "alpha); --match-key changes them\n");
        EXPECT_EQ(matchRun.err, "kestrane-encode: matched.pvr: note: --match-key changed " +
                                    std::to_string(shown + keyed) + " texels (" + counts + " that showed and " +
                                    std::to_string(keyed) +
                                    " opaque ones that were see-through in the keyed viewer), each by the "
                                    "smallest step of its high byte\n");
    }
}

// ---- The option table -----------------------------------------------------------------

// The option names the help lists, from each line "  -o, --output FILE   ..."
// or "  --layout L   ...": the words before its text that begin with "-".
std::set<std::string> HelpOptions(const std::string& help) {
    // The result holds the short and the long form of an option as two names, so each form needs a
    // row of its own in the table below.
    std::set<std::string> names;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        // Searching backwards from position 0 can match just at the start, so this passes over
        // lines that do not begin with two spaces and a dash.
        if (line.rfind("  -", 0) != 0) continue;
        // Takes the text from the first dash up to the next double space, where the description
        // begins. From "  -o, --output FILE   ..." that gives "-o,", "--output" and "FILE"; the
        // comma is then cut off and FILE is dropped for want of a dash. If there is no double
        // space, the rest of the line is taken.
        std::istringstream words(line.substr(2, line.find("  ", 2) - 2));
        for (std::string word; words >> word;)
            if (word[0] == '-') names.insert(word.substr(0, word.find(',')));
    }
    return names;
}

struct OptionCase {
    const char* option;
    Args args;
    const char* out;  // what standard output starts with
    // Looks at the files and messages of the run that has just ended, so it must be called before
    // that run's outputs are removed.
    std::function<void(const ProcessResult&)> check;
};

// Each option the help lists is accepted and does its own thing, which no
// other option would do in its place: a value option taken for another
// (--palette-out, say) refuses a 16-bit texture or writes another file, and
// a flag taken for another (--help, say) writes nothing or prints the usage.
TEST_F(EncodeOptionsCli, EveryOptionTheHelpListsDoesItsOwnThing) {
    Png("p.png", RandomRgba(8, 8, 41, true), 8, 8);
    Png("white.png", Bytes(4 * 8 * 8, 255), 8, 8);
    // Opaque red in every texel, a colour that 5-6-5 holds exactly, so the stored level can be
    // compared with a single known word.
    Bytes red(4 * 4 * 4, 0);
    for (size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
    Png("half.png", red, 4, 4);
    Png("shades.png", GradientPicture(16, 16), 16, 16);
    // White is entry 3 of bank 0 and entry 5 of bank 1; every other entry black.
    std::vector<std::array<int, 4>> entries(32, {0, 0, 0, 255});
    // White has a different index in each bank, so a run that ignored --bank would give 3 where 5
    // is expected.
    entries[3] = entries[16 + 5] = {255, 255, 255, 255};
    const std::string two = Jasc(entries);
    WriteBytes(dir_.File("two.pal"), Bytes(two.begin(), two.end()));
    Png("model.png", RandomRgba(8, 8, 42, false), 8, 8);
    // Gives the --like rows a model whose pixel format and levels can be recognised in the output.
    Encode({"--pixel", "4444", "--mips", "model.png", "like.pvr"}, "like.pvr");
    const Bytes like = ReadBytes(dir_.File("like.pvr"));
    // The baseline for the options that must not change the texture: the -o, --output and --sync
    // rows compare with these bytes.
    const Bytes plain = Encode({"p.png", "plain.pvr"}, "plain.pvr");
    // The baseline for --dither and --effort, which must change the result. It uses the same
    // picture and pixel format as those rows, so the option is the one difference.
    const Bytes undithered = Encode({"--pixel", "index4", "shades.png", "u.pvr"}, "u.pvr");
    WriteBytes(dir_.File("exists.pvr"), {'o', 'l', 'd'});
    // Reads o.pvr afresh at each call, so it describes the run of the row whose check calls it.
    const auto texture = [this] { return ReadBackTexture(ReadBytes(dir_.File("o.pvr")), nullptr); };
    const auto has = [this](const char* name) { return Listing(dir_.path).count(name) == 1; };
    // The white picture has 8 * 8 = 64 texels, and each must have the one index that is white in
    // the chosen bank.
    const auto allIndices = [&texture](uint32_t index) {
        const TextureReadBack t = texture();
        EXPECT_EQ(t.pixelFormat, PixelIndex4);
        EXPECT_EQ(t.raw, std::vector<uint32_t>(64, index));
    };
    const auto notWritten = [&has](const ProcessResult&) { EXPECT_FALSE(has("o.pvr")); };
    // An output that exists is no failure for --no-clobber: the run ends with exit code 0 and a
    // note, and the old three bytes stay.
    const auto leftAlone = [this](const ProcessResult& r) {
        EXPECT_EQ(r.err, "kestrane-encode: exists.pvr: note: exists; nothing written (--no-clobber)\n");
        EXPECT_EQ(ReadBytes(dir_.File("exists.pvr")), (Bytes{'o', 'l', 'd'}));
    };
    const auto same = [this, &plain](const ProcessResult&) { EXPECT_EQ(ReadBytes(dir_.File("o.pvr")), plain); };
    const std::vector<OptionCase> cases = {
        {"--layout", {"--layout", "linear", "p.png", "o.pvr"}, "",
         [&](const ProcessResult&) { EXPECT_EQ(texture().dataFormat, DataLinear); }},
        {"--pixel", {"--pixel", "4444", "p.png", "o.pvr"}, "",
         [&](const ProcessResult&) { EXPECT_EQ(texture().pixelFormat, PixelArgb4444); }},
        {"--mips", {"--mips", "p.png", "o.pvr"}, "",
         [&](const ProcessResult&) { EXPECT_EQ(texture().dataFormat, DataTwiddledMips16); }},
        {"--gbix", {"--gbix", "0x1234", "p.png", "o.pvr"}, "",
         [&](const ProcessResult&) {
             const TextureReadBack t = texture();
             EXPECT_TRUE(t.gbix);
             EXPECT_EQ(t.globalIndex, 0x1234u);
         }},
        {"--like", {"--like", "like.pvr", "p.png", "o.pvr"}, "",
         [&](const ProcessResult&) {
             const TextureReadBack t = texture();
             EXPECT_EQ(t.pixelFormat, PixelArgb4444);
             EXPECT_EQ(t.dataFormat, DataTwiddledMips16);
         }},
        {"--keep-mips", {"--like", "like.pvr", "--keep-mips", "p.png", "o.pvr"}, "",
         [&](const ProcessResult&) {
             // like.pvr has no GBIX block, so its first ChainEnd(8) = 60 bytes are the header and
             // all the levels below the full image.
             const Bytes out = ReadBytes(dir_.File("o.pvr"));
             ASSERT_EQ(out.size(), like.size());
             EXPECT_TRUE(std::equal(like.begin(), like.begin() + long(ChainEnd(8)), out.begin()));
         }},
        {"--mip-image", {"--mip-image", "half.png", "p.png", "o.pvr"}, "",
         [&](const ProcessResult&) {
             const Bytes out = ReadBytes(dir_.File("o.pvr"));
             const TextureReadBack t = ReadBackTexture(out, nullptr);
             EXPECT_EQ(t.dataFormat, DataTwiddledMips16);
             // 0xF800 is the five red bits of 5-6-5 all set. The random full picture could not
             // shrink to sixteen such texels, so the level must be the given one.
             EXPECT_EQ(MipLevelRaw(out, t, 4), std::vector<uint32_t>(16, 0xF800u)) << "red in 5-6-5";
         }},
        {"--palette-in", {"--pixel", "index4", "--palette-in", "two.pal", "white.png", "o.pvr"}, "",
         [&](const ProcessResult&) {
             allIndices(3);
             EXPECT_FALSE(has("o.pvp"));
         }},
        {"--bank", {"--pixel", "index4", "--palette-in", "two.pal", "--bank", "1", "white.png", "o.pvr"}, "",
         [&](const ProcessResult&) { allIndices(5); }},
        {"--palette-out", {"--pixel", "index4", "--palette-out", "q.pvp", "p.png", "o.pvr"}, "",
         [&](const ProcessResult&) {
             // The palette must go to the given name in place of the one beside the texture, not
             // to both.
             EXPECT_TRUE(has("q.pvp"));
             EXPECT_FALSE(has("o.pvp"));
         }},
        {"--palette-encoding", {"--pixel", "index4", "--palette-encoding", "565", "p.png", "o.pvr"}, "",
         [&](const ProcessResult&) {
             EXPECT_EQ(ReadBackPalette(ReadBytes(dir_.File("o.pvp"))).encoding, kPalette565);
         }},
        {"--dither", {"--pixel", "index4", "--dither", "shades.png", "o.pvr"}, "",
         [&](const ProcessResult&) { EXPECT_NE(ReadBytes(dir_.File("o.pvr")), undithered); }},
        {"--effort", {"--pixel", "index4", "--effort", "fast", "shades.png", "o.pvr"}, "",
         [&](const ProcessResult&) { EXPECT_NE(ReadBytes(dir_.File("o.pvr")), undithered); }},
        {"--sync", {"--sync", "p.png", "o.pvr"}, "", same},
        {"--match-key", {"--match-key", "p.png", "o.pvr"}, "",
         [&](const ProcessResult& r) {
             EXPECT_EQ(r.err.rfind("kestrane-encode: o.pvr: note: --match-key changed", 0), 0u) << r.err;
         }},
        {"-o", {"p.png", "-o", "o.pvr"}, "", same},
        {"--output", {"--output=o.pvr", "p.png"}, "", same},
        {"-n", {"-n", "p.png", "exists.pvr"}, "", leftAlone},
        {"--no-clobber", {"--no-clobber", "p.png", "exists.pvr"}, "", leftAlone},
        {"-h", {"-h", "p.png", "o.pvr"}, "usage: kestrane-encode ", notWritten},
        {"--help", {"--help", "p.png", "o.pvr"}, "usage: kestrane-encode ", notWritten},
        {"--version", {"--version", "p.png", "o.pvr"}, "kestrane-encode ", notWritten},
    };
    // Collects each row's option so that the table can be compared with the help at the end.
    std::set<std::string> tried;
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.option);
        tried.insert(c.option);
        const ProcessResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // An empty `out` is a prefix of anything, so the rows that expect no output get the
        // stricter check below.
        EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out.substr(0, 80);
        if (*c.out == '\0') {
            EXPECT_EQ(r.out, "");
        }
        c.check(r);
        // Clears the outputs for the next row, so that a file from an earlier run is not taken for
        // its result. Names that this row did not write simply fail to be removed. exists.pvr is
        // left out on purpose, as two pairs of rows need it as it was.
        for (const char* written : {"o.pvr", "o.pvp", "q.pvp"}) std::remove(dir_.File(written).c_str());
    }
    // The sets must be equal, so the test fails for an option in the help without a row and for a
    // row whose option the help does not list.
    EXPECT_EQ(tried, HelpOptions(Run({"--help"}).out)) << "a row for each option the help lists";
}

// Looks for the words anywhere in the help, because some of them are values or file kinds, which
// HelpOptions does not collect.
TEST_F(EncodeOptionsCli, HelpNamesTheNewOptions) {
    const ProcessResult r = Run({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* option :
         {"yuv422", "--keep-mips", "--palette-in", "--bank", "--mip-image", "TGA", "1555 for one", "--match-key"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

}  // namespace
