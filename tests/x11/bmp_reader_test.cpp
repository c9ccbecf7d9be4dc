// The bitmap file reader behind LoadImageW: the layouts it must read as
// Windows reads them, and the files it must refuse without reading outside
// the buffer.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/sanitizers.h"
#include "convert/convert.h"
#include "platform/bmp_reader.h"
#include "tests/model/texture_writer.h"

namespace {

void PutU16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    PutU16(b, at, v & 0xFFFF);
    PutU16(b, at + 2, v >> 16);
}

struct FileLayout {
    int32_t width, height;
    uint16_t bits;
    uint32_t coloursUsed = 0;
    std::vector<uint8_t> table;  // placed right after the info header
    std::vector<uint8_t> rows;   // placed at bfOffBits, just after the table
};

std::vector<uint8_t> BuildFile(const FileLayout& layout) {
    std::vector<uint8_t> b(54);
    b[0] = 'B';
    b[1] = 'M';
    const auto offBits = uint32_t(54 + layout.table.size());
    PutU32(b, 2, uint32_t(offBits + layout.rows.size()));
    PutU32(b, 10, offBits);
    PutU32(b, 14, 40);
    PutU32(b, 18, uint32_t(layout.width));
    PutU32(b, 22, uint32_t(layout.height));
    PutU16(b, 26, 1);
    PutU16(b, 28, layout.bits);
    PutU32(b, 34, uint32_t(layout.rows.size()));
    PutU32(b, 46, layout.coloursUsed);
    b.insert(b.end(), layout.table.begin(), layout.table.end());
    b.insert(b.end(), layout.rows.begin(), layout.rows.end());
    return b;
}

// Parses from a heap block of exactly the file's length, so that a read
// past the end is a real overrun under a checking allocator.
bool Parse(const std::vector<uint8_t>& file, ParsedBitmap* out) {
    auto* exact = new uint8_t[file.size() + (file.empty() ? 1 : 0)];
    std::copy(file.begin(), file.end(), exact);
    const bool ok = ParseBitmapFile(exact, file.size(), out);
    delete[] exact;
    return ok;
}

std::vector<uint32_t> Pixels(const ParsedBitmap& bitmap) {
    if (bitmap.pixels == nullptr) return {};
    return std::vector<uint32_t>(bitmap.pixels.get(),
                                 bitmap.pixels.get() + size_t(bitmap.width) * size_t(bitmap.height));
}

// 3 by 2, 24 bits, rows padded to 12 bytes with fill that must not show.
// Every byte differs, so a swapped channel, row or column shows.
const std::vector<uint8_t> kRgbRows = {
    0x01, 0x02, 0x03, 0x11, 0x12, 0x13, 0x21, 0x22, 0x23, 0xEE, 0xEE, 0xEE,
    0x31, 0x32, 0x33, 0x41, 0x42, 0x43, 0x51, 0x52, 0x53, 0xEE, 0xEE, 0xEE,
};

TEST(BmpReader, Reads24BitBottomUpRowsWithPadding) {
    ParsedBitmap bitmap;
    ASSERT_TRUE(Parse(BuildFile({3, 2, 24, 0, {}, kRgbRows}), &bitmap));
    ASSERT_EQ(bitmap.width, 3);
    ASSERT_EQ(bitmap.height, 2);
    // The file's last row is the image's top row; bytes are blue, green, red.
    const std::vector<uint32_t> expected = {0x333231, 0x434241, 0x535251,
                                            0x030201, 0x131211, 0x232221};
    EXPECT_EQ(Pixels(bitmap), expected);
}

TEST(BmpReader, Reads24BitTopDownRowsInFileOrder) {
    ParsedBitmap bitmap;
    ASSERT_TRUE(Parse(BuildFile({3, -2, 24, 0, {}, kRgbRows}), &bitmap));
    ASSERT_EQ(bitmap.height, 2);
    const std::vector<uint32_t> expected = {0x030201, 0x131211, 0x232221,
                                            0x333231, 0x434241, 0x535251};
    EXPECT_EQ(Pixels(bitmap), expected);
}

// Every width up to a few groups of four pixels, and the last row ending
// at the file's last byte: each pixel is its own three bytes, blue first.
TEST(BmpReader, Reads24BitRowsOfEveryWidth) {
    for (int width = 1; width <= 13; ++width) {
        const size_t stride = (size_t(width) * 3 + 3) & ~size_t{3};
        std::vector<uint8_t> rows(stride * 3);
        for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i * 37 + size_t(width));
        ParsedBitmap bitmap;
        ASSERT_TRUE(Parse(BuildFile({width, -3, 24, 0, {}, rows}), &bitmap)) << width;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = rows.data() + size_t(y) * stride + size_t(x) * 3;
                const uint32_t want = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
                ASSERT_EQ(bitmap.pixels[size_t(y) * size_t(width) + size_t(x)], want)
                    << width << " wide, at " << x << "," << y;
            }
    }
}

