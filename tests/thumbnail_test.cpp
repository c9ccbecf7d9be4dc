// Thumbnail sizes and the area-averaging reduction, against a direct
// two-dimensional area integral worked out here in doubles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "convert/thumbnail.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Members stand in the byte order of the pixel buffers, and colours are not multiplied by alpha.
struct Rgba {
    uint8_t r, g, b, a;
};

Bytes Flat(int width, int height, Rgba colour) {
    Bytes out;
    for (int i = 0; i < width * height; ++i) out.insert(out.end(), {colour.r, colour.g, colour.b, colour.a});
    return out;
}

// Alpha is random as well, so the averages depend on the weighting by alpha. The same seed gives
// the same image.
Bytes RandomImage(int width, int height, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(size_t(width) * size_t(height) * 4);
    for (uint8_t& byte : out) byte = uint8_t(random());
    return out;
}

// Rows are packed without padding, four bytes a pixel. Nothing checks x and y here, so callers
// compare the thumbnail's size first.
Rgba PixelAt(const ThumbnailImage& image, int x, int y) {
    const uint8_t* p = image.pixels.data() + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// The length two intervals share, 0 when they are apart: Overlap(1, 2, 0, 1.5) is 0.5, the half of
// source pixel 1 that falls to a thumbnail pixel 1.5 wide.
double Overlap(double a0, double a1, double b0, double b1) {
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

// Every thumbnail pixel as the alpha-weighted mean of the source area it
// covers, integrated over every source pixel in both directions at once.
std::vector<double> ReferenceThumbnail(const Bytes& source, int width, int height, int tw, int th) {
    std::vector<double> out(size_t(tw) * size_t(th) * 4);
    // Source pixels per thumbnail pixel, usually not whole: 37 across into 10 gives 3.7, so
    // thumbnail column 0 covers source columns 0 to 2 fully and 0.7 of column 3.
    const double sx = double(width) / tw, sy = double(height) / th;
    for (int j = 0; j < th; ++j)
        for (int i = 0; i < tw; ++i) {
            // The first three sums hold colour times alpha times area, the last alpha times area.
            double sums[4] = {0, 0, 0, 0};
            for (int y = 0; y < height; ++y) {
                const double wy = Overlap(y, y + 1, j * sy, (j + 1) * sy);
                if (wy == 0) continue;
                for (int x = 0; x < width; ++x) {
                    const double w = wy * Overlap(x, x + 1, i * sx, (i + 1) * sx);
                    const uint8_t* p = source.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
                    for (int c = 0; c < 3; ++c) sums[c] += w * p[c] * p[3];
                    sums[3] += w * p[3];
                }
            }
            double* o = out.data() + (size_t(j) * size_t(tw) + size_t(i)) * 4;
            // Dividing by the summed alpha undoes the weighting. Where the whole area is
            // see-through that sum is 0, and the colour is set to 0 rather than divided by it.
            for (int c = 0; c < 3; ++c) o[c] = sums[3] > 0 ? sums[c] / sums[3] : 0;
            // Alpha is averaged over the full area, see-through parts included: a 2 x 2 area with
            // alphas 255, 255, 0, 0 gives 510 / 4 = 127.5, while its colour comes from the two
            // opaque pixels alone.
            o[3] = sums[3] / (sx * sy);
        }
    return out;
}

// ---- Sizes --------------------------------------------------------------------

TEST(ThumbnailSize, LongerSideLimitedAspectKept) {
    // The limit n applies to the longer side, and an image that already fits is not enlarged. The
    // shorter side is scaled alike, rounded to the nearest and kept at 1 or more: 1001 x 500 to
    // 100 gives 49.95, so 50; 5 x 3 to 2 gives 1.2, so 1; 40000 x 8 to 256 gives 0.05, raised to
    // 1.
    const struct { int w, h, n, tw, th; } cases[] = {
        {1000, 3, 256, 256, 1},   {3, 1000, 256, 1, 256},   {1, 1, 256, 1, 1},
        {45, 30, 256, 45, 30},    {45, 30, 45, 45, 30},     {45, 30, 30, 30, 20},
        {2048, 2048, 256, 256, 256}, {2048, 1024, 256, 256, 128}, {1001, 500, 100, 100, 50},
        {5, 3, 2, 2, 1},          {3, 5, 4, 2, 4},          {7, 2, 3, 3, 1},
        {1, 32767, 1, 1, 1},      {32767, 2, 32767, 32767, 2}, {1024, 1023, 8, 8, 8},
        {40000, 8, 256, 256, 1},  {30000, 40000, 256, 192, 256}, {65535, 65535, 32767, 32767, 32767},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " to " << c.n);
        int tw = -1, th = -1;
        ASSERT_TRUE(ThumbnailSize(c.w, c.h, c.n, &tw, &th));
        EXPECT_EQ(tw, c.tw);
        EXPECT_EQ(th, c.th);
    }
}

TEST(ThumbnailSize, RefusesSidesOutOfRange) {
    // Just outside the accepted ranges: sides run from 1 to 65535 and the limit from 1 to 32767,
    // and the table of sizes above uses both upper ends successfully.
    const struct { int w, h, n; } cases[] = {
        {0, 5, 4}, {5, 0, 4}, {5, 5, 0}, {-3, 5, 4}, {5, 5, -1}, {65536, 1, 4}, {1, 70000, 4}, {4, 4, 32768},
    };
    for (const auto& c : cases) {
        int tw = 0, th = 0;
        EXPECT_FALSE(ThumbnailSize(c.w, c.h, c.n, &tw, &th)) << c.w << "x" << c.h << " to " << c.n;
    }
    // The output starts with a stale width, so the checks show that a refused call resets it and
    // does not leave an earlier thumbnail's size beside empty pixels.
    ThumbnailImage out;
    out.width = 9;
    const Bytes pixel = Flat(1, 1, {1, 2, 3, 4});
    EXPECT_FALSE(MakeThumbnail(pixel.data(), 1, 1, 0, &out));
    EXPECT_EQ(out.width, 0);
    EXPECT_TRUE(out.pixels.empty());
}

// ---- Reduction ----------------------------------------------------------------

TEST(MakeThumbnail, FlatColourStaysFlat) {
    // The tallest source puts the most into the 32-bit sums down a thumbnail row.
    const struct { int w, h, n; } sizes[] = {{45, 30, 16}, {1000, 3, 256}, {7, 1001, 10}, {255, 17, 254},
                                             {2, 65535, 256}, {65535, 3, 300}};
    // Weighting by alpha and dividing it out again must return the exact colour, without the
    // tolerance of one allowed against the area integral. Alpha 1 leaves the smallest weights to
    // recover a colour from.
    const Rgba colours[] = {{10, 200, 60, 255}, {250, 3, 129, 77}, {1, 254, 2, 1}};
    for (const auto& s : sizes)
        for (const Rgba& colour : colours) {
            SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " alpha " << int(colour.a));
            const Bytes source = Flat(s.w, s.h, colour);
            ThumbnailImage thumb;
            ASSERT_TRUE(MakeThumbnail(source.data(), s.w, s.h, s.n, &thumb));
            // The buffer size is checked before the loops index into it. The assertion inside them
            // ends the test at the first wrong pixel.
            ASSERT_EQ(thumb.pixels.size(), size_t(thumb.width) * size_t(thumb.height) * 4);
            for (int y = 0; y < thumb.height; ++y)
                for (int x = 0; x < thumb.width; ++x) {
                    const Rgba p = PixelAt(thumb, x, y);
                    ASSERT_TRUE(p.r == colour.r && p.g == colour.g && p.b == colour.b && p.a == colour.a)
                        << "at " << x << "," << y << ": " << int(p.r) << " " << int(p.g) << " "
                        << int(p.b) << " " << int(p.a);
                }
        }
}

