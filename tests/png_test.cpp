// PNG writing and the reading of PNG and bitmap files: round trips, a
// second, independent PNG codec (libpng) on both sides, the bitmaps the real
// kestrane-convert writes, and refusals of damaged and oversized files.
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert/png.h"
#include "convert/png_filter.h"
#include "tests/model/png_files.h"
#include "tests/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A small image whose channels cannot be confused: every byte depends on
// x, y and the channel differently, alpha included.
Bytes TestImage(int w, int h, bool opaque) {
    // The sums wrap modulo 256 in the casts. Pixel (2, 1) without opaque becomes red 77, green 70,
    // blue 13 (3 * 23 + 200 = 269) and alpha 116, so swapped channels, rows or columns show up as
    // a mismatch.
    Bytes rgba;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            rgba.push_back(uint8_t(x * 37 + y * 3));
            rgba.push_back(uint8_t(y * 59 + 11));
            rgba.push_back(uint8_t((x ^ y) * 23 + 200));
            rgba.push_back(opaque ? 255 : uint8_t(x * 7 + y * 101 + 1));
        }
    return rgba;
}

// An empty result stands for a refusal, which is why callers check for it before they use the
// bytes. The buffer EncodePng hands over belongs to the caller and is released with free, so it is
// copied into the vector first.
Bytes Encode(const Bytes& rgba, int w, int h, const PngSettings& settings = PngSettings()) {
    uint8_t* png = nullptr;
    size_t size = 0;
    if (!EncodePng(rgba.data(), w, h, &png, &size, settings)) return {};
    Bytes out(png, png + size);
    std::free(png);
    return out;
}

// PNG stores its numbers with the high byte first. The caller must make sure that at + 3 lies
// inside b, since nothing is checked here.
uint32_t Be32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// A copy of what ReadImage gave, so that tests can compare it after the image itself has been
// freed. After a refusal the tests expect rgba to be empty and width to be 0.
struct Read {
    ImageResult result;
    int width, height, indexBits;
    Bytes rgba;
};

Read ReadBack(const Bytes& file) {
    const GuardedBytes guarded(file);
    RgbaImage image;
    const ImageResult result = ReadImage(guarded.data, guarded.size, &image);
    Read r{result, image.width, image.height, image.indexBits, {}};
    // A refused file leaves no pixels, and rgba then stays empty. The copy has to be made before
    // FreeRgbaImage, which runs after success and failure alike.
    if (image.rgba != nullptr) r.rgba.assign(image.rgba, image.rgba + size_t(image.width) * size_t(image.height) * 4);
    FreeRgbaImage(&image);
    return r;
}

// ---- libpng, the independent codec -----------------------------------------

// Decodes with libpng's simplified API into 8-bit RGBA; empty on failure.
Bytes LibpngDecode(const Bytes& png, int* w, int* h) {
    // The order matters here: version must be set before libpng looks at the structure, and
    // reading the header fills in the size and the file's own format. Only then can the format be
    // replaced by RGBA, and PNG_IMAGE_SIZE depends on both. The outputs w and h are written only
    // on success, so callers start them at 0 and a failed decode cannot pass for a right size.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
    image.format = PNG_FORMAT_RGBA;
    Bytes rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return {};
    *w = int(image.width), *h = int(image.height);
    return rgba;
}

// One picture to be handed to LibpngEncode. The rows are whole rows from top to bottom even when
// interlace asks for Adam7, and palette stays empty for every colour type but the indexed one.
struct LibpngImage {
    uint32_t width, height;
    int depth, colourType, interlace;
    std::vector<Bytes> rows;  // as libpng takes them: packed samples, 16-bit big-endian
    std::vector<png_color> palette;
};

// libpng calls this as often as it has output ready, so each call must add to the end of the
// vector. The pointer it fetches is the one given to png_set_write_fn.
void AppendBytes(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Encodes with libpng's full API, which can interlace and write any depth.
Bytes LibpngEncode(LibpngImage& image) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    // These pointers lead into image.rows, which must keep its size until png_write_png is done.
    // The list is built before setjmp so that no vector is constructed in the stretch an error
    // would jump out of.
    for (Bytes& row : image.rows) rows.push_back(row.data());
    // No error handlers were given, so libpng reports a failure by jumping back to this point with
    // a value other than 0. The other branch then drops the partly written file, and the caller
    // sees an empty result.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, &out, AppendBytes, nullptr);
        png_set_IHDR(png, info, image.width, image.height, image.depth, image.colourType, image.interlace,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (!image.palette.empty()) png_set_PLTE(png, info, image.palette.data(), int(image.palette.size()));
        png_set_rows(png, info, rows.data());
        // This one call writes the header, the rows and the end of the file, and splits the rows
        // into passes itself when interlacing is on. The identity transform means that the samples
        // go out just as PackRow laid them down.
        png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    } else {
        out.clear();
    }
    png_destroy_write_struct(&png, &info);
    return out;
}

// ---- Writing ---------------------------------------------------------------------

// Exactly `colours` distinct colours (w x h must reach that many), each used:
// pixel i in row order takes colour i mod n.
// Unless opaque, pairs of entries share red, green and blue and differ in
// alpha only, so the alpha must count in telling colours apart.
Bytes FewColours(int w, int h, int colours, bool opaque) {
    Bytes rgba;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // With 5 colours and alpha, k runs 0 to 4 and base is 0, 0, 1, 1, 2. The first two
            // pixels are then (0, 255, 0, 100) and (0, 255, 0, 255), alike but for alpha. The term
            // base >> 8 counts from the 257th opaque colour on: base 256 gives the same red and
            // green as base 0, and only blue, 1 against 0, tells them apart.
            const int k = (x + w * y) % colours, base = opaque ? k : k / 2;
            rgba.insert(rgba.end(), {uint8_t(base * 31), uint8_t(255 - base * 17), uint8_t(base >> 8 | base << 1),
                                     uint8_t(opaque || k % 2 ? 255 : 100 - k % 7)});
        }
    return rgba;
}

