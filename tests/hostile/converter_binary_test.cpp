// The real kestrane-convert: a row per failure kind, with its message, its
// exit status and an earlier out.bmp left byte for byte as it was; and the
// edge sizes that convert.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/hostile/hostile_support.h"
#include "tests/model/format_model.h"
#include "tests/model/texture_writer.h"

namespace {

const std::vector<uint8_t> kEarlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r', 0, 1, 2, 255};

std::vector<uint8_t> Texture(int pf, int df, int w, int h) {
    TextureSource s;
    s.pixelFormat = pf;
    s.dataFormat = df;
    s.width = w;
    s.height = h;
    const std::vector<uint8_t> r = Filler(size_t(2 * w * h + 2048), uint32_t(pf * 31 + df));
    if (df == 3 || df == 16) {
        for (int i = 0; i < (df == 3 ? 1024 : 64); ++i) s.codebook.push_back(uint16_t(r[i] * 257));
        for (int i = 0; i < (w / 2) * (h / 2); ++i) s.codes.push_back(uint8_t(r[i] % (df == 3 ? 256 : 16)));
    } else {
        for (int i = 0; i < w * h; ++i)
            s.texels.push_back(uint16_t(pf == 5 ? r[i] & 15 : pf == 6 ? r[i] : r[i] * 251));
    }
    return EncodeTexture(s);
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t keep) {
    bytes.resize(keep);
    return bytes;
}

// Every failure kind the program reports, one row each (which bytes and
// sizes refuse a texture is the in-memory tables' part): exit status 1, the
// one line on standard error, nothing on standard output, and an earlier
// out.bmp left byte for byte.
struct Refusal {
    const char* name;
    std::vector<uint8_t> bytes;  // written as NAME.pvr, unless `absent`
    std::string reason;
    bool absent = false;         // the source does not exist
    const char* output = nullptr;  // a second argument: the output to write
};

TEST(ConverterBinary, RefusesMalformedTexturesWithTheirReason) {
    const std::vector<uint8_t> vq = Texture(1, 3, 4, 4);
    const std::vector<uint8_t> twiddled = Texture(1, 2, 8, 4);
    const std::vector<Refusal> cases = {
        {"absent", {}, "cannot be opened: " + ErrnoText(ENOENT), true},
        {"empty", {}, "not a PVR texture"},
        {"gbix-ffffffff", WithGbix(0xFFFFFFFFu, {}, twiddled), "not a PVR texture"},
        {"header-cut", Cut(twiddled, 15), "not a PVR texture"},
        {"texels-cut", Cut(twiddled, twiddled.size() - 1), "data ends before the texture does"},
        {"codebook-cut", Cut(vq, 1000), "data ends before the texture does"},
        // 32768 x 3 bytes a row, 32768 rows: 3 GiB.
        {"linear-32768", EncodeHeader(1, 9, 32768, 32768),
         "too large: a bitmap of 32768 x 32768 at 24 bits a pixel holds 3 GiB of pixels; at most 256 MiB is written"},
        {"twiddled-1025", EncodeHeader(1, 1, 1025, 2),
         "dimensions not supported by its layout: 1025 x 2 is beyond the twiddled layouts' 1024 x 1024"},
        {"vq-2050", EncodeHeader(1, 3, 2050, 2),
         "dimensions not supported by its layout: 2050 x 2 is beyond the vector-quantised layouts' 2048 x 2048"},
        {"vq-odd", EncodeHeader(1, 3, 5, 4),
         "dimensions not supported by its layout: 5 x 4: a vector-quantised texture needs an even width"},
        {"small-vq-6", EncodeHeader(1, 16, 4, 6),
         "dimensions not supported by its layout: 4 x 6: a small vector-quantised texture needs a height that is a "
         "multiple of 4"},
        {"index4-odd", EncodeHeader(5, 1, 3, 4),
         "dimensions not supported by its layout: 3 x 4: a twiddled 4-bit index texture needs even sides"},
        {"unwritable", twiddled, "cannot be written: " + ErrnoText(ENOENT), false, "no such folder/x.bmp"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string source = dir.File(std::string(c.name) + ".pvr");
        if (!c.absent) WriteBytes(source, c.bytes);
        WriteBytes(dir.File("out.bmp"), kEarlier);
        std::vector<std::string> args = {ConverterPath(), source};
        // A failed write names the output, the file at fault.
        if (c.output != nullptr) args.push_back(dir.File(c.output));
        const ProcessResult run = RunProgram(args, dir.path);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "kestrane-convert: " + args.back() + ": " + c.reason + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ReadBytes(dir.File("out.bmp")), kEarlier);
        EXPECT_EQ(FolderEntries(dir.path).size(), c.absent ? 1u : 2u) << "a file left behind";
    }
}

// Edge sizes that are within the limits give the defined bitmap, keyed and
// opaque, replacing a longer earlier out.bmp.
TEST(ConverterBinary, EdgeSizesWithinLimitsGiveTheDefinedBitmap) {
    const std::vector<std::vector<uint8_t>> textures = {
        Texture(1, 1, 1024, 1), Texture(5, 1, 2, 1024), Texture(6, 8, 1023, 3),
        Texture(1, 9, 2049, 1), Texture(1, 3, 2048, 2), Texture(2, 16, 2, 2048),
        EncodeHeader(1, 9, 0, 65535), EncodeHeader(1, 1, 1024, 0), EncodeHeader(4, 9, 65535, 1),
    };
    for (const std::vector<uint8_t>& texture : textures) {
        for (bool keyed : {true, false}) {
            const model::Conversion want = model::Convert(texture.data(), texture.size(), keyed);
            SCOPED_TRACE(std::to_string(want.width) + "x" + std::to_string(want.height) +
                         (keyed ? " keyed" : " opaque"));
            ASSERT_EQ(want.verdict, model::Converts);
            ScratchDir dir;
            WriteBytes(dir.File("t.pvr"), texture);
            WriteBytes(dir.File("out.bmp"), std::vector<uint8_t>(size_t(want.imageBytes) + 100, 0xCC));
            std::vector<std::string> args = {ConverterPath(), dir.File("t.pvr")};
            if (!keyed) args.insert(args.begin() + 1, "--opaque");
            const ProcessResult run = RunProgram(args, dir.path);
            EXPECT_EQ(run.exitCode, 0);
            // A bump map has no decoder: its black picture comes with a word.
            const bool bump = texture[8] == PixelBlank4;
            EXPECT_EQ(run.err, bump ? "kestrane-convert: " + dir.File("t.pvr") +
                                          ": warning: PixelFormat 4 (bump map) is not decoded; "
                                          "the picture is black\n"
                                    : "");
            EXPECT_TRUE(ReadBytes(dir.File("out.bmp")) ==
                        BitmapFile(want.bitsPerPixel, want.width, want.height, want.pixels));
        }
    }
}

}  // namespace