// Opaque texels beside see-through or half-transparent ones: the colour of
// the others counts only as much as they are seen.
TEST(MakeThumbnail, CheckerAveragesPremultiplied) {
    const struct { Rgba even, odd; } cases[] = {
        {{200, 10, 30, 255}, {20, 40, 220, 128}},  // half-transparent blue
        {{180, 0, 0, 255}, {0, 255, 0, 0}},        // a hidden bright green
        {{90, 60, 30, 64}, {30, 120, 240, 192}},
    };
    // An 8 x 6 source limited to 4 gives 4 x 3, so each thumbnail pixel covers a 2 x 2 block with
    // two even and two odd texels, and one expected value serves all twelve.
    for (const auto& c : cases) {
        Bytes source;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                const Rgba p = (x + y) % 2 ? c.odd : c.even;
                source.insert(source.end(), {p.r, p.g, p.b, p.a});
            }
        ThumbnailImage thumb;
        ASSERT_TRUE(MakeThumbnail(source.data(), 8, 6, 4, &thumb));
        ASSERT_EQ(thumb.width, 4);
        ASSERT_EQ(thumb.height, 3);
        // Both texels cover the same area, so only their alphas weigh the colours. In the first
        // case red is (200 * 255 + 20 * 128) / 383 = 139.8, so 140, and alpha is 383 / 2 = 191.5,
        // rounded up to 192. In the second the hidden green has weight 0 and the colour stays 180,
        // 0, 0.
        const double a0 = c.even.a, a1 = c.odd.a;
        const auto mean = [&](uint8_t v0, uint8_t v1) { return (v0 * a0 + v1 * a1) / (a0 + a1); };
        const Rgba expected = {uint8_t(std::lround(mean(c.even.r, c.odd.r))),
                               uint8_t(std::lround(mean(c.even.g, c.odd.g))),
                               uint8_t(std::lround(mean(c.even.b, c.odd.b))),
                               uint8_t(std::lround((a0 + a1) / 2))};
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                const Rgba p = PixelAt(thumb, x, y);
                EXPECT_TRUE(p.r == expected.r && p.g == expected.g && p.b == expected.b &&
                            p.a == expected.a)
                    << x << "," << y << ": " << int(p.r) << " " << int(p.g) << " " << int(p.b) << " "
                    << int(p.a) << ", expected " << int(expected.r) << " " << int(expected.g) << " "
                    << int(expected.b) << " " << int(expected.a);
            }
    }
}

