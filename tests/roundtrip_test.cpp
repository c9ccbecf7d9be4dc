// Random images of every layout with a decoder, encoded by the project's
// encoder and converted by the real kestrane-convert: every pixel of the
// bitmap must be the one that was encoded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct RoundTrip {
    int dataFormat, pixelFormat, width, height;
    bool gbix;
};

// Also serves as the gtest case name, so it may hold only letters, digits and underscores and must
// differ for each case: {1, 0, 8, 4, false} gives DF1_PF0_8x4.
std::string Describe(const RoundTrip& c) {
    return "DF" + std::to_string(c.dataFormat) + "_PF" + std::to_string(c.pixelFormat) + "_" +
           std::to_string(c.width) + "x" + std::to_string(c.height) + (c.gbix ? "_gbix" : "");
}
std::string Name(const testing::TestParamInfo<RoundTrip>& info) { return Describe(info.param); }
void PrintTo(const RoundTrip& c, std::ostream* out) { *out << Describe(c); }

std::vector<RoundTrip> Cases() {
    struct Size { int w, h; };
    // 0x4 is an image without pixels. It passes the even-side test below, so it runs for 4-bit
    // pixels too, while 5x3 and 1x1 drop out there.
    const std::vector<Size> twiddled = {{8, 4}, {4, 8}, {16, 16}, {6, 10}, {5, 3}, {1, 1}, {0, 4}};
    const std::vector<Size> vq = {{8, 4}, {4, 8}, {16, 16}, {6, 10}, {2, 2}};
    const std::vector<Size> smallVq = {{8, 4}, {4, 8}, {16, 16}, {6, 12}, {2, 4}};
    const std::vector<Size> linear = {{8, 4}, {4, 8}, {16, 16}, {6, 10}, {5, 3}, {7, 2}, {1, 1}, {3, 5}};
    std::vector<RoundTrip> out;
    auto add = [&](int df, const std::vector<int>& pfs, const std::vector<Size>& sizes) {
        for (int pf : pfs)
            for (size_t i = 0; i < sizes.size(); ++i) {
                const Size s = sizes[i];
                if (pf == 5 && (s.w % 2 || s.h % 2)) continue;  // 4-bit squares need even sides
                // The GBIX flag alternates over size index and pixel format together, so a size
                // meets both forms within one data format: 8x4, at index 0, has it for PF1 but not
                // for PF0.
                out.push_back({df, pf, s.w, s.h, (i + size_t(pf)) % 2 == 1});
            }
    };
    for (int df : {1, 2, 5, 6, 7, 8}) add(df, {0, 1, 2, 5, 6}, twiddled);
    for (int df : {3, 4}) add(df, {0, 1, 2}, vq);
    for (int df : {16, 17}) add(df, {0, 1, 2}, smallVq);
    add(9, {0, 1, 2}, linear);
    return out;
}

class RoundTripTest : public testing::TestWithParam<RoundTrip> {};

TEST_P(RoundTripTest, EveryPixelIsTheEncodedOne) {
    const RoundTrip& c = GetParam();
    TextureSource s;
    s.pixelFormat = c.pixelFormat, s.dataFormat = c.dataFormat;
    s.width = c.width, s.height = c.height;
    // A body of 5 bytes puts the texture header at byte 13 (8 + 5), an odd offset.
    s.gbix = c.gbix, s.gbixLength = 5;
    // The seed depends on the case alone, so a failure repeats with the same image: DF1_PF5_6x10
    // uses 1000 + 500 + 60 + 10 = 1570.
    FillRandomImage(&s, uint32_t(c.dataFormat * 1000 + c.pixelFormat * 100 + c.width * 10 + c.height));
    ScratchDir dir;
    WriteBytes(dir.File("in.pvr"), EncodeTexture(s));
    for (bool keyed : {true, false}) {
        std::vector<std::string> args = {KESTRANE_CONVERT_PATH, dir.File("in.pvr"), dir.File("out.bmp")};
        if (!keyed) args.insert(args.begin() + 1, "--opaque");
        const ProcessResult r = RunProgram(args, dir.path);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Bytes out = ReadBytes(dir.File("out.bmp"));
        const Bytes expected = ExpectedPixels(s, keyed);
        // An ASSERT, because the header reads and begin() + 54 below need those bytes to exist; 54
        // is the 14-byte file header plus the 40-byte info header.
        ASSERT_EQ(out.size(), 54 + expected.size());
        EXPECT_EQ(U32At(out, 18), uint32_t(c.width));
        EXPECT_EQ(U32At(out, 22), uint32_t(c.height));
        EXPECT_EQ(U32At(out, 34), expected.size());
        EXPECT_EQ(Bytes(out.begin() + 54, out.end()), expected) << (keyed ? "keyed" : "opaque");
    }
}

// The round trip holds only if the encoder itself follows the format: texel
// positions of the top-left 4 by 4 pixels, and the mip chain in front.
TEST(Encoder, PutsTexelsAtTheirTwiddledPositionsBehindTheChain) {
    // Indexed [y][x]: bits of y go to the even places and bits of x to the odd ones, so x = 3, y =
    // 1 gives 2 + 8 + 1 = 11.
    const uint32_t positions[4][4] = {{0, 2, 8, 10}, {1, 3, 9, 11}, {4, 6, 12, 14}, {5, 7, 13, 15}};
    TextureSource s;
    s.pixelFormat = 6, s.dataFormat = 8, s.width = 4, s.height = 4;
    for (int i = 0; i < 16; ++i) s.texels.push_back(uint16_t(0x40 + i));
    const Bytes file = EncodeTexture(s);
    ASSERT_EQ(file.size(), 16u + 6u + 16u);  // header, MipChainLength(4) bytes, image
    // Pixel x = 2, y = 1 is texel 6, so 0x46 must stand at 22 + 9.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(file[22 + positions[y][x]], 0x40 + y * 4 + x);
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, RoundTripTest, testing::ValuesIn(Cases()), Name);

}  // namespace