TEST(BmpReader, EightBitWithExplicitTableBlacksIndicesPastIt) {
    const std::vector<uint8_t> table = {0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0, 0x70, 0x80, 0x90, 0};
    const std::vector<uint8_t> rows = {2, 0, 7, 0xAA, 1, 1, 2, 0xAA};  // 3 wide, stride 4
    ParsedBitmap bitmap;
    ASSERT_TRUE(Parse(BuildFile({3, 2, 8, 3, table, rows}), &bitmap));
    const std::vector<uint32_t> expected = {0x605040, 0x605040, 0x908070,
                                            0x908070, 0x302010, 0x000000};
    EXPECT_EQ(Pixels(bitmap), expected);
}

// As "out.bmp" stores indexed images: no table at all, biClrUsed 0. The
// 2^bits entries are read from right after the info header, that is from
// the pixel bytes themselves, and the part past the end of the file is 0.
TEST(BmpReader, EightBitWithoutTableReadsThePixelBytesAsTable) {
    // 5 wide, stride 8: 16 bytes make table entries 0 to 3.
    const std::vector<uint8_t> rows = {1, 4, 0, 3, 200, 9, 9, 9,  // bottom row
                                       2, 2, 1, 0, 255, 8, 8, 8};
    ParsedBitmap bitmap;
    ASSERT_TRUE(Parse(BuildFile({5, 2, 8, 0, {}, rows}), &bitmap));
    const uint32_t e0 = 0x000401, e1 = 0x0909C8, e2 = 0x010202, e3 = 0x0808FF;
    const std::vector<uint32_t> expected = {e2, e2, e1, e0, 0,  // top row, 255 past the end
                                            e1, 0, e0, e3, 0};  // 4 and 200 past the end
    EXPECT_EQ(Pixels(bitmap), expected);
}

TEST(BmpReader, FourBitPutsTheLeftPixelInTheHighNibble) {
    std::vector<uint8_t> table(16 * 4, 0);
    for (int i = 0; i < 16; ++i) table[size_t(i) * 4] = uint8_t(0x10 + i);  // blue = 0x10 + index
    const std::vector<uint8_t> rows = {0x12, 0x30, 0xFF, 0xFF,   // bottom: 1 2 3 (fill ignored)
                                       0xA5, 0xC0, 0xFF, 0xFF};  // top: A 5 C
    ParsedBitmap bitmap;
    ASSERT_TRUE(Parse(BuildFile({3, 2, 4, 0, table, rows}), &bitmap));
    const std::vector<uint32_t> expected = {0x1A, 0x15, 0x1C, 0x11, 0x12, 0x13};
    EXPECT_EQ(Pixels(bitmap), expected);
}

TEST(BmpReader, FourBitWithoutTableReadsThePixelBytesAsTable) {
    const std::vector<uint8_t> rows = {0x10, 0x20, 0x30, 0x40};  // 2 by 1: entry 0 only
    ParsedBitmap bitmap;
    ASSERT_TRUE(Parse(BuildFile({2, 1, 4, 0, {}, rows}), &bitmap));
    const std::vector<uint32_t> expected = {0x000000, 0x302010};  // entry 1 is past the end
    EXPECT_EQ(Pixels(bitmap), expected);
}

struct Damage {
    const char* name;
    size_t at;  // byte to overwrite, or the length to cut to when width is 0
    int width;  // 1, 2 or 4 bytes written
    uint32_t value;
};

TEST(BmpReader, RefusesWhatItCannotRead) {
    const std::vector<uint8_t> good = BuildFile({3, 2, 24, 0, {}, kRgbRows});
    const Damage cases[] = {
        {"magic", 1, 1, 'A'},
        {"info header size below 40", 14, 4, 12},
        {"run-length compression", 30, 4, 1},
        {"bit fields", 30, 4, 3},
        {"16 bits", 28, 2, 16},
        {"32 bits", 28, 2, 32},
        {"1 bit", 28, 2, 1},
        {"zero width", 18, 4, 0},
        {"negative width", 18, 4, uint32_t(-3)},
        {"zero height", 22, 4, 0},
        {"most negative height", 22, 4, 0x80000000u},
        {"rows past the end", 22, 4, 3},
        {"pixel offset past the end", 10, 4, 1000},
        {"huge image in a small file", 18, 4, 0x7FFFFFFF},
        {"header cut", 53, 0, 0},
        {"last row cut by a byte", good.size() - 1, 0, 0},
    };
    for (const Damage& c : cases) {
        std::vector<uint8_t> file = good;
        if (c.width == 0) file.resize(c.at);
        else if (c.width == 1) file[c.at] = uint8_t(c.value);
        else if (c.width == 2) PutU16(file, c.at, c.value);
        else PutU32(file, c.at, c.value);
        ParsedBitmap bitmap;
        EXPECT_FALSE(Parse(file, &bitmap)) << c.name;
        EXPECT_EQ(bitmap.pixels, nullptr) << c.name;
    }
    ParsedBitmap bitmap;
    EXPECT_FALSE(ParseBitmapFile(nullptr, 0, &bitmap));
}