// Three pixels into two: each thumbnail pixel takes one whole source pixel
// and half of the middle one, across and down alike.
TEST(MakeThumbnail, FractionalShares) {
    const Rgba row[3] = {{0, 50, 255, 255}, {90, 50, 165, 255}, {180, 50, 75, 255}};
    Bytes across, down;
    for (const Rgba& p : row) across.insert(across.end(), {p.r, p.g, p.b, p.a});
    // The same twelve bytes serve as a 3 x 1 and as a 1 x 3 image, because one row or one column
    // of pixels is laid out alike in memory.
    down = across;
    ThumbnailImage a, d;
    ASSERT_TRUE(MakeThumbnail(across.data(), 3, 1, 2, &a));
    ASSERT_TRUE(MakeThumbnail(down.data(), 1, 3, 2, &d));
    ASSERT_EQ(a.width, 2);
    ASSERT_EQ(a.height, 1);
    ASSERT_EQ(d.width, 1);
    ASSERT_EQ(d.height, 2);
    // Each thumbnail pixel covers 1.5 source pixels. Red is (0 + 90 / 2) / 1.5 = 30 and (90 / 2 +
    // 180) / 1.5 = 150; blue is (255 + 165 / 2) / 1.5 = 225 and (165 / 2 + 75) / 1.5 = 105.
    const Rgba expected[2] = {{30, 50, 225, 255}, {150, 50, 105, 255}};
    for (int i = 0; i < 2; ++i) {
        for (const Rgba p : {PixelAt(a, i, 0), PixelAt(d, 0, i)}) {
            EXPECT_EQ(p.r, expected[i].r) << i;
            EXPECT_EQ(p.g, expected[i].g) << i;
            EXPECT_EQ(p.b, expected[i].b) << i;
            EXPECT_EQ(p.a, expected[i].a) << i;
        }
    }
}

TEST(MakeThumbnail, MatchesAreaIntegral) {
    // The sizes mix ratios: 64 to 32 is exactly 2, 5 to 3 is fractional, 17 to 16 barely reduces
    // while its 2 rows stay 2, and 1000 x 3 shrinks to a single row.
    const struct { int w, h, n; } cases[] = {
        {37, 23, 10}, {5, 5, 3}, {1000, 3, 256}, {3, 301, 7}, {64, 64, 32}, {129, 67, 128}, {17, 2, 16},
    };
    uint32_t seed = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " to " << c.n);
        const Bytes source = RandomImage(c.w, c.h, seed++);
        ThumbnailImage thumb;
        ASSERT_TRUE(MakeThumbnail(source.data(), c.w, c.h, c.n, &thumb));
        int tw = 0, th = 0;
        // The reference is built for the size ThumbnailSize gives, so the thumbnail must have that
        // size before the two can be compared byte by byte.
        ASSERT_TRUE(ThumbnailSize(c.w, c.h, c.n, &tw, &th));
        ASSERT_EQ(thumb.width, tw);
        ASSERT_EQ(thumb.height, th);
        const std::vector<double> reference = ReferenceThumbnail(source, c.w, c.h, tw, th);
        int worst = 0;
        for (size_t i = 0; i < reference.size(); ++i) {
            // The index i runs over bytes, so i - i % 4 + 3 is the alpha of the same pixel: for i
            // = 9 it is 11. Alpha bytes themselves are compared in every case.
            const int differs = std::abs(int(thumb.pixels[i]) - int(std::lround(reference[i])));
            // A colour under an alpha that rounds to nothing has no weight to speak of.
            if (i % 4 != 3 && reference[i - i % 4 + 3] < 0.5) continue;
            worst = std::max(worst, differs);
        }
        // One step is allowed because a value close to a half may round to either neighbour.
        EXPECT_LE(worst, 1);
    }
}

