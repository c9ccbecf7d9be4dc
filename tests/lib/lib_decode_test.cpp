// kestrane_decode_bitmap and kestrane_decode_rgba through the C interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kestrane/kestrane.h"
#include "tests/lib/lib_fixtures.h"
#include "tests/model/format_model.h"
#include "tests/model/texture_writer.h"
#include "tests/support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace libtest;

Bytes Take(kestrane_buffer* buffer) {
    Bytes bytes(buffer->data, buffer->data + buffer->size);
    kestrane_free(buffer->data);
    return bytes;
}

// ---- kestrane_decode_bitmap ----------------------------------------------------------

std::vector<std::string> ExampleTextures() {
    std::vector<std::string> names;
    DIR* dir = opendir(KESTRANE_EXAMPLES_DIR);
    if (dir == nullptr) return names;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pvr") == 0) names.push_back(name);
    }
    closedir(dir);
    return names;
}

// The viewer's bitmap is kestrane-convert's, keyed and opaque, byte for byte.
TEST(LibDecodeBitmap, EqualsWhatKestraneConvertWritesForTheExamples) {
    const std::vector<std::string> names = ExampleTextures();
    ASSERT_GE(names.size(), 10u);
    ScratchDir dir;
    for (const std::string& name : names) {
        const std::string source = std::string(KESTRANE_EXAMPLES_DIR) + "/" + name;
        const Bytes file = ReadBytes(source);
        for (const bool keyed : {true, false}) {
            SCOPED_TRACE(name + (keyed ? " keyed" : " opaque"));
            std::vector<std::string> args = {KESTRANE_CONVERT_PATH, source, dir.File("out.bmp")};
            if (!keyed) args.insert(args.begin() + 1, "--opaque");
            ASSERT_EQ(RunProgram(args, dir.path).exitCode, 0);
            kestrane_buffer bitmap;
            ASSERT_EQ(kestrane_decode_bitmap(file.data(), file.size(), keyed, nullptr, &bitmap),
                      KESTRANE_OK);
            const Bytes bmp = Take(&bitmap);
            EXPECT_EQ(bmp, ReadBytes(dir.File("out.bmp")));
            // Standard output is written through the library.
            args.back() = "-";
            const ProcessResult piped = RunProgram(args, dir.path);
            ASSERT_EQ(piped.exitCode, 0) << piped.err;
            EXPECT_EQ(Bytes(piped.out.begin(), piped.out.end()), bmp);
        }
    }
}