// The search covers type + 4 bytes at most, so the zero that ends the string is not part of what
// has to match.
bool HasChunk(const Bytes& png, const char* type) {
    return std::search(png.begin(), png.end(), type, type + 4) != png.end();
}

TEST(EncodePng, RoundTripsThroughBothReaders) {
    // PNG allows indices of 1, 2, 4 or 8 bits only, so 5 colours, which need three bits, are
    // expected at 4, and 17 colours at 8. Colour type 2 is RGB, 3 is indexed and 6 is RGBA. The
    // pairs at 256 and 257 colours stand on both sides of the change from a palette to full
    // channels.
    const struct {
        const char* name;
        int w, h;
        Bytes rgba;
        uint8_t bits, colourType;
        bool trns;
    } cases[] = {
        // Every pixel distinct, so over 256 colours: 8 bits a channel.
        {"rgba 19x15", 19, 15, TestImage(19, 15, false), 8, 6, false},
        {"rgb 19x15", 19, 15, TestImage(19, 15, true), 8, 2, false},
        {"rgba 67x41", 67, 41, TestImage(67, 41, false), 8, 6, false},
        {"rgb 67x41", 67, 41, TestImage(67, 41, true), 8, 2, false},
        {"rgba 3x200", 3, 200, TestImage(3, 200, false), 8, 6, false},
        {"257 colours", 31, 9, FewColours(31, 9, 257, true), 8, 2, false},
        {"257 colours with alpha", 31, 9, FewColours(31, 9, 257, false), 8, 6, false},
        // Up to 256 colours: indexed at the fewest bits that hold them.
        {"256 colours", 31, 9, FewColours(31, 9, 256, true), 8, 3, false},
        {"256 colours with alpha", 31, 9, FewColours(31, 9, 256, false), 8, 3, true},
        {"17 colours", 7, 5, FewColours(7, 5, 17, false), 8, 3, true},
        {"16 colours", 13, 3, FewColours(13, 3, 16, true), 4, 3, false},
        {"5 colours", 7, 5, FewColours(7, 5, 5, false), 4, 3, true},
        {"4 colours with alpha", 7, 5, FewColours(7, 5, 4, false), 2, 3, true},
        {"3 colours", 5, 3, FewColours(5, 3, 3, true), 2, 3, false},
        {"2 colours", 9, 3, FewColours(9, 3, 2, true), 1, 3, false},
        {"1 colour", 1, 1, FewColours(1, 1, 1, true), 1, 3, false},
        {"1 transparent colour", 3, 1, FewColours(3, 1, 1, false), 1, 3, true},
    };
    for (const auto& c : cases) {
        const Bytes png = Encode(c.rgba, c.w, c.h);
        // The signature takes 8 bytes and the IHDR chunk 25: length 4, type 4, body 13 and CRC 4.
        // The checks below index into these 33 bytes, so the test must stop here if they are not
        // all there.
        ASSERT_GT(png.size(), 33u) << c.name;
        EXPECT_EQ(Bytes(png.begin(), png.begin() + 8), (Bytes{137, 80, 78, 71, 13, 10, 26, 10})) << c.name;
        EXPECT_EQ(Bytes(png.begin() + 12, png.begin() + 16), (Bytes{'I', 'H', 'D', 'R'})) << c.name;
        // The IHDR body starts at 16, after the signature, the length at 8 and the type at 12.
        // Width is at 16, height at 20, bit depth at 24 and colour type at 25.
        EXPECT_EQ(Be32(png, 16), uint32_t(c.w)) << c.name;
        EXPECT_EQ(Be32(png, 20), uint32_t(c.h)) << c.name;
        EXPECT_EQ(png[24], c.bits) << c.name;
        EXPECT_EQ(png[25], c.colourType) << c.name;
        EXPECT_EQ(HasChunk(png, "PLTE"), c.colourType == 3) << c.name;
        // An opaque palette must come without tRNS, and RGBA pictures carry alpha in their
        // samples, so the chunk is expected only for a palette with transparent entries.
        EXPECT_EQ(HasChunk(png, "tRNS"), c.trns) << c.name;

        const Read ours = ReadBack(png);
        ASSERT_EQ(ours.result, ImageOk) << c.name;
        EXPECT_EQ(ours.width, c.w);
        EXPECT_EQ(ours.height, c.h);
        // The field stays 0 for indexed PNG files too. The tests expect 4 or 8 in it only for
        // bitmaps of indices.
        EXPECT_EQ(ours.indexBits, 0);
        EXPECT_EQ(ours.rgba, c.rgba) << c.name;

        // Reading with libpng as well keeps a mistake shared by the writer and its own reader from
        // cancelling out.
        int w = 0, h = 0;
        EXPECT_EQ(LibpngDecode(png, &w, &h), c.rgba) << c.name;
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}

// Channels of a picture decoded from 16-bit texels: 5-bit levels at full
// range, scattered at random, so that each byte holds one of 32 values.
Bytes FiveBitNoise(int w, int h, uint32_t seed) {
    Bytes rgba;
    for (int i = 0; i < w * h; ++i)
        for (int c = 0; c < 4; ++c) {
            // The generator relies on unsigned wrap-around, and the same seed gives the same
            // picture on each run. It also advances for alpha, whose value is then ignored.
            seed = seed * 1103515245u + 12345u;
            // The top five bits give a level from 0 to 31. Repeating its high bits below stretches
            // it to the full range: 31 becomes 248 | 7 = 255, 16 becomes 128 | 4 = 132, and 0
            // stays 0.
            const uint32_t v = seed >> 27;
            rgba.push_back(c == 3 ? 255 : uint8_t(v << 3 | v >> 2));
        }
    return rgba;
}

// Every channel a different slope: thousands of colours, each step a
// constant, which every filter but None turns into repeats.
Bytes Gradient(int w, int h) {
    // Sub leaves the residues 3, 1 and 7 at each pixel past the first of a row, and Up leaves 1, 5
    // and 2 below the first row. The casts wrap modulo 256, and so do the PNG filters, so the
    // steps stay constant across a wrap.
    Bytes rgba;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            rgba.insert(rgba.end(), {uint8_t(x * 3 + y), uint8_t(y * 5 + x), uint8_t(x * 7 + y * 2), 255});
    return rgba;
}

// A photograph's smooth shading and grain: slopes with a little noise on
// each channel, which Sub, Up, Average and Paeth leave as small residues.
Bytes Grain(int w, int h, uint32_t seed) {
    Bytes rgba;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                seed = seed * 1103515245u + 12345u;
                // The top three bits give 0 to 7, so the noise runs from -4 to 3. Near the top
                // left corner the sum can fall below zero and wraps: at (0, 0) with noise -4 the
                // byte is 252.
                const int noise = int(seed >> 29) - 4;
                rgba.push_back(c == 3 ? 255 : uint8_t((x * (c + 1) + y * (3 - c)) / 4 + noise));
            }
    return rgba;
}