// Rows fed a band at a time, in bands of any height, give the thumbnail of
// the whole image; a reducer that has not had every row gives none, and
// asking early spoils nothing.
TEST(ThumbnailReducer, BandsGiveTheWholeImagesThumbnail) {
    const struct { int w, h, n; } cases[] = {{300, 257, 64}, {45, 30, 45}, {17, 1000, 9}};
    for (const auto& c : cases) {
        const Bytes source = RandomImage(c.w, c.h, uint32_t(c.w + c.h));
        ThumbnailImage whole;
        ASSERT_TRUE(MakeThumbnail(source.data(), c.w, c.h, c.n, &whole));
        // Bands of 64 leave a last band of a single row in 257, and a band taller than the image
        // hands over all rows in one call.
        for (int band : {1, 7, 64, c.h + 5}) {
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " to " << c.n << " in bands of " << band);
            ThumbnailReducer reducer;
            ASSERT_TRUE(reducer.Start(c.w, c.h, c.n));
            ThumbnailImage early;
            for (int y = 0; y < c.h; y += band) {
                // Asked before each band, the first included, so at least one row is still owed
                // and Finish must refuse. The rows added so far have to survive the question.
                EXPECT_FALSE(reducer.Finish(&early));
                // The last band is cut to the rows that remain, which keeps the reducer from
                // reading past the end of the source.
                reducer.AddRows(source.data() + size_t(y) * size_t(c.w) * 4, std::min(band, c.h - y));
            }
            ThumbnailImage banded;
            ASSERT_TRUE(reducer.Finish(&banded));
            EXPECT_EQ(banded.width, whole.width);
            EXPECT_EQ(banded.height, whole.height);
            // Exact equality: where the bands are cut must not alter any rounding.
            EXPECT_EQ(banded.pixels, whole.pixels);
        }
    }
    // After a refused Start the reducer has no image to finish, and the output stays empty.
    ThumbnailReducer refused;
    ThumbnailImage none;
    EXPECT_FALSE(refused.Start(5, 5, 0));
    EXPECT_FALSE(refused.Finish(&none));
    EXPECT_TRUE(none.pixels.empty());
}

// Pixels that fit are copied byte for byte, the colour under fully
// see-through ones included.
TEST(MakeThumbnail, ImageThatFitsIsKept) {
    // Sides below the limit and exactly at it both count as fitting.
    const struct { int w, h, n; } cases[] = {{1, 1, 1}, {1, 1, 256}, {45, 30, 256}, {45, 30, 45}, {3, 700, 700}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " to " << c.n);
        Bytes source = RandomImage(c.w, c.h, uint32_t(c.w * 31 + c.h));
        // Averaging by alpha would lose this pixel's colour, since its weight is 0, so the
        // comparison of all bytes below shows that a fitting image does not go through it.
        source[3] = 0;  // see-through, with a colour of its own
        ThumbnailImage thumb;
        ASSERT_TRUE(MakeThumbnail(source.data(), c.w, c.h, c.n, &thumb));
        EXPECT_EQ(thumb.width, c.w);
        EXPECT_EQ(thumb.height, c.h);
        EXPECT_EQ(thumb.pixels, source);
    }
}

// Top row first and left column first: a reduced picture is not mirrored.
TEST(MakeThumbnail, KeepsOrientation) {
    // 12 x 8 limited to 3 gives 3 x 2, in blocks of 4 x 4. The red band at the left gives 240 * 3
    // / 4 = 180 and the green one at the top 240 * 2 / 4 = 120. Mirrored across, the 180 would
    // turn up at x = 2; upside down, the 120 would be at y = 1.
    const int w = 12, h = 8;
    Bytes source;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) source.insert(source.end(), {uint8_t(x < 3 ? 240 : 0), uint8_t(y < 2 ? 240 : 0), 7, 255});
    ThumbnailImage thumb;
    ASSERT_TRUE(MakeThumbnail(source.data(), w, h, 3, &thumb));
    ASSERT_EQ(thumb.width, 3);
    ASSERT_EQ(thumb.height, 2);
    EXPECT_EQ(PixelAt(thumb, 0, 0).r, 180);  // three of four columns red
    EXPECT_EQ(PixelAt(thumb, 1, 0).r, 0);
    EXPECT_EQ(PixelAt(thumb, 0, 0).g, 120);  // two of four rows green
    EXPECT_EQ(PixelAt(thumb, 0, 1).g, 0);
    EXPECT_EQ(PixelAt(thumb, 2, 1).b, 7);
}

}  // namespace