TEST(BmpReader, EveryShorterFileIsRefused) {
    const std::vector<uint8_t> good = BuildFile({5, 2, 8, 0, {}, std::vector<uint8_t>(16, 7)});
    ParsedBitmap bitmap;
    ASSERT_TRUE(Parse(good, &bitmap));
    for (size_t length = 0; length < good.size(); ++length) {
        const std::vector<uint8_t> cut(good.begin(), good.begin() + long(length));
        EXPECT_FALSE(Parse(cut, &bitmap)) << length;
    }
}

// A 4-bit bitmap of the given size whose rows all lie in the file: only the
// reader's own bounds can refuse it.
std::vector<uint8_t> FourBitFile(int32_t width, int32_t height) {
    const size_t stride = (size_t(width) * 4 + 31) / 32 * 4;
    const size_t rows = size_t(height < 0 ? -int64_t{height} : height);
    return BuildFile({width, height, 4, 0, {}, std::vector<uint8_t>(stride * rows, 0x12)});
}

TEST(BmpReader, RefusesSidesAnXPixmapCannotHaveAndHugePixelCounts) {
    struct Case {
        const char* name;
        int32_t width, height;
        bool read;
    };
    const Case cases[] = {
        {"32767 wide", 32767, 1, true},
        {"32767 high, top-down", 1, -32767, true},
        {"32768 wide", 32768, 1, false},
        {"40000 by 2", 40000, 2, false},
        {"32768 high", 1, 32768, false},
        {"32768 high, top-down", 1, -32768, false},
        {"2^26 + 8192 pixels", 8193, 8192, false},
    };
    for (const Case& c : cases) {
        ParsedBitmap bitmap;
        EXPECT_EQ(Parse(FourBitFile(c.width, c.height), &bitmap), c.read) << c.name;
        EXPECT_EQ(bitmap.pixels != nullptr, c.read) << c.name;
    }
}


#ifndef KESTRANE_ASAN
// In a child process: the file parsed with the address space cut to what
// is in use and 16 MiB more. 0 when the read fails cleanly.
int ParseUnderTightMemory(const std::vector<uint8_t>& file) {
    long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) return 3;
    std::fclose(statm);
    struct rlimit limit;
    const rlim_t inUse = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
    limit.rlim_cur = limit.rlim_max = inUse + (rlim_t{16} << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 4;
    ParsedBitmap bitmap;
    const bool read = ParseBitmapFile(file.data(), file.size(), &bitmap);
    return read ? 1 : bitmap.pixels == nullptr ? 0 : 2;
}
#endif

// Pixels that the heap cannot give make a failed read, not an exception
// that ends the process.
TEST(BmpReader, PixelsTheHeapCannotGiveAreAFailedRead) {
#ifdef KESTRANE_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves the address space itself";
#else
    const std::vector<uint8_t> file = FourBitFile(4096, 4096);  // 64 MiB of pixels
    EXPECT_EXIT(std::_Exit(ParseUnderTightMemory(file)), ::testing::ExitedWithCode(0), "");
    ParsedBitmap bitmap;  // and with the memory there, the same file reads
    EXPECT_TRUE(ParseBitmapFile(file.data(), file.size(), &bitmap));
#endif
}

// The converter's bitmap file, read back: what the viewer shows is what
// the conversion wrote, pixel for pixel.
TEST(BmpReader, ReadsTheConvertersOutputFile) {
    TextureSource source;
    source.pixelFormat = 1;  // 5-6-5
    source.dataFormat = 1;   // twiddled
    source.width = 7;
    source.height = 4;
    for (int i = 0; i < source.width * source.height; ++i)
        source.texels.push_back(uint16_t(0x1000 + i * 0x0841));
    const std::vector<uint8_t> texture = EncodeTexture(source);
    BITMAPINFOHEADER info;
    uint8_t* rows = nullptr;
    ASSERT_EQ(ConvertTextureBytes(texture.data(), texture.size(), false, &info, &rows), ConvertOk);
    const std::string path = ::testing::TempDir() + "bmp_reader_test_out.bmp";
    std::wstring widePath(path.begin(), path.end());
    ASSERT_EQ(WriteBitmapFile(widePath.c_str(), info, rows), ConvertOk);
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    ParsedBitmap bitmap;
    ASSERT_TRUE(Parse(file, &bitmap));
    ASSERT_EQ(bitmap.width, 7);
    ASSERT_EQ(bitmap.height, 4);
    const size_t stride = (7 * 3 + 3) & ~size_t{3};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x) {
            const uint8_t* p = rows + size_t(3 - y) * stride + size_t(x) * 3;
            const uint32_t want = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            EXPECT_EQ(bitmap.pixels[size_t(y) * 7 + size_t(x)], want) << x << "," << y;
        }
    LocalFree(rows);
}

}  // namespace