TEST(EncodePng, EveryLevelAndFilterKeepsThePixels) {
    const struct {
        const char* name;
        int w, h;
        Bytes rgba;
    } pictures[] = {
        {"rgba", 19, 15, TestImage(19, 15, false)},
        {"rgb", 67, 41, TestImage(67, 41, true)},
        // Taller than the bands the choice samples, which then lie apart.
        {"rgb in bands", 37, 150, FiveBitNoise(37, 150, 3)},
        {"256 colours, 8 bits", 31, 9, FewColours(31, 9, 256, false)},
        {"16 colours, 4 bits", 13, 3, FewColours(13, 3, 16, true)},
        {"3 colours, 2 bits", 5, 3, FewColours(5, 3, 3, false)},
        {"2 colours, 1 bit", 9, 70, FewColours(9, 70, 2, true)},
    };
    // Filter -1 leaves the choice to the encoder, and the numbers from 0 up force one choice on
    // the picture. A filter must be undone by the reader whichever was taken, so every combination
    // has to give back the same pixels in both decoders.
    for (const auto& p : pictures)
        for (int level = kPngLevelFastest; level <= kPngLevelSmallest; ++level)
            for (int filter = -1; filter < kPngFilterChoices; ++filter) {
                const std::string what = std::string(p.name) + " level " + std::to_string(level) +
                                         " filter " + std::to_string(filter);
                const Bytes png = Encode(p.rgba, p.w, p.h, PngSettings{level, filter});
                ASSERT_FALSE(png.empty()) << what;
                int w = 0, h = 0;
                EXPECT_EQ(LibpngDecode(png, &w, &h), p.rgba) << what;
                EXPECT_EQ(w, p.w) << what;
                EXPECT_EQ(h, p.h) << what;
                EXPECT_EQ(ReadBack(png).rgba, p.rgba) << what;
            }
}

TEST(EncodePng, SmallestLevelIsSmallerThanFastest) {
    // Both files leave the filter to the encoder, so the comparison covers the level's effect on
    // that choice as well as on the compression. The gradient gains from filters and the noise
    // does not.
    for (const Bytes& rgba : {Gradient(256, 256), FiveBitNoise(256, 256, 9)}) {
        const Bytes fastest = Encode(rgba, 256, 256, PngSettings{kPngLevelFastest, -1});
        const Bytes smallest = Encode(rgba, 256, 256, PngSettings{kPngLevelSmallest, -1});
        ASSERT_FALSE(fastest.empty());
        EXPECT_LT(smallest.size(), fastest.size());
    }
}

TEST(EncodePng, RefusesSettingsOutOfRange) {
    const Bytes one = TestImage(2, 2, false);
    // Each case breaks one setting and keeps the other in range: the levels 0, 13 and -1 go with
    // filter -1, which is allowed, and the filters on either side of the range go with level 6.
    const PngSettings cases[] = {{0, -1}, {13, -1}, {-1, -1}, {6, -2}, {6, kPngFilterChoices}};
    for (const PngSettings& s : cases) {
        // The outputs start with a pointer that is not null and a size that is not 0, so the
        // checks below prove that a refusal clears both. Were they left alone, a caller could free
        // or read something that was never allocated.
        uint8_t sentinel = 0;
        uint8_t* png = &sentinel;
        size_t size = 99;
        EXPECT_FALSE(EncodePng(one.data(), 2, 2, &png, &size, s)) << s.level << " " << s.filter;
        EXPECT_EQ(png, nullptr);
        EXPECT_EQ(size, 0u);
    }
}

TEST(ChoosePngFilter, NoneForSixteenBitTexelsAFilterForGradients) {
    // All three pictures are opaque, and the same ones serve for each level, so a different answer
    // can come only from the level.
    const Bytes noise = FiveBitNoise(300, 200, 5), gradient = Gradient(300, 200), grain = Grain(300, 200, 1);
    for (int level : {kPngLevelFastest, kPngLevelDefault, kPngLevelSmallest}) {
        // The noise uses 32 values a byte, but the difference between two unrelated bytes can take
        // many more, so any filter spreads the values out and makes them dearer to code. In the
        // other two pictures neighbours are close, and differences are constant or small.
        EXPECT_EQ(ChoosePngFilter(PngPixels{noise.data(), 300, 200, 3, 4}, level), PngFilterNone) << level;
        EXPECT_NE(ChoosePngFilter(PngPixels{gradient.data(), 300, 200, 3, 4}, level), PngFilterNone) << level;
        EXPECT_NE(ChoosePngFilter(PngPixels{grain.data(), 300, 200, 3, 4}, level), PngFilterNone) << level;
    }
}