// The library's statuses become kestrane-convert's words for the same fault.
TEST(LibDecodeBitmap, RefusalsOnStandardOutputKeepTheConvertersWords) {
    ScratchDir dir;
    const Bytes linear = LinearTexture();
    const struct {
        Bytes file;
        const char* says;
    } cases[] = {
        {Bytes(linear.begin(), linear.end() - 1), "a.pvr: data ends before the texture does"},
        {Bytes(64, 0), "a.pvr: not a PVR texture"},
        {TextureBytes(1, 3, 3, 2, Bytes(2048 + 2, 0)), "a.pvr: dimensions not supported by its layout"},
        {TextureBytes(1, 9, 65535, 65535, {}), "a.pvr: too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        WriteBytes(dir.File("a.pvr"), c.file);
        const ProcessResult r = RunProgram({KESTRANE_CONVERT_PATH, "a.pvr", "-"}, dir.path);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

// A twiddled 5-6-5 texture of 2 x 2 (texel order top-left, bottom-left,
// top-right, bottom-right): a bitmap of rows bottom-up, blue, green, red at
// the channels' top bits, each row of 6 bytes padded to 8; keyed, the
// texels whose top byte is 15 or less or 255 are magenta.
TEST(LibDecodeBitmap, HeadersAndRowsOfATinyTexture) {
    Bytes data;
    for (uint32_t t : {0xF800u, 0x0F00u, 0x07E0u, 0xFF1Fu}) Put16(&data, t);
    const Bytes file = TextureBytes(1, 1, 2, 2, data);
    const Bytes opaqueRows = {0, 0xE0, 0x08, 0xF8, 0xE0, 0xF8, 0, 0,  // bottom: 0F00, FF1F
                              0, 0, 0xF8, 0, 0xFC, 0, 0, 0};          // top: F800, 07E0
    const Bytes keyedRows = {255, 0, 255, 255, 0, 255, 0, 0,
                             0, 0, 0xF8, 255, 0, 255, 0, 0};
    for (const bool keyed : {false, true}) {
        kestrane_buffer bitmap;
        ASSERT_EQ(kestrane_decode_bitmap(file.data(), file.size(), keyed, nullptr, &bitmap), KESTRANE_OK);
        const Bytes bmp = Take(&bitmap);
        ASSERT_EQ(bmp.size(), 54u + 16u);
        EXPECT_EQ(bmp[0], 'B');
        EXPECT_EQ(bmp[1], 'M');
        EXPECT_EQ(U32At(bmp, 2), 70u);   // file size
        EXPECT_EQ(U32At(bmp, 10), 54u);  // pixel offset
        EXPECT_EQ(U32At(bmp, 14), 40u);
        EXPECT_EQ(U32At(bmp, 18), 2u);
        EXPECT_EQ(U32At(bmp, 22), 2u);
        EXPECT_EQ(U16At(bmp, 26), 1u);
        EXPECT_EQ(U16At(bmp, 28), 24u);
        EXPECT_EQ(U32At(bmp, 34), 16u);  // image bytes
        EXPECT_EQ(Bytes(bmp.begin() + 54, bmp.end()), keyed ? keyedRows : opaqueRows);
    }
}

struct RefusedCase {
    const char* name;
    Bytes file;
    kestrane_status status;
};

std::vector<RefusedCase> RefusedTextures() {
    const Bytes linear = LinearTexture();
    return {
        {"cut short", Bytes(linear.begin(), linear.end() - 1), KESTRANE_ERROR_TRUNCATED},
        {"header only", Bytes(linear.begin(), linear.begin() + 16), KESTRANE_ERROR_TRUNCATED},
        {"no magic", Bytes(64, 0), KESTRANE_ERROR_NOT_TEXTURE},
        {"empty", Bytes(), KESTRANE_ERROR_NOT_TEXTURE},
        {"gbix past the end", Concat(Gbix(0xFFFFFFFFu, 1, 4), linear), KESTRANE_ERROR_NOT_TEXTURE},
        {"vq odd width", TextureBytes(1, 3, 3, 2, Bytes(2048 + 2, 0)), KESTRANE_ERROR_OUTSIDE_LIMITS},
        {"huge sides, no data", TextureBytes(1, 9, 65535, 65535, {}), KESTRANE_ERROR_TOO_LARGE},
    };
}

TEST(LibDecodeBitmap, HostileTexturesAreRefusedWithNothingHandedBack) {
    for (const RefusedCase& c : RefusedTextures()) {
        SCOPED_TRACE(c.name);
        GuardedBytes file(c.file);
        CountingAllocator allocator;
        kestrane_buffer bitmap = {reinterpret_cast<unsigned char*>(&allocator), 99};
        EXPECT_EQ(kestrane_decode_bitmap(file.data, file.size, 1, &allocator.table, &bitmap), c.status);
        EXPECT_EQ(bitmap.data, nullptr);
        EXPECT_EQ(bitmap.size, 0u);
        EXPECT_EQ(allocator.taken, 0);
    }
}

TEST(LibDecodeBitmap, RefusedPointersAndTheCallersAllocator) {
    const Bytes file = LinearTexture();
    kestrane_buffer bitmap;
    EXPECT_EQ(kestrane_decode_bitmap(file.data(), file.size(), 0, nullptr, nullptr),
              KESTRANE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(kestrane_decode_bitmap(nullptr, 28, 0, nullptr, &bitmap), KESTRANE_ERROR_INVALID_ARGUMENT);
    CountingAllocator allocator;
    ASSERT_EQ(kestrane_decode_bitmap(file.data(), file.size(), 0, &allocator.table, &bitmap), KESTRANE_OK);
    EXPECT_EQ(allocator.live.count(bitmap.data), 1u);
    EXPECT_EQ(bitmap.size, 54u + 2 * 12);
    allocator.table.free(allocator.table.user, bitmap.data);
    allocator.fail = true;
    EXPECT_EQ(kestrane_decode_bitmap(file.data(), file.size(), 0, &allocator.table, &bitmap),
              KESTRANE_ERROR_NO_MEMORY);
    EXPECT_EQ(bitmap.data, nullptr);
}

// No state is shared between calls: threads decoding at once get the bytes
// one thread gets.
TEST(LibDecodeBitmap, ThreadsDecodingAtOnceAgree) {
    const Bytes file = ReadBytes(std::string(KESTRANE_EXAMPLES_DIR) + "/vq-mips.pvr");
    kestrane_buffer one;
    ASSERT_EQ(kestrane_decode_bitmap(file.data(), file.size(), 1, nullptr, &one), KESTRANE_OK);
    const Bytes expected = Take(&one);
    std::vector<Bytes> got(8);
    std::vector<std::thread> threads;
    for (Bytes& out : got)
        threads.emplace_back([&file, &out] {
            for (int i = 0; i < 20; ++i) {
                kestrane_buffer bitmap;
                if (kestrane_decode_bitmap(file.data(), file.size(), 1, nullptr, &bitmap) != KESTRANE_OK) return;
                out = Take(&bitmap);
            }
        });
    for (std::thread& t : threads) t.join();
    for (const Bytes& out : got) EXPECT_EQ(out, expected);
}

// ---- kestrane_write_bitmap -----------------------------------------------------------

// What a writer was handed, call by call; it refuses the call numbered
// `failAt` (from 1), and counts the calls made after a refusal.
struct Written {
    Bytes bytes;
    std::vector<size_t> sizes;
    int failAt = 0;
    int afterRefusal = 0;
    static int Take(void* user, const void* data, size_t size) {
        auto* self = static_cast<Written*>(user);
        if (self->failAt != 0 && int(self->sizes.size()) >= self->failAt) ++self->afterRefusal;
        self->sizes.push_back(size);
        if (int(self->sizes.size()) == self->failAt) return 1;
        const auto* p = static_cast<const uint8_t*>(data);
        self->bytes.insert(self->bytes.end(), p, p + size);
        return 0;
    }
};

// Random textures of every layout, large enough for many bands and with a
// short last band; and the examples.
std::vector<Bytes> BandedTextures() {
    struct Shape {
        int pixelFormat, dataFormat, w, h;
    };
    static const Shape kShapes[] = {{1, 1, 1000, 300}, {0, 2, 512, 512}, {6, 8, 1024, 1000},
                                    {5, 6, 1024, 1024}, {1, 3, 2048, 202}, {2, 17, 2048, 1028},
                                    {1, 9, 3001, 100}, {200, 1, 64, 64}, {1, 9, 65535, 9},
                                    // YUV in three layouts, and rectangles wide and tall.
                                    {3, 1, 512, 512}, {3, 9, 600, 302}, {3, 3, 1024, 1024},
                                    {1, 13, 1024, 256}, {3, 13, 128, 1024}, {2, 13, 8, 2}};
    std::vector<Bytes> files;
    uint32_t seed = 7;
    for (const Shape& s : kShapes) {
        TextureSource source;
        source.pixelFormat = s.pixelFormat, source.dataFormat = s.dataFormat;
        source.width = s.w, source.height = s.h;
        FillRandomImage(&source, seed++);
        files.push_back(EncodeTexture(source));
    }
    for (const std::string& name : ExampleTextures())
        files.push_back(ReadBytes(std::string(KESTRANE_EXAMPLES_DIR) + "/" + name));
    return files;
}

// The bytes handed over are kestrane_decode_bitmap's file, rows as the
// model makes them; the headers come first on their own, and then no call
// holds more than 256 KiB, or 4 rows where those are longer.
TEST(LibWriteBitmap, HandsOverTheWholeBitmapInBands) {
    int banded = 0;
    const std::vector<Bytes> files = BandedTextures();
    for (size_t i = 0; i < files.size(); ++i)
        for (const bool keyed : {true, false}) {
            SCOPED_TRACE("texture " + std::to_string(i) + (keyed ? " keyed" : " opaque"));
            const Bytes& file = files[i];
            Written got;
            CountingAllocator allocator;
            ASSERT_EQ(kestrane_write_bitmap(file.data(), file.size(), keyed, &allocator.table,
                                            Written::Take, &got),
                      KESTRANE_OK);
            EXPECT_TRUE(allocator.live.empty());
            kestrane_buffer whole;
            ASSERT_EQ(kestrane_decode_bitmap(file.data(), file.size(), keyed, nullptr, &whole), KESTRANE_OK);
            const Bytes expected = Take(&whole);
            ASSERT_TRUE(got.bytes == expected);
            const model::Conversion m = model::Convert(file.data(), file.size(), keyed);
            EXPECT_TRUE(Bytes(got.bytes.begin() + 54, got.bytes.end()) == m.pixels);
            ASSERT_FALSE(got.sizes.empty());
            EXPECT_EQ(got.sizes[0], 54u);
            const size_t stride = (size_t(U16At(expected, 28)) * U32At(expected, 18) / 8 + 3) & ~size_t{3};
            // A rectangle is one band (its blocks lie side by side).
            const bool rectangle = AsHeader(file)->dataFormat == 13;
            const size_t most = rectangle ? 1536u * 1024 : std::max<size_t>(256u * 1024, 4 * stride);
            for (size_t size : got.sizes) EXPECT_LE(size, most);
            banded += got.sizes.size() > 3;
        }
    EXPECT_GE(banded, 12);
}

// Refused textures are refused before anything is handed over or taken.
TEST(LibWriteBitmap, RefusalsComeBeforeAnyWrite) {
    for (const RefusedCase& c : RefusedTextures()) {
        SCOPED_TRACE(c.name);
        GuardedBytes file(c.file);
        CountingAllocator allocator;
        Written got;
        EXPECT_EQ(kestrane_write_bitmap(file.data, file.size, 1, &allocator.table, Written::Take, &got),
                  c.status);
        EXPECT_TRUE(got.sizes.empty());
        EXPECT_EQ(allocator.taken, 0);
    }
    const Bytes file = LinearTexture();
    Written got;
    EXPECT_EQ(kestrane_write_bitmap(file.data(), file.size(), 0, nullptr, nullptr, &got),
              KESTRANE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(kestrane_write_bitmap(nullptr, 28, 0, nullptr, Written::Take, &got),
              KESTRANE_ERROR_INVALID_ARGUMENT);
    CountingAllocator refusing;
    refusing.fail = true;
    EXPECT_EQ(kestrane_write_bitmap(file.data(), file.size(), 0, &refusing.table, Written::Take, &got),
              KESTRANE_ERROR_NO_MEMORY);
    EXPECT_TRUE(got.sizes.empty());
}

// A writer's refusal stops the writing at once, whichever call it is, and
// the band is given back.
TEST(LibWriteBitmap, AWritersRefusalStopsIt) {
    const Bytes file = BandedTextures()[0];
    for (const int failAt : {1, 2, 4}) {
        Written got;
        got.failAt = failAt;
        CountingAllocator allocator;
        EXPECT_EQ(kestrane_write_bitmap(file.data(), file.size(), 1, &allocator.table, Written::Take, &got),
                  KESTRANE_ERROR_WRITE);
        EXPECT_EQ(int(got.sizes.size()), failAt);
        EXPECT_EQ(got.afterRefusal, 0);
        EXPECT_TRUE(allocator.live.empty());
    }
}

// ---- kestrane_decode_rgba ------------------------------------------------------------

TEST(LibDecodeRgba, ColoursAtFullRangeTopRowFirst) {
    Bytes pixels;
    kestrane_rgba_image image;
    ASSERT_EQ(DecodeRgba(LinearTexture(), nullptr, &pixels, &image), KESTRANE_OK);
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.grey, 0);
    EXPECT_EQ(pixels, LinearTextureRgba());
}

// YUV 4:2:2 through both calls: a linear 2 x 1 pair sharing U 128 and V
// 132, lumas 10 and 128 (R = Y + 5.5, G = Y - 2.75, B = Y, halves up), and
// a twiddled 2 x 2 one whose pairs lie apart in the data (positions 0 and
// 2, 1 and 3), the bottom pair V 124 (R = Y - 5.5, G = Y + 2.75).
TEST(LibDecodeRgba, YuvPairsInLinearAndTwiddledLayouts) {
    Bytes linear, twiddled;
    for (uint32_t t : {0x0A80u, 0x8084u}) Put16(&linear, t);
    for (uint32_t t : {0x0A80u, 0x0A80u, 0x8084u, 0x807Cu}) Put16(&twiddled, t);
    const Bytes top = {16, 7, 10, 255, 134, 125, 128, 255};
    const Bytes bottom = {5, 13, 10, 255, 123, 131, 128, 255};
    const struct { Bytes file, want; } cases[] = {
        {TextureBytes(3, 9, 2, 1, linear), top},
        {TextureBytes(3, 1, 2, 2, twiddled), Concat(top, bottom)},
    };
    for (const auto& c : cases) {
        Bytes pixels;
        kestrane_rgba_image image;
        ASSERT_EQ(DecodeRgba(c.file, nullptr, &pixels, &image), KESTRANE_OK);
        EXPECT_EQ(pixels, c.want);
        // The bitmap: the same colours, blue first, bottom row first.
        kestrane_buffer bitmap = {nullptr, 0};
        ASSERT_EQ(kestrane_decode_bitmap(c.file.data(), c.file.size(), 0, nullptr, &bitmap), KESTRANE_OK);
        const size_t rows = c.want.size() / 8;
        for (size_t row = 0; row < rows; ++row)
            for (size_t x = 0; x < 2; ++x) {
                const uint8_t* want = &c.want[8 * (rows - 1 - row) + 4 * x];
                const uint8_t* got = bitmap.data + 54 + 8 * row + 3 * x;
                EXPECT_EQ(Bytes(got, got + 3), (Bytes{want[2], want[1], want[0]})) << row << "," << x;
            }
        kestrane_free(bitmap.data);
    }
}

// A twiddled 4-4-4-4 texture of 2 x 2: alpha is the top 4 bits times 17,
// unless the options make every pixel opaque.
TEST(LibDecodeRgba, TheTexelsOwnAlphaOrOpaque) {
    Bytes data;
    for (uint32_t t : {0x0F00u, 0x8421u, 0xF0F0u, 0x1234u}) Put16(&data, t);
    const Bytes file = TextureBytes(2, 1, 2, 2, data);
    const Bytes expected = {255, 0, 0, 0,   0, 255, 0, 255,   68, 34, 17, 136,   34, 51, 68, 17};
    kestrane_rgba_options options;
    kestrane_rgba_options_init(&options);
    for (const int opaque : {0, 1}) {
        options.opaque = opaque;
        Bytes pixels;
        kestrane_rgba_image image;
        ASSERT_EQ(DecodeRgba(file, &options, &pixels, &image), KESTRANE_OK);
        Bytes want = expected;
        if (opaque)
            for (size_t i = 3; i < want.size(); i += 4) want[i] = 255;
        EXPECT_EQ(pixels, want);
    }
}

// A twiddled 8-bit index texture of 2 x 2 holding 0, 1, 2, 3 (so the top
// row is 0, 2 and the bottom row 1, 3), through a "PVPL" palette of four
// 8-8-8-8 entries.
TEST(LibDecodeRgba, IndexTexturesThroughAPaletteAndABank) {
    const Bytes file = TextureBytes(6, 1, 2, 2, {0, 1, 2, 3});
    const Bytes palette = Pvpl8888({0xFF102030u, 0x80405060u, 0x00708090u, 0xFFA0B0C0u});
    kestrane_rgba_options options;
    kestrane_rgba_options_init(&options);
    options.palette = palette.data();
    options.palette_size = palette.size();
    Bytes pixels;
    kestrane_rgba_image image;
    ASSERT_EQ(DecodeRgba(file, &options, &pixels, &image), KESTRANE_OK);
    EXPECT_EQ(pixels, (Bytes{0x10, 0x20, 0x30, 0xFF, 0x70, 0x80, 0x90, 0x00,
                             0x40, 0x50, 0x60, 0x80, 0xA0, 0xB0, 0xC0, 0xFF}));
    EXPECT_EQ(image.missing_entries, 0u);
    EXPECT_EQ(image.grey, 0);
    // Bank 1 starts at entry 256, past this palette's end: transparent black.
    for (const uint32_t bank : {1u, 0xFFFFFFFFu}) {
        options.bank = bank;
        ASSERT_EQ(DecodeRgba(file, &options, &pixels, &image), KESTRANE_OK);
        EXPECT_EQ(pixels, Bytes(16, 0));
        EXPECT_EQ(image.missing_entries, 4u);
    }
    // Without a palette, index v is the opaque grey v.
    ASSERT_EQ(DecodeRgba(file, nullptr, &pixels, &image), KESTRANE_OK);
    EXPECT_EQ(pixels, (Bytes{0, 0, 0, 255, 2, 2, 2, 255, 1, 1, 1, 255, 3, 3, 3, 255}));
    EXPECT_EQ(image.grey, 1);
}

TEST(LibDecodeRgba, RefusedInputs) {
    const Bytes linear = LinearTexture();
    const Bytes index = TextureBytes(6, 1, 2, 2, {0, 1, 2, 3});
    const Bytes notPalette = {'J', 'A', 'S', 'C', '-', 'P', 'A', 'L', '\n', '0', '1', '0', '0', '\n', '9', '\n'};
    kestrane_rgba_options options;
    kestrane_rgba_options_init(&options);
    Bytes pixels;
    kestrane_rgba_image image;
    for (const RefusedCase& c : RefusedTextures()) {
        SCOPED_TRACE(c.name);
        const kestrane_status want = c.status == KESTRANE_ERROR_TOO_LARGE ? KESTRANE_ERROR_TRUNCATED : c.status;
        EXPECT_EQ(DecodeRgba(c.file, nullptr, &pixels, &image), want);
        EXPECT_EQ(image.pixels, nullptr);
    }
    options.palette = notPalette.data();
    options.palette_size = notPalette.size();
    EXPECT_EQ(DecodeRgba(index, &options, &pixels, &image), KESTRANE_ERROR_BAD_PALETTE);
    EXPECT_EQ(image.pixels, nullptr);
    options.palette = nullptr;
    EXPECT_EQ(DecodeRgba(index, &options, &pixels, &image), KESTRANE_ERROR_INVALID_ARGUMENT);
    options.palette_size = 0;
    options.mip_level = 1;
    EXPECT_EQ(DecodeRgba(linear, &options, &pixels, &image), KESTRANE_ERROR_MIP_LEVEL);
    options.mip_level = 0;
    options.struct_size = 8;
    EXPECT_EQ(DecodeRgba(linear, &options, &pixels, &image), KESTRANE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(kestrane_decode_rgba(linear.data(), linear.size(), nullptr, nullptr, nullptr),
              KESTRANE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(kestrane_decode_rgba(nullptr, 1, nullptr, nullptr, &image), KESTRANE_ERROR_INVALID_ARGUMENT);
}

// More pixels than 64 Mi that a linear texture does hold: refused before
// anything is taken. A side of 0 decodes to no pixels at all.
TEST(LibDecodeRgba, SizesAtTheEdges) {
    const Bytes wide = TextureBytes(1, 9, 65535, 1025, Bytes(size_t(2) * 65535 * 1025, 0));
    CountingAllocator allocator;
    kestrane_rgba_image image;
    EXPECT_EQ(kestrane_decode_rgba(wide.data(), wide.size(), nullptr, &allocator.table, &image),
              KESTRANE_ERROR_TOO_LARGE);
    EXPECT_EQ(allocator.taken, 0);
    const Bytes empty = TextureBytes(1, 9, 0, 7, {});
    ASSERT_EQ(kestrane_decode_rgba(empty.data(), empty.size(), nullptr, &allocator.table, &image), KESTRANE_OK);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.size, 0u);
    EXPECT_EQ(image.height, 7);
    EXPECT_EQ(allocator.taken, 0);
}

}  // namespace
