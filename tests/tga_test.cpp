// The TGA reader behind ReadImage: every variant kestrane-encode takes
// (24 and 32 bits, plain and run-length, rows either way up, packets that
// run on past row ends) gives back the picture it was made from, and files
// that are cut short, damaged or of kinds it does not read are refused
// without reading past their bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "convert/png.h"
#include "tests/model/tga_files.h"
#include "tests/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs of equal pixels across row ends, and noise.
Bytes Picture(int w, int h, bool alpha, uint32_t seed) {
    // The run test goes by pixel number over the whole picture, not by column: pixels 0 to 4 are a
    // run, 5 to 14 noise, 15 to 19 a run again. At a width of 3 the first run therefore starts in
    // row 0 and ends in row 1. Run pixels are 9, 49, 89, 129. Without alpha the fourth byte is set
    // to 255 after the draw, so the noise colours for a seed are the same either way.
    std::mt19937 random(seed);
    Bytes out(4 * size_t(w) * size_t(h));
    for (size_t i = 0; i < out.size() / 4; ++i) {
        const bool run = (i / 5) % 3 == 0;
        for (int c = 0; c < 4; ++c) out[4 * i + size_t(c)] = run ? uint8_t(40 * c + 9) : uint8_t(random());
        if (!alpha) out[4 * i + 3] = 255;
    }
    return out;
}

// Width, height and rgba keep their empty values unless the result is ImageOk.
struct Read {
    ImageResult result;
    Bytes rgba;
    int width = 0, height = 0;
};

// The file is read from guarded memory, so a read past its last byte faults instead of passing
// unnoticed. The pixels are copied out before FreeRgbaImage gives up the buffer, and the image is
// freed after a failure too.
Read ReadTgaBytes(const Bytes& file) {
    const GuardedBytes guarded(file);
    RgbaImage image;
    Read out{ReadImage(guarded.data, guarded.size, &image), {}};
    if (out.result == ImageOk) {
        out.rgba.assign(image.rgba, image.rgba + 4 * size_t(image.width) * size_t(image.height));
        out.width = image.width, out.height = image.height;
    }
    FreeRgbaImage(&image);
    return out;
}

std::string Describe(const TgaKind& k) {
    return std::to_string(k.bits) + (k.runLength ? " run-length" : " plain") +
           (k.topDown ? " top-down" : " bottom-up") + (k.rightToLeft ? " right-to-left" : "") +
           (k.packetsCrossRows ? "" : " rows apart") + (k.idLength ? " id" : "") +
           (k.mapEntries ? " map" : "");
}

// Eight kinds from the grid and one odd one, at four sizes, each with its own seed. A width of 130
// is more than the 128 pixels one packet can hold, and a height of 300 needs both bytes of its
// header field.
TEST(TgaRead, EveryVariantGivesBackItsPicture) {
    std::vector<TgaKind> kinds;
    for (int bits : {24, 32})
        for (bool runLength : {false, true})
            for (bool topDown : {false, true}) {
                TgaKind k;
                k.bits = bits, k.runLength = runLength, k.topDown = topDown;
                kinds.push_back(k);
            }
    // This kind gathers what the grid leaves out: columns from right to left, packets that stop at
    // row ends, and an ID and a colour map that have to be skipped to reach the pixels.
    TgaKind odd;
    odd.runLength = true, odd.rightToLeft = true, odd.packetsCrossRows = false, odd.idLength = 5,
    odd.mapEntries = 3;
    kinds.push_back(odd);
    const int sizes[][2] = {{1, 1}, {7, 3}, {130, 2}, {3, 300}};
    uint32_t seed = 0;
    for (const TgaKind& k : kinds)
        for (const auto& size : sizes) {
            const int w = size[0], h = size[1];
            // Noise in the alpha goes only into 32-bit files. A 24-bit file has no room for it and
            // must read back as 255.
            const Bytes picture = Picture(w, h, k.bits == 32, ++seed);
            const Read r = ReadTgaBytes(TgaFile(picture, w, h, k));
            SCOPED_TRACE(Describe(k) + " " + std::to_string(w) + " x " + std::to_string(h));
            ASSERT_EQ(r.result, ImageOk) << ImageResultText(r.result);
            EXPECT_EQ(r.width, w);
            EXPECT_EQ(r.height, h);
            EXPECT_TRUE(r.rgba == picture);
            // The size stated without decoding must agree with the size of the decoded picture.
            int sw = 0, sh = 0;
            const Bytes file = TgaFile(picture, w, h, k);
            ASSERT_TRUE(StatedImageSize(file.data(), file.size(), &sw, &sh));
            EXPECT_EQ(sw, w);
            EXPECT_EQ(sh, h);
        }
}