TEST(ChoosePngFilter, ChoiceIsTheSmallestFileOfEveryFilter) {
    // The sample stands for the whole picture: no filter forced on it
    // gives a file more than 1% smaller than the one chosen.
    const struct {
        const char* name;
        Bytes rgba;
    } pictures[] = {{"sixteen-bit texels", FiveBitNoise(200, 300, 11)}, {"grain", Grain(200, 300, 7)}};
    for (const auto& p : pictures)
        for (int level : {kPngLevelFastest, kPngLevelDefault, kPngLevelSmallest}) {
            // The encoder chooses here, and the inner loop then forces each filter in turn at the
            // same level. With a forced file of 100000 bytes, a chosen one of 100900 passes and
            // one of 101100 fails.
            const size_t chosen = Encode(p.rgba, 200, 300, PngSettings{level, -1}).size();
            // A refused encode has size 0, which would pass every comparison below.
            ASSERT_GT(chosen, 0u);
            for (int filter = 0; filter < kPngFilterChoices; ++filter)
                EXPECT_LE(double(chosen), 1.01 * double(Encode(p.rgba, 200, 300, PngSettings{level, filter}).size()))
                    << p.name << " level " << level << " filter " << filter;
        }
}

TEST(EncodePng, FlatImagesCompressWell) {
    // Rows that repeat, or that step by a constant, filter to almost nothing.
    const int w = 256, h = 256;
    // The 65536 pixels all differ in red and green, so the picture is far beyond a palette and
    // must shrink through filters alone.
    Bytes rgba(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 77, p[3] = uint8_t(x < 128 ? 0 : 255);
        }
    const Bytes png = Encode(rgba, w, h);
    ASSERT_FALSE(png.empty());
    // The pixels take 262144 bytes, so the file must stay below 2621.
    EXPECT_LT(png.size(), rgba.size() / 100);
    // The left half has alpha 0, and its red, green and blue must survive all the same: the writer
    // may not clear the colour of pixels that cannot be seen.
    EXPECT_EQ(ReadBack(png).rgba, rgba);
}

TEST(EncodePng, RefusesSizesBeyondTheLimits) {
    const Bytes one = TestImage(1, 1, false);
    // The first five cases break the limit on one side, which is 1 to 65535. The last two keep
    // both sides in range and break the limit on the area of 67108864 pixels: 65535 x 1025 is
    // 67173375 and 8193 x 8193 is 67125249.
    const struct { int w, h; } cases[] = {
        {0, 1}, {1, 0}, {-1, 1}, {65536, 1}, {1, 65536}, {65535, 1025}, {8193, 8193},
    };
    for (const auto& c : cases) {
        uint8_t sentinel = 0;
        uint8_t* png = &sentinel;
        size_t size = 99;
        // The size is refused before any pixel is read, so one pixel will do.
        EXPECT_FALSE(EncodePng(one.data(), c.w, c.h, &png, &size)) << c.w << "x" << c.h;
        EXPECT_EQ(png, nullptr);
        EXPECT_EQ(size, 0u);
    }
    // These sit right at the edge of the area limit: 65535 x 1024 is 67107840, and 8192 x 8192 is
    // 67108864, the limit itself, which is still allowed. One more row of 8192 goes over.
    EXPECT_TRUE(ImageSizeAllowed(65535, 1024));
    EXPECT_TRUE(ImageSizeAllowed(8192, 8192));
    EXPECT_FALSE(ImageSizeAllowed(8192, 8193));
}

// ---- Reading PNG from another writer ---------------------------------------------

// Samples of `bits` bits packed into rows, most significant first.
Bytes PackRow(const std::vector<uint32_t>& samples, int bits) {
    Bytes row;
    uint32_t acc = 0;
    int used = 0;
    for (uint32_t s : samples) {
        if (bits == 16) {
            row.push_back(uint8_t(s >> 8)), row.push_back(uint8_t(s));
            continue;
        }
        if (bits == 8) {
            row.push_back(uint8_t(s));
            continue;
        }
        // Samples must fit in the given bits, since they are joined without a mask. The sizes used
        // here are 1, 2 and 4, which divide 8, so used reaches 8 exactly and no sample straddles
        // two bytes. The samples 0xA, 0x1, 0xF at 4 bits give 0xA1 first and leave 0xF waiting.
        acc = acc << bits | s, used += bits;
        if (used == 8) row.push_back(uint8_t(acc)), acc = 0, used = 0;
    }
    // A row that ends inside a byte is moved to the high end and filled with zero bits, so the
    // waiting 0xF becomes 0xF0. Of 17 samples at 1 bit, the last one lands in the top bit of a
    // third byte.
    if (used > 0) row.push_back(uint8_t(acc << (8 - used)));
    return row;
}

struct ForeignCase {
    const char* name;
    uint32_t w, h;
    int depth, colourType, interlace;
};

