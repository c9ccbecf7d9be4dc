// The encoder's YUV 4:2:2 and DataFormat 13 files through kestrane-convert:
// the round trip of both new kinds. What the program shows is judged from the format's rules: the picture itself for 16-bit
// rectangles, and for YUV the decoding formula applied to the texels read
// back from the file's bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "convert/png.h"
#include "encode/encode.h"
#include "tests/model/pictures.h"
#include "tests/model/read_back.h"
#include "tests/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// kestrane-convert's PNG of the texture: the texels' own colours.
Bytes ConvertedRgba(const Bytes& texture, int w, int h) {
    const ScratchDir dir;
    WriteBytes(dir.File("t.pvr"), texture);
    const ProcessResult r = RunProgram({KESTRANE_CONVERT_PATH, "t.pvr", "t.png"}, dir.path);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const Bytes png = ReadBytes(dir.File("t.png"));
    RgbaImage image;
    if (ReadImage(png.data(), png.size(), &image) != ImageOk) return {};
    EXPECT_EQ(image.width, w);
    EXPECT_EQ(image.height, h);
    Bytes out(image.rgba, image.rgba + 4 * size_t(image.width) * size_t(image.height));
    FreeRgbaImage(&image);
    return out;
}

uint8_t Channel(double v) { return uint8_t(std::min(255.0, std::max(0.0, std::floor(v + 0.5)))); }

// R = Y + 1.375 (V - 128), G = Y - 0.34375 (U - 128) - 0.6875 (V - 128),
// B = Y + 1.71875 (U - 128); alpha 255.
Bytes DecodedYuv(const TextureReadBack& t) {
    Bytes out;
    for (size_t i = 0; i < t.raw.size(); i += 2) {
        const double u = double(t.raw[i] & 0xFF) - 128, v = double(t.raw[i + 1] & 0xFF) - 128;
        for (size_t k = 0; k < 2; ++k) {
            const double y = double(t.raw[i + k] >> 8);
            out.insert(out.end(), {Channel(y + 1.375 * v), Channel(y - 0.34375 * u - 0.6875 * v),
                                   Channel(y + 1.71875 * u), 255});
        }
    }
    return out;
}

TEST(EncodeNewDecoders, RectanglesShowTheirPicture) {
    for (const auto& side : {std::pair<int, int>{16, 4}, {4, 32}, {1024, 2}}) {
        const int w = side.first, h = side.second;
        const Bytes picture = RandomWordsPicture(w, h, PixelArgb4444, uint32_t(w + h));
        EncodeOptions o;
        o.pixelFormat = PixelArgb4444;
        const EncodedTexture e = EncodeTexture(o, {picture.data(), w, h});
        ASSERT_TRUE(e.ok) << e.reason;
        EXPECT_TRUE(ConvertedRgba(e.texture, w, h) == picture) << w << " x " << h;
    }
}

TEST(EncodeNewDecoders, YuvShowsTheDecodingOfItsTexels) {
    std::mt19937 random(3);
    for (const auto& kind : {std::pair<EncodeLayout, int>{EncodeTwiddled, 16}, {EncodeLinear, 6}}) {
        const int w = kind.second, h = 8;
        Bytes picture(4 * size_t(w) * size_t(h));
        for (size_t i = 0; i < picture.size(); ++i) picture[i] = i % 4 == 3 ? 255 : uint8_t(random());
        EncodeOptions o;
        o.layout = kind.first, o.pixelFormat = PixelYuv422;
        const EncodedTexture e = EncodeTexture(o, {picture.data(), w, h});
        ASSERT_TRUE(e.ok) << e.reason;
        const TextureReadBack t = ReadBackTexture(e.texture, nullptr);
        ASSERT_TRUE(t.ok) << t.error;
        EXPECT_TRUE(ConvertedRgba(e.texture, w, h) == DecodedYuv(t)) << w << " x " << h;
    }
}

}  // namespace