TEST(TgaRead, GreyIsReadAsEqualChannels) {
    Bytes picture = Picture(5, 4, false, 3);
    // The file holds one value per pixel, so green and blue are made equal to red first; otherwise
    // the picture could not come back unchanged. Alpha is already 255.
    for (size_t i = 0; i < picture.size(); i += 4) picture[i + 1] = picture[i + 2] = picture[i];
    for (bool runLength : {false, true}) {
        TgaKind k;
        k.grey = true, k.bits = 8, k.runLength = runLength;
        const Read r = ReadTgaBytes(TgaFile(picture, 5, 4, k));
        ASSERT_EQ(r.result, ImageOk);
        EXPECT_TRUE(r.rgba == picture);
    }
}

// Takes its bytes by value, so calls can be nested to change several header fields while the file
// passed in stays as it was. An offset outside the file throws.
Bytes With(Bytes b, size_t at, uint8_t v) {
    b.at(at) = v;
    return b;
}

TEST(TgaRead, MalformedFilesAreRefused) {
    const Bytes picture = Picture(6, 5, true, 9);
    TgaKind plain, packed;
    packed.runLength = true;
    const Bytes p = TgaFile(picture, 6, 5, plain), r = TgaFile(picture, 6, 5, packed);
    // One packet that runs 128 pixels past the 30 of the picture.
    Bytes longRun = Bytes(p.begin(), p.begin() + 18);
    // Type 10 is run-length true colour. In the count byte 0xFF the top bit marks a run and the
    // low seven bits give 127 + 1 = 128 pixels; the four bytes after it are the repeated pixel.
    longRun[2] = 10;
    longRun.insert(longRun.end(), {0xFF, 1, 2, 3, 4});
    // A header that states 65535 x 1024 pixels, and nothing after it.
    Bytes stated = With(With(With(With(p, 12, 0xFF), 13, 0xFF), 14, 0), 15, 4);
    // Only the 18 header bytes stay. Changing the high byte of the height from 4 to 5 then states
    // 65535 x 1280, which must be refused for its size although its pixels are missing as well.
    stated.resize(18);
    Bytes beyond = With(stated, 15, 5);
    struct Case {
        const char* name;
        Bytes file;
        ImageResult result;
    };
    // Each case starts from a good file and spoils one thing, so the result names that fault. Byte
    // 2 is the image type, byte 16 the bits per pixel, bytes 12 to 15 the sides, low byte first.
    const Case cases[] = {
        {"header cut", Bytes(p.begin(), p.begin() + 17), ImageUnknownFormat},
        {"plain pixels cut", Bytes(p.begin(), p.end() - 1), ImageEndsEarly},
        {"packets cut", Bytes(r.begin(), r.end() - 1), ImageEndsEarly},
        {"packet count alone", Bytes(r.begin(), r.begin() + 19), ImageEndsEarly},
        {"packet past the last pixel", longRun, ImageDamaged},
        {"colour-mapped", With(p, 2, 1), ImageUnsupportedTga},
        {"colour-mapped run-length", With(p, 2, 9), ImageUnsupportedTga},
        {"16-bit", With(p, 16, 16), ImageUnsupportedTga},
        {"32-bit grey", With(p, 2, 3), ImageUnsupportedTga},
        {"zero width", With(With(p, 12, 0), 13, 0), ImageEmpty},
        {"huge stated, nothing there", stated, ImageEndsEarly},
        {"beyond the limits", beyond, ImageTooLarge},
        {"ID past the end", With(p, 0, 255), ImageEndsEarly},
        {"colour map past the end", With(With(With(p, 1, 1), 6, 0xFF), 7, 32), ImageEndsEarly},
    };
    for (const Case& c : cases) {
        const Read read = ReadTgaBytes(c.file);
        EXPECT_EQ(read.result, c.result) << c.name << ": " << ImageResultText(read.result);
        EXPECT_TRUE(read.rgba.empty()) << c.name;
    }
}

}  // namespace