TEST(ReadImage, PngFromLibpngAtManyDepthsAndInterlaced) {
    // The small sizes are there for the passes of Adam7 that hold no pixels. In the 1 by 1 picture
    // only the first pass has one and the other six are empty; two rows leave out the third pass,
    // which starts at row 4.
    const ForeignCase cases[] = {
        {"rgba8", 5, 3, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE},
        {"rgba8 adam7", 5, 3, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_ADAM7},
        {"rgb16 adam7", 9, 9, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7},
        {"grey1 adam7", 17, 2, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_ADAM7},
        {"grey1 adam7 1x1", 1, 1, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_ADAM7},
        {"grey-alpha16 adam7", 3, 11, 16, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_INTERLACE_ADAM7},
        {"palette4 adam7", 7, 5, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_ADAM7},
        {"palette2", 13, 3, 2, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE},
    };
    for (const ForeignCase& c : cases) {
        LibpngImage image{c.w, c.h, c.depth, c.colourType, c.interlace, {}, {}};
        const bool palette = c.colourType == PNG_COLOR_TYPE_PALETTE;
        const int channels = c.colourType == PNG_COLOR_TYPE_RGBA         ? 4
                             : c.colourType == PNG_COLOR_TYPE_RGB        ? 3
                             : c.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                         : 1;
        // The largest sample at this depth: 1, 3, 15, 255 or 65535. For a palette it is also the
        // last index, so the palette is filled completely and no index can point past it.
        const uint32_t top = (1u << c.depth) - 1;
        if (palette)
            for (uint32_t i = 0; i <= top; ++i)
                image.palette.push_back({uint8_t(i * 40 + 3), uint8_t(255 - i * 9), uint8_t(i * i)});
        Bytes expect;
        for (uint32_t y = 0; y < c.h; ++y) {
            std::vector<uint32_t> samples;
            for (uint32_t x = 0; x < c.w; ++x) {
                uint32_t s[4];
                // The product wraps and the remainder keeps the low bits, so each sample is in
                // range for its depth. At 4 bits, x = 1 and y = 1 give 1 + 7 = 8, which in the
                // palette is the colour (67, 183, 64).
                for (int k = 0; k < channels; ++k) s[k] = (x * 2654435761u + y * 40503u + uint32_t(k) * 977u) % (top + 1);
                samples.insert(samples.end(), s, s + channels);
                // stb keeps the high byte of 16-bit samples and scales
                // grey below 8 bits to the full range.
                const auto to8 = [&](uint32_t v) {
                    // At depth 1 top is 1, so a sample of 1 becomes 255. At depth 16 the value
                    // 0x1234 becomes 0x12, cut off and not rounded.
                    return uint8_t(c.depth == 16 ? v >> 8 : c.depth < 8 ? v * 255 / top : v);
                };
                // The file is written without tRNS, so palette entries must come back opaque. Grey
                // is repeated in red, green and blue, and alpha is 255 wherever the file has no
                // alpha channel.
                if (palette) {
                    const png_color& e = image.palette[s[0]];
                    expect.insert(expect.end(), {e.red, e.green, e.blue, 255});
                } else if (channels <= 2) {
                    const uint8_t g = to8(s[0]);
                    expect.insert(expect.end(), {g, g, g, channels == 2 ? to8(s[1]) : uint8_t(255)});
                } else {
                    expect.insert(expect.end(), {to8(s[0]), to8(s[1]), to8(s[2]),
                                                 channels == 4 ? to8(s[3]) : uint8_t(255)});
                }
            }
            image.rows.push_back(PackRow(samples, c.depth));
        }
        const Bytes png = LibpngEncode(image);
        ASSERT_FALSE(png.empty()) << c.name;
        const Read r = ReadBack(png);
        ASSERT_EQ(r.result, ImageOk) << c.name << ": " << ImageResultText(r.result);
        EXPECT_EQ(r.width, int(c.w));
        EXPECT_EQ(r.height, int(c.h));
        EXPECT_EQ(r.rgba, expect) << c.name;
    }
}

// ---- Reading the bitmaps kestrane-convert writes ------------------------------------

TEST(ReadImage, BitmapsOfTheRealConverter) {
    const struct { int pf, df, w, h; } cases[] = {
        {1, 9, 5, 3},   // linear 5-6-5, rows padded to 4 bytes
        {0, 1, 5, 3},   // twiddled 1-5-5-5, non-square
        {5, 1, 6, 2},   // 4-bit indices: two a byte, padded rows
        {6, 1, 5, 3},   // 8-bit indices
        {6, 1, 3, 7},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        // The size is part of the name because two cases share a pixel format and all of them
        // write into the same directory.
        const std::string name = "pf" + std::to_string(c.pf) + "-" + std::to_string(c.w) + "x" + std::to_string(c.h);
        TextureSource s;
        s.pixelFormat = c.pf, s.dataFormat = c.df, s.width = c.w, s.height = c.h;
        FillRandomImage(&s, uint32_t(c.w * 31 + c.pf));
        WriteBytes(dir.File(name + ".pvr"), EncodeTexture(s));
        // The program runs in the scratch directory, so the plain file names refer to the texture
        // written just above and the bitmap read just below.
        const ProcessResult run =
            RunProgram({KESTRANE_CONVERT_PATH, "--opaque", name + ".pvr", name + ".bmp"}, dir.path);
        ASSERT_EQ(run.exitCode, 0) << name << ": " << run.err;

        const Read r = ReadBack(ReadBytes(dir.File(name + ".bmp")));
        ASSERT_EQ(r.result, ImageOk) << name << ": " << ImageResultText(r.result);
        ASSERT_EQ(r.width, c.w);
        ASSERT_EQ(r.height, c.h);
        EXPECT_EQ(r.indexBits, c.pf == 5 ? 4 : c.pf == 6 ? 8 : 0) << name;
        Bytes expect;
        // The expected pixels follow the order of the texels with nothing in between, so the
        // reader must have put the top row first and dropped the padding.
        for (uint16_t t : s.texels) {
            if (c.pf == 5 || c.pf == 6) {
                // Bitmaps of indices are read as grey levels. Four bits are stretched by 17, so
                // index 10 becomes 170 and 15 becomes 255; eight bits are taken as they are.
                const uint8_t grey = uint8_t(c.pf == 5 ? t * 17 : t);
                expect.insert(expect.end(), {grey, grey, grey, 255});
            } else {
                const Bytes bgr = Expanded(t, c.pf);
                // Expanded gives blue first, as a bitmap stores it, while the reader returns red
                // first.
                expect.insert(expect.end(), {bgr[2], bgr[1], bgr[0], 255});
            }
        }
        EXPECT_EQ(r.rgba, expect) << name;
    }
}

