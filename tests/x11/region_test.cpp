// The Shape region of a keyed window: which pixels its rectangles cover,
// that they are Y-X banded as the request claims, how many one request
// carries, and the 1-bit mask used beyond that.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/x11_region.h"

namespace {

const uint32_t kKey = 0xFF00FF;
const uint32_t kNearKey = 0xF800F8;  // a 5-bit full channel: opaque

struct Picture {
    int width, height;
    std::vector<uint32_t> pixels;
};

std::vector<XRectangle> RegionOf(const Picture& p) {
    X11RegionRows region;
    for (int y = 0; y < p.height; ++y)
        X11AddRegionRow(&region, p.pixels.data() + size_t(y) * size_t(p.width), p.width, y, kKey);
    return region.rects;
}

// Each pixel: how many rectangles cover it.
std::vector<int> Coverage(const std::vector<XRectangle>& rects, int width, int height) {
    std::vector<int> count(size_t(width) * size_t(height), 0);
    for (const XRectangle& r : rects)
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x) {
                if (x >= 0 && y >= 0 && x < width && y < height) {
                    ++count[size_t(y) * size_t(width) + size_t(x)];
                } else {
                    ADD_FAILURE() << "rectangle outside the picture at " << x << "," << y;
                }
            }
    return count;
}

// What the server requires of a YXBanded list: bands in rising y, every
// rectangle of a band with its y and height, left to right without overlap,
// and bands that do not overlap.
::testing::AssertionResult IsYxBanded(const std::vector<XRectangle>& rects) {
    for (size_t i = 1; i < rects.size(); ++i) {
        const XRectangle& a = rects[i - 1];
        const XRectangle& b = rects[i];
        if (a.y == b.y) {
            if (a.height != b.height) return ::testing::AssertionFailure() << "band height at " << i;
            if (a.x + a.width > b.x) return ::testing::AssertionFailure() << "x order at " << i;
        } else if (a.y + a.height > b.y) {
            return ::testing::AssertionFailure() << "bands overlap at " << i;
        }
    }
    return ::testing::AssertionSuccess();
}

Picture Make(int width, int height, uint32_t (*pixel)(int x, int y)) {
    Picture p{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p.pixels.push_back(pixel(x, y));
    return p;
}

TEST(ShapeRegion, CoversExactlyThePixelsThatAreNotTheKey) {
    struct Case {
        const char* name;
        Picture picture;
    };
    const Case cases[] = {
        {"checker of 1 by 2 cells",
         Make(13, 7, [](int x, int y) { return (x + y / 2) % 2 ? 0x123456u : kKey; })},
        {"near-magenta stays",
         Make(9, 5, [](int x, int y) { return (x * 7 + y) % 3 == 0 ? kKey : kNearKey; })},
        {"key only in the last column",
         Make(11, 3, [](int x, int) { return x == 10 ? kKey : 0x00FF00u; })},
        {"key only in the first column",
         Make(11, 3, [](int x, int) { return x == 0 ? kKey : 0x0000FFu; })},
        {"all key", Make(5, 4, [](int, int) { return kKey; })},
        {"no key", Make(5, 4, [](int x, int y) { return uint32_t(x * 40 + y); })},
        {"key in the top byte only differs",
         Make(6, 2, [](int x, int) { return x % 2 ? 0x01FF00FFu : kKey; })},
        {"runs starting and ending at every place in a group of four",
         Make(41, 9, [](int x, int y) { return (x * (y + 1) / 5) % 2 ? kKey : 0x00C0C0u; })},
        {"a hole in rows 2 to 4", Make(10, 8, [](int x, int y) {
             return y >= 2 && y <= 4 && x >= 3 && x < 6 ? kKey : 0x808080u;
         })},
    };
    for (const Case& c : cases) {
        const std::vector<XRectangle> rects = RegionOf(c.picture);
        EXPECT_TRUE(IsYxBanded(rects)) << c.name;
        const std::vector<int> coverage = Coverage(rects, c.picture.width, c.picture.height);
        for (size_t i = 0; i < coverage.size(); ++i)
            ASSERT_EQ(coverage[i], c.picture.pixels[i] == kKey ? 0 : 1)
                << c.name << ": pixel " << i % size_t(c.picture.width) << ","
                << i / size_t(c.picture.width);
    }
}

TEST(ShapeRegion, RowsLikeTheBandAboveMakeItTaller) {
    // Rows 0 to 3 alike, row 4 different, rows 5 and 6 like row 4 again.
    const Picture p = Make(7, 7, [](int x, int y) {
        return (y < 4 ? x % 3 == 1 : x % 2 == 0) ? kKey : 0x102030u;
    });
    const std::vector<XRectangle> rects = RegionOf(p);
    // Runs a row: x 0, 2 to 3, 5 to 6 for rows 0 to 3; x 1, 3, 5 after.
    ASSERT_EQ(rects.size(), 6u);
    EXPECT_EQ(rects[0].height, 4);
    EXPECT_EQ(rects[3].y, 4);
    EXPECT_EQ(rects[3].height, 3);
}

TEST(ShapeRegion, OneRequestCarriesAsManyRectanglesAsFitItsSize) {
    // A ShapeRectangles request: 16 bytes of its own, 8 a rectangle. The
    // 16-bit length allows 65535 words; the smallest server takes 4096.
    for (long limit : {65535L * 4, 4096L * 4, 16L + 8, 16L}) {
        const long n = long(X11RectanglesPerRequest(limit));
        EXPECT_LE(16 + 8 * n, limit) << limit;
        EXPECT_GT(16 + 8 * (n + 1), limit) << limit;
    }
    EXPECT_EQ(X11RectanglesPerRequest(65535L * 4), 32765u);  // 32766 wrap the length
}

TEST(ShapeRegion, MaskRowsSetTheBitsOfThePixelsThatAreNotTheKey) {
    for (int width : {1, 7, 8, 9, 13, 16, 17}) {
        std::vector<uint32_t> row;
        for (int x = 0; x < width; ++x)
            row.push_back((x * 5) % 3 == 0 ? kKey : x % 2 ? kNearKey : 0x000000u);
        const size_t bytes = (size_t(width) + 7) / 8;
        std::vector<uint8_t> bits(bytes + 1, 0xA5);  // one guard byte
        X11MaskRow(bits.data(), row.data(), width, kKey);
        for (int x = 0; x < int(bytes) * 8; ++x) {
            const bool set = (bits[size_t(x / 8)] >> (x % 8)) & 1;
            EXPECT_EQ(set, x < width && row[size_t(x)] != kKey) << "width " << width << ", x " << x;
        }
        EXPECT_EQ(bits[bytes], 0xA5) << "written past the row, width " << width;
    }
}

}  // namespace
