// Thumbnails of textures read a band of rows at a time, and the rows the
// decoder gives a band, against images worked out by the tests' model of
// the format (tests/model) and reduced whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "convert/thumbnail.h"
#include "convert/thumbnail_texture.h"
#include "decode/rgba_image.h"
#include "tests/model/format_model.h"
#include "tests/model/texture_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Shape {
    int pixelFormat, dataFormat, width, height;
};

std::string Name(const Shape& s) {
    return "pf " + std::to_string(s.pixelFormat) + " df " + std::to_string(s.dataFormat) + " " +
           std::to_string(s.width) + "x" + std::to_string(s.height);
}

TextureSource RandomSource(const Shape& shape, uint32_t seed) {
    TextureSource s;
    s.pixelFormat = shape.pixelFormat, s.dataFormat = shape.dataFormat;
    s.width = shape.width, s.height = shape.height;
    FillRandomImage(&s, seed);
    return s;
}

// Row-major RGBA at full range, as the format's rules give it: texels
// through their PixelFormat, indices without a palette as grey levels.
Bytes ModelRgba(const TextureSource& s) {
    Bytes out;
    const bool vq = IsVqFormat(s.dataFormat) || IsSmallVqFormat(s.dataFormat);
    const bool index = !vq && (s.pixelFormat == PixelIndex4 || s.pixelFormat == PixelIndex8);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const uint16_t t = SourceTexel(s, x, y);
            uint8_t rgba[4] = {0, 0, 0, 255};
            if (index) {
                const uint8_t grey = uint8_t(s.pixelFormat == PixelIndex4 ? t * 17 : t);
                rgba[0] = rgba[1] = rgba[2] = grey;
            } else if (s.pixelFormat >= PixelArgb1555 && s.pixelFormat <= PixelArgb4444) {
                model::ExpandWord(t, s.pixelFormat, rgba);
            } else if (s.pixelFormat == PixelYuv422) {
                // Its own Y, and the U and V of its pair's first and second texels.
                const int first = x & ~1;
                model::YuvPixel(t >> 8, SourceTexel(s, first, y) & 0xFFu, SourceTexel(s, first + 1, y) & 0xFFu, rgba);
            }
            out.insert(out.end(), rgba, rgba + 4);
        }
    return out;
}

ThumbnailImage ModelThumbnail(const TextureSource& s, int size) {
    const Bytes rgba = ModelRgba(s);
    ThumbnailImage out;
    EXPECT_TRUE(MakeThumbnail(rgba.data(), s.width, s.height, size, &out));
    return out;
}

ConvertResult TextureThumbnail(const Bytes& file, int size, ThumbnailImage* out) {
    TextureReader reader;
    reader.memory = file.data();
    reader.length = file.size();
    TextureHead head;
    const ConvertResult read = ReadTextureHead(&reader, &head);
    if (read != ConvertOk) return read;
    uint64_t missing = 0;
    return MakeTextureThumbnail(&reader, head, size, nullptr, false, out, &missing);
}

void ExpectSame(const ThumbnailImage& got, const ThumbnailImage& want) {
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    EXPECT_TRUE(got.pixels == want.pixels);
}

// Any range of rows, cut by a row of blocks or by the image's end, is
// those rows of the model's image; a range that lies outside writes nothing.
TEST(DecodeRgbaRows, EveryRangeIsTheModelsRows) {
    const Shape shapes[] = {
        {PixelRgb565, DataTwiddled, 9, 7},    {PixelArgb4444, DataTwiddledMips16, 16, 16},
        {PixelIndex4, DataTwiddled, 6, 10},   {PixelIndex8, DataTwiddledMips8, 8, 8},
        {PixelArgb1555, DataVq, 10, 14},      {PixelRgb565, DataVqMips, 16, 16},
        {PixelArgb4444, DataSmallVq, 6, 12},  {PixelRgb565, DataSmallVqMips, 32, 32},
        {PixelArgb1555, DataLinear, 5, 9},
        // YUV pairs in three layouts, and rectangles wide and tall.
        {PixelYuv422, DataTwiddled, 8, 8},    {PixelYuv422, DataLinear, 6, 5},
        {PixelYuv422, DataVq, 8, 8},          {PixelRgb565, DataTwiddledRectangle, 16, 4},
        {PixelArgb4444, DataTwiddledRectangle, 4, 16}, {PixelYuv422, DataTwiddledRectangle, 8, 2},
    };
    const struct { int first, count; } ranges[] = {{0, 1000}, {1, 1}, {1, 4}, {3, 2}, {2, 3}, {5, 100}, {-2, 3}};
    uint32_t seed = 1;
    for (const Shape& shape : shapes) {
        const TextureSource s = RandomSource(shape, seed++);
        const Bytes file = EncodeTexture(s), model = ModelRgba(s);
        const TextureHeader* header = reinterpret_cast<const TextureHeader*>(file.data());
        const TexturePlan plan = PlanTexture(header, file.size());
        ASSERT_EQ(plan.check, TextureFits) << Name(shape);
        for (const auto& r : ranges) {
            SCOPED_TRACE(Name(shape) + " rows " + std::to_string(r.first) + " + " + std::to_string(r.count));
            const int begin = std::max(0, r.first), end = std::min(shape.height, begin + r.count);
            const size_t row = 4 * size_t(shape.width);
            Bytes got(row * size_t(shape.height) + 4, 0xA5);  // a sentinel past the rows
            DecodeRgbaRows(plan, header, nullptr, r.first, r.count, reinterpret_cast<Rgba*>(got.data()));
            const size_t written = row * size_t(std::max(0, end - begin));
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + long(written), model.begin() + long(row * size_t(begin))));
            EXPECT_TRUE(std::all_of(got.begin() + long(written), got.end(), [](uint8_t b) { return b == 0xA5; }));
        }
    }
}