// A bitmap file: headers, then `rows` of pixel bytes as given (already
// padded), bottom-up unless the height is negative.
Bytes Bitmap(int32_t width, int32_t height, uint16_t bits, const Bytes& rows, uint32_t compression = 0,
             uint32_t coloursUsed = 0, uint32_t offBits = 54, uint32_t infoSize = 40) {
    // The pixel bytes always follow the 54 header bytes, 14 for the file header and 40 for the
    // info header. The arguments offBits and infoSize change only what the headers claim, which
    // lets a test describe a file that contradicts itself.
    Bytes b(54 + rows.size(), 0);
    std::copy(rows.begin(), rows.end(), b.begin() + 54);
    // Bitmap fields have the low byte first: 54 at offset 10 is stored as 54, 0, 0, 0. A negative
    // height passes through the unsigned cast as two's complement, so -2 becomes 0xFFFFFFFE.
    const auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put(2, uint32_t(54 + rows.size()), 4);
    put(10, offBits, 4);
    put(14, infoSize, 4);
    put(18, uint32_t(width), 4);
    put(22, uint32_t(height), 4);
    put(26, 1, 2);
    put(28, bits, 2);
    put(30, compression, 4);
    put(46, coloursUsed, 4);
    return b;
}

TEST(ReadImage, BitmapRowOrderAndPadding) {
    // 3 by 2 at 24 bits: rows of 9 bytes padded to 12; bottom row first.
    const Bytes rows24 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE,
                          10, 11, 12, 13, 14, 15, 16, 17, 18, 0xEE, 0xEE, 0xEE};
    // A positive height means that the first row in the file is the bottom one, so the second row,
    // 10 to 18, comes out on top. Each pixel turns from blue, green, red into red, green, blue,
    // and the 0xEE padding must not appear anywhere.
    const Bytes topRowLast = {12, 11, 10, 255, 15, 14, 13, 255, 18, 17, 16, 255,
                              3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255};
    const Bytes topRowFirst = {3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255,
                               12, 11, 10, 255, 15, 14, 13, 255, 18, 17, 16, 255};
    EXPECT_EQ(ReadBack(Bitmap(3, 2, 24, rows24)).rgba, topRowLast);
    EXPECT_EQ(ReadBack(Bitmap(3, -2, 24, rows24)).rgba, topRowFirst);
    // 3 by 1 at 4 bits: nibbles 0xA, 0x1, 0xF, the left one high.
    const Read four = ReadBack(Bitmap(3, 1, 4, {0xA1, 0xF7, 0xEE, 0xEE}));
    // Each nibble is multiplied by 17: 10 gives 170, 1 gives 17 and 15 gives 255. The low nibble 7
    // of the second byte is beyond the width of 3 and must be ignored like the padding.
    EXPECT_EQ(four.rgba, (Bytes{170, 170, 170, 255, 17, 17, 17, 255, 255, 255, 255, 255}));
    EXPECT_EQ(four.indexBits, 4);
}

// ---- Refusals ----------------------------------------------------------------------

Bytes Chunk(const char* type, const Bytes& body) { return PngChunk(type, body); }
Bytes Ihdr(uint32_t w, uint32_t h, uint8_t depth = 8, uint8_t colourType = 6, uint8_t interlace = 0) {
    return PngIhdr(w, h, depth, colourType, interlace);
}
Bytes Zlib(const Bytes& raw) { return PngZlib(raw); }
Bytes Png(std::initializer_list<Bytes> chunks) { return PngFile(chunks); }

// The first n bytes of b, where n may not be larger than its size.
Bytes Cut(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + long(n)); }

TEST(ReadImage, RefusesDamagedAndOversizedFiles) {
    // 2 by 1 RGBA: filter byte 0 and 8 sample bytes.
    const Bytes z = Zlib({0, 1, 2, 3, 4, 5, 6, 7, 8});
    const Bytes idat = Chunk("IDAT", z);
    const Bytes iend = Chunk("IEND", {});
    const Bytes good = Png({Ihdr(2, 1), idat, iend});
    // The intact file must be accepted first; otherwise the refusals below would say nothing about
    // the damage made in each case.
    ASSERT_EQ(ReadBack(good).result, ImageOk);
    Bytes brokenZlib = idat;
    brokenZlib[8] ^= 0xFF;  // the zlib header
    Bytes longLength = good;
    // Offset 33 is the first byte after the signature and IHDR, the high byte of the IDAT length.
    longLength[33] = 0x80;  // IDAT length 0x80000000 and more
    // A CRC one bit off, in each kind of chunk: the reader must not trust
    // bytes that changed on their way.
    const auto badCrc = [](Bytes chunk) {
        // The CRC closes a chunk, so its last byte belongs to the CRC and the body stays as it
        // was. The chunk is passed by value, which leaves the original usable in other cases.
        chunk.back() ^= 1;
        return chunk;
    };
    const Bytes text = Chunk("tEXt", {'a', 0, 'b'});
    const Bytes plte = Chunk("PLTE", {1, 2, 3, 4, 5, 6});
    const Bytes indices = Chunk("IDAT", Zlib({0, 0x10}));  // 2 by 1 at 4 bits: entries 0, 1

    // The expected result also fixes which check speaks first. Sizes are judged from the headers:
    // 10000 by 10000 is too large although the data behind it is missing or tiny. A 2 by 2 RGBA
    // picture needs 18 unpacked bytes and gets 9, which is damage and not an early end, because
    // its chunks are complete. Padding counts as part of a bitmap: 9 pixels at 4 bits fill 5
    // bytes, yet 7 of the padded 8 end too early.
    const struct { const char* name; Bytes file; ImageResult result; } cases[] = {
        {"empty", {}, ImageUnknownFormat},
        {"gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, ImageUnknownFormat},
        {"signature only", Png({}), ImageEndsEarly},
        {"cut inside IHDR", Cut(good, 20), ImageEndsEarly},
        {"cut inside IDAT", Cut(good, 33 + 8 + 4), ImageEndsEarly},
        {"cut inside IEND", Cut(good, good.size() - 2), ImageEndsEarly},
        {"no IEND", Png({Ihdr(2, 1), idat}), ImageEndsEarly},
        {"65536 wide", Png({Ihdr(65536, 1), idat, iend}), ImageTooLarge},
        {"65536 high", Png({Ihdr(1, 65536), idat, iend}), ImageTooLarge},
        {"4 Gi wide", Png({Ihdr(0xFFFFFFFFu, 0xFFFFFFFFu), idat, iend}), ImageTooLarge},
        {"over 64 Mi pixels", Png({Ihdr(10000, 10000), idat, iend}), ImageTooLarge},
        {"no width", Png({Ihdr(0, 5), idat, iend}), ImageEmpty},
        {"IHDR of 12 bytes", Png({Chunk("IHDR", Bytes(12, 1)), idat, iend}), ImageDamaged},
        {"IDAT first", Png({idat, Ihdr(2, 1), iend}), ImageDamaged},
        {"two IHDR", Png({Ihdr(2, 1), Ihdr(2, 1), idat, iend}), ImageDamaged},
        {"depth 32", Png({Ihdr(2, 1, 32), idat, iend}), ImageDamaged},
        {"colour type 5", Png({Ihdr(2, 1, 8, 5), idat, iend}), ImageDamaged},
        {"no IDAT", Png({Ihdr(2, 1), iend}), ImageDamaged},
        {"broken zlib", Png({Ihdr(2, 1), brokenZlib, iend}), ImageDamaged},
        {"IDAT short of the image", Png({Ihdr(2, 2), idat, iend}), ImageDamaged},
        {"chunk length 2^31", longLength, ImageDamaged},
        {"IHDR CRC", Png({badCrc(Ihdr(2, 1)), idat, iend}), ImageDamaged},
        {"IDAT CRC", Png({Ihdr(2, 1), badCrc(idat), iend}), ImageDamaged},
        {"ancillary CRC", Png({Ihdr(2, 1), badCrc(text), idat, iend}), ImageDamaged},
        {"IEND CRC", Png({Ihdr(2, 1), idat, badCrc(iend)}), ImageDamaged},
        {"CgBI", Png({Ihdr(2, 1), Chunk("CgBI", {0x50, 0, 0x20, 6}), idat, iend}), ImageUnknownChunk},
        {"unknown critical chunk", Png({Ihdr(2, 1), idat, Chunk("QXYZ", {}), iend}), ImageUnknownChunk},
        {"chunk type not letters", Png({Ihdr(2, 1), Chunk("a1b2", {}), idat, iend}), ImageDamaged},
        {"IDAT split by a chunk",
         Png({Ihdr(2, 1), Chunk("IDAT", Cut(z, 5)), text, Chunk("IDAT", Bytes(z.begin() + 5, z.end())), iend}),
         ImageDamaged},
        {"palette picture without PLTE", Png({Ihdr(2, 1, 4, 3), indices, iend}), ImageDamaged},
        {"PLTE after IDAT", Png({Ihdr(2, 1, 4, 3), indices, plte, iend}), ImageDamaged},
        {"PLTE in a grey picture", Png({Ihdr(2, 1, 8, 0), plte, Chunk("IDAT", Zlib({0, 1, 2})), iend}),
         ImageDamaged},
        {"tRNS in an RGBA picture", Png({Ihdr(2, 1), Chunk("tRNS", {0, 1, 0, 2, 0, 3}), idat, iend}),
         ImageDamaged},
        {"tRNS longer than PLTE", Png({Ihdr(2, 1, 4, 3), plte, Chunk("tRNS", {1, 2, 3}), indices, iend}),
         ImageDamaged},
        {"data after the stream's end in its chunk", Png({Ihdr(2, 1), Chunk("IDAT", [&] {
                                                               // The three bytes are added before the chunk is
                                                               // built, so they lie inside the same IDAT that holds
                                                               // the end of the stream. In an IDAT of their own
                                                               // they are allowed, as the test of chunk layouts
                                                               // shows.
                                                               Bytes more = z;
                                                               more.insert(more.end(), {1, 2, 3});
                                                               return more;
                                                           }()),
                                                           iend}),
         ImageDamaged},
        // 1 by 1 pixel, but 4 MiB of data: refused before it is unpacked.
        {"unpacks to more than the image", Png({Ihdr(1, 1), Chunk("IDAT", Zlib(Bytes(4 << 20, 0))), iend}),
         ImageDamaged},
        {"bitmap headers cut", Cut(Bitmap(1, 1, 24, {1, 2, 3, 0}), 40), ImageEndsEarly},
        {"bitmap rows cut", Cut(Bitmap(3, 2, 24, Bytes(24, 9)), 54 + 23), ImageEndsEarly},
        {"bitmap 4-bit rows cut", Cut(Bitmap(9, 1, 4, Bytes(8, 9)), 54 + 7), ImageEndsEarly},
        {"bitmap RLE", Bitmap(1, 1, 8, {1, 0, 0, 0}, 1), ImageUnsupported},
        {"bitmap 16-bit", Bitmap(1, 1, 16, {1, 0, 0, 0}), ImageUnsupported},
        {"bitmap 32-bit", Bitmap(1, 1, 32, {1, 0, 0, 0}), ImageUnsupported},
        {"bitmap 8-bit with table", Bitmap(1, 1, 8, Bytes(1028, 0), 0, 256, 54 + 1024), ImageUnsupported},
        {"bitmap 8-bit counting colours", Bitmap(1, 1, 8, {1, 0, 0, 0}, 0, 2), ImageUnsupported},
        {"bitmap core header", Bitmap(1, 1, 24, {1, 2, 3, 0}, 0, 0, 26, 12), ImageDamaged},
        {"bitmap rows inside the header", Bitmap(1, 1, 24, {1, 2, 3, 0}, 0, 0, 50), ImageDamaged},
        {"bitmap rows past the end", Bitmap(1, 1, 24, {1, 2, 3, 0}, 0, 0, 0xFFFFFFF0u), ImageEndsEarly},
        {"bitmap info size 2^32-1", Bitmap(1, 1, 24, {1, 2, 3, 0}, 0, 0, 54, 0xFFFFFFFFu), ImageDamaged},
        {"bitmap negative width", Bitmap(-3, 1, 24, Bytes(12, 0)), ImageDamaged},
        {"bitmap no rows", Bitmap(3, 0, 24, {}), ImageEmpty},
        {"bitmap 65536 wide", Bitmap(65536, 1, 24, {}), ImageTooLarge},
        {"bitmap -2^31 high", Bitmap(1, INT32_MIN, 24, {}), ImageTooLarge},
        {"bitmap over 64 Mi pixels", Bitmap(10000, -10000, 8, {}), ImageTooLarge},
    };
    for (const auto& c : cases) {
        const Read r = ReadBack(c.file);
        EXPECT_EQ(r.result, c.result) << c.name << ": " << ImageResultText(r.result);
        // A refusal must leave nothing half done: no pixels, even if the damage comes after the
        // image data as in a bad IEND, and no width that a caller might use.
        EXPECT_TRUE(r.rgba.empty()) << c.name;
        EXPECT_EQ(r.width, 0) << c.name;
    }
}

// What both readers must agree on beyond the writers' usual output: empty
// and split IDAT chunks, ancillary chunks skipped, palette indices past
// the end of PLTE (opaque black), a palette shorter than the depth allows.
TEST(ReadImage, ChunkLayoutsTheFormatAllows) {
    const Bytes rows = {0, 1, 2, 3, 4, 5, 6, 7, 8};  // 2 by 1 RGBA
    const Bytes z = Zlib(rows);
    const Bytes iend = Chunk("IEND", {});
    // The unpacked row without its leading filter byte, which is 0 and so leaves the samples as
    // they are.
    const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    // In the last case the byte 0x1B is 00 01 10 11 in binary, the indices 0 to 3. The single tRNS
    // byte gives entry 0 its alpha of 128, entry 1 has none and stays opaque, and the indices 2
    // and 3 have no entry at all.
    const struct { const char* name; Bytes file; Bytes rgba; } cases[] = {
        {"empty IDAT first", Png({Ihdr(2, 1), Chunk("IDAT", {}), Chunk("IDAT", z), iend}), pixels},
        {"empty IDAT between", Png({Ihdr(2, 1), Chunk("IDAT", Cut(z, 3)), Chunk("IDAT", {}),
                                    Chunk("IDAT", Bytes(z.begin() + 3, z.end())), iend}),
         pixels},
        {"an IDAT a byte", [&] {
             // The number of chunks depends on the length of the stream, so the file is put
             // together by hand: signature and IHDR, one IDAT for each byte, then IEND.
             Bytes f = Png({Ihdr(2, 1)});
             for (uint8_t b : z) {
                 const Bytes c = Chunk("IDAT", {b});
                 f.insert(f.end(), c.begin(), c.end());
             }
             f.insert(f.end(), iend.begin(), iend.end());
             return f;
         }(),
         pixels},
        {"IDAT past the stream's end, left unread", Png({Ihdr(2, 1), Chunk("IDAT", z), Chunk("IDAT", {1, 2, 3}), iend}),
         pixels},
        {"ancillary chunks skipped", Png({Ihdr(2, 1), Chunk("tEXt", {'k', 0, 'v'}), Chunk("gAMA", {0, 0, 0, 1}),
                                          Chunk("zzZz", Bytes(100, 7)), Chunk("IDAT", z),
                                          Chunk("tIME", Bytes(7, 1)), iend}),
         pixels},
        // 4 by 1 at 2 bits: entries 0, 1, 2, 3 of a palette of 2, the first
        // half see-through.
        {"indices past PLTE", Png({Ihdr(4, 1, 2, 3), Chunk("PLTE", {10, 20, 30, 40, 50, 60}),
                                   Chunk("tRNS", {128}), Chunk("IDAT", Zlib({0, 0x1B})), iend}),
         {10, 20, 30, 128, 40, 50, 60, 255, 0, 0, 0, 255, 0, 0, 0, 255}},
    };
    for (const auto& c : cases) {
        const Read r = ReadBack(c.file);
        ASSERT_EQ(r.result, ImageOk) << c.name << ": " << ImageResultText(r.result);
        EXPECT_EQ(r.rgba, c.rgba) << c.name;
    }
}

TEST(ReadImage, EveryPrefixOfAWrittenPngIsRefused) {
    // One picture is RGBA and the other has 9 colours with alpha, so the cuts also fall inside
    // PLTE and tRNS. The lengths run from 0 to one byte short of the file, and even the last byte
    // of the CRC of IEND may not be missing.
    for (const Bytes& png : {Encode(TestImage(19, 15, false), 19, 15), Encode(FewColours(7, 5, 9, false), 7, 5)})
        for (size_t n = 0; n < png.size(); ++n) {
            const Read r = ReadBack(Cut(png, n));
            EXPECT_NE(r.result, ImageOk) << n;
            EXPECT_TRUE(r.rgba.empty()) << n;
        }
}

}  // namespace