// Pictures of many bands (about 1 MiB of RGBA each, an even number of rows)
// with odd sides and a last band cut short give the reduction of the whole
// image; a SIZE past the sides keeps the image as it is.
TEST(MakeTextureThumbnail, BandsGiveTheWholeImagesReduction) {
    const struct { Shape shape; int size; } cases[] = {
        {{PixelRgb565, DataVq, 2048, 300}, 256},       {{PixelArgb1555, DataSmallVq, 1022, 1028}, 255},
        {{PixelArgb4444, DataTwiddled, 1000, 999}, 300}, {{PixelIndex8, DataTwiddled, 1024, 1000}, 97},
        {{PixelIndex4, DataTwiddled, 1024, 514}, 1000}, {{PixelRgb565, DataLinear, 3001, 701}, 256},
        {{PixelArgb4444, DataVq, 2048, 262}, 2048},    {{PixelRgb565, DataSmallVqMips, 2048, 2048}, 3000},
        {{PixelYuv422, DataLinear, 1030, 600}, 256},   {{PixelRgb565, DataTwiddledRectangle, 1024, 256}, 100},
        {{PixelYuv422, DataTwiddledRectangle, 512, 1024}, 128},
    };
    uint32_t seed = 50;
    for (const auto& c : cases) {
        SCOPED_TRACE(Name(c.shape) + " to " + std::to_string(c.size));
        const TextureSource s = RandomSource(c.shape, seed++);
        ThumbnailImage got;
        ASSERT_EQ(TextureThumbnail(EncodeTexture(s), c.size, &got), ConvertOk);
        ExpectSame(got, ModelThumbnail(s, c.size));
    }
}

// A texture `side` wide whose stored level `level` wide holds `picture`:
// the chain of a texture n wide is the start of every longer one, so the
// level's image lies where that of a texture `level` wide does.
Bytes WithLevel(const TextureSource& picture, int side) {
    TextureSource full = picture;
    full.width = full.height = side;
    FillRandomImage(&full, uint32_t(side));
    full.codebook = picture.codebook;
    Bytes file = EncodeTexture(full);
    const Bytes small = EncodeTexture(picture);
    const size_t at = size_t(model::LayoutOf(picture.dataFormat, uint32_t(picture.width)).data);
    std::copy(small.begin() + long(at), small.end(), file.begin() + long(at));
    return file;
}

// The smallest stored level at least SIZE on a side is reduced, and
// nothing of the full image: its texels differ.
TEST(MakeTextureThumbnail, MipsComeFromTheSmallestLevelLargeEnough) {
    const struct { Shape level; int side, size; } cases[] = {
        {{PixelRgb565, DataVqMips, 256, 256}, 2048, 256},      {{PixelArgb4444, DataVqMips, 64, 64}, 1024, 33},
        {{PixelArgb1555, DataSmallVqMips, 16, 16}, 512, 10},   {{PixelRgb565, DataSmallVqMips, 256, 256}, 2048, 200},
        {{PixelArgb4444, DataTwiddledMips16, 8, 8}, 64, 5},    {{PixelIndex8, DataTwiddledMips8, 32, 32}, 1024, 32},
        {{PixelIndex4, DataTwiddledMips4, 16, 16}, 256, 9},
    };
    uint32_t seed = 90;
    for (const auto& c : cases) {
        SCOPED_TRACE(Name(c.level) + " in " + std::to_string(c.side) + " to " + std::to_string(c.size));
        const TextureSource level = RandomSource(c.level, seed++);
        ThumbnailImage got;
        ASSERT_EQ(TextureThumbnail(WithLevel(level, c.side), c.size, &got), ConvertOk);
        ExpectSame(got, ModelThumbnail(level, c.size));
    }
}

}  // namespace
