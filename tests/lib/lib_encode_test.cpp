// kestrane_encode through the C interface: what it writes decodes back to
// the picture, it is the encoder's own output, and refusals say why.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "encode/encode.h"
#include "kestrane/kestrane.h"
#include "tests/lib/lib_fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace libtest;

// A 4 x 4 picture whose colours 5-6-5 holds exactly: each channel a widened
// 5- or 6-bit value.
Bytes Picture565() {
    // The sixteen colours are all distinct, since red is 2i, green 4i + 1 and blue 31 - i. That
    // keeps them within their fields: red 0 to 30, green 1 to 61, blue 31 down to 16.
    Bytes rgba;
    for (int i = 0; i < 16; ++i) {
        const uint32_t r = uint32_t(i * 2), g = uint32_t(i * 4 + 1), b = uint32_t(31 - i);
        // Widening repeats a channel's top bits in its low ones. For i = 15, red 30 becomes 240 |
        // 7 = 247, green 61 becomes 244 | 3 = 247 and blue 16 becomes 128 | 4 = 132. The round
        // trip compares exact bytes, so a picture widened in another way would not match.
        rgba.insert(rgba.end(), {uint8_t(r << 3 | r >> 2), uint8_t(g << 2 | g >> 4),
                                 uint8_t(b << 3 | b >> 2), 255});
    }
    return rgba;
}

// Copies the bytes out, then frees them with kestrane_free, so it suits only buffers made with a
// null allocator. A buffer of null and 0, as for a palette that was not made, gives an empty
// result. Clearing the buffer afterwards keeps a second call from freeing the same memory twice.
Bytes Take(kestrane_buffer* buffer) {
    Bytes bytes(buffer->data, buffer->data + buffer->size);
    kestrane_free(buffer->data);
    *buffer = {nullptr, 0};
    return bytes;
}

Bytes DecodedRgba(const Bytes& texture, const Bytes& palette) {
    kestrane_rgba_options options;
    kestrane_rgba_options_init(&options);
    // An empty vector's data() need not be null, so null is passed explicitly, together with the
    // size of 0.
    options.palette = palette.empty() ? nullptr : palette.data();
    options.palette_size = palette.size();
    kestrane_rgba_image image;
    // EXPECT rather than ASSERT, because an ASSERT returns without a value and so cannot stand in
    // a function that returns one.
    EXPECT_EQ(kestrane_decode_rgba(texture.data(), texture.size(), &options, nullptr, &image), KESTRANE_OK);
    Bytes pixels(image.pixels, image.pixels + image.size);
    kestrane_free(image.pixels);
    return pixels;
}

struct EncodeCase {
    const char* name;
    int layout, pixel;
    bool mips;
};

// Every layout and texel kind, and the encoder's own bytes for each.
TEST(LibEncode, RoundTripsAndIsTheEncodersOwnOutput) {
    const Bytes picture = Picture565();
    const EncodeCase cases[] = {
        {"twiddled 565", KESTRANE_LAYOUT_TWIDDLED, KESTRANE_PIXEL_RGB565, false},
        {"twiddled 565 mips", KESTRANE_LAYOUT_TWIDDLED, KESTRANE_PIXEL_RGB565, true},
        {"linear 565", KESTRANE_LAYOUT_LINEAR, KESTRANE_PIXEL_RGB565, false},
        {"vq 565", KESTRANE_LAYOUT_VQ, KESTRANE_PIXEL_RGB565, false},
        {"small vq 565", KESTRANE_LAYOUT_SMALL_VQ, KESTRANE_PIXEL_RGB565, false},
        {"index8", KESTRANE_LAYOUT_TWIDDLED, KESTRANE_PIXEL_INDEX8, false},
        {"index4", KESTRANE_LAYOUT_TWIDDLED, KESTRANE_PIXEL_INDEX4, false},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        kestrane_encode_options options;
        kestrane_encode_options_init(&options);
        options.layout = c.layout;
        options.pixel_format = c.pixel;
        options.mips = c.mips;
        kestrane_encoded out;
        ASSERT_EQ(kestrane_encode(&options, picture.data(), picture.size(), 4, 4, nullptr, &out), KESTRANE_OK);
        EXPECT_STREQ(out.reason, "");
        const Bytes texture = Take(&out.texture), palette = Take(&out.palette);
        EncodeOptions same;
        // The case's one number serves both interfaces, so this cast needs the KESTRANE_LAYOUT
        // constants and the EncodeLayout enumerators to keep the same values.
        same.layout = EncodeLayout(c.layout);
        same.pixelFormat = c.pixel;
        same.mips = c.mips;
        const EncodedTexture direct = EncodeTexture(same, {picture.data(), 4, 4});
        EXPECT_EQ(texture, direct.texture);
        EXPECT_EQ(palette, direct.palette);
        // A palette must come back exactly when the texels are indices: both sides are true for
        // 5-6-5 and both false for the index kinds.
        EXPECT_EQ(palette.empty(), c.pixel != KESTRANE_PIXEL_INDEX4 && c.pixel != KESTRANE_PIXEL_INDEX8);
        // 16 colours: every layout and palette here can hold all of them.
        EXPECT_EQ(DecodedRgba(texture, palette), picture);
    }
}

TEST(LibEncode, GbixBlockAsProbeReadsIt) {
    const Bytes picture = Picture565();
    kestrane_encode_options options;
    kestrane_encode_options_init(&options);
    options.gbix = 1;
    // Four different bytes, so an index stored in the wrong byte order would not read back equal.
    options.global_index = 0xA1B2C3D4u;
    CountingAllocator allocator;
    kestrane_encoded out;
    ASSERT_EQ(kestrane_encode(&options, picture.data(), picture.size(), 4, 4, &allocator.table, &out),
              KESTRANE_OK);
    EXPECT_EQ(allocator.live.count(out.texture.data), 1u);
    EXPECT_EQ(out.palette.data, nullptr);
    kestrane_texture_info info;
    kestrane_texture_info_init(&info);
    ASSERT_EQ(kestrane_probe(out.texture.data, out.texture.size, &info), KESTRANE_OK);
    EXPECT_EQ(info.has_gbix, 1);
    EXPECT_EQ(info.gbix_index, 0xA1B2C3D4u);
    // The length the probe works out must be the whole buffer, the GBIX block included, with
    // nothing left over.
    EXPECT_EQ(info.bytes_needed, out.texture.size);
    EXPECT_EQ(info.decodes, 1);
    // This memory came from the caller's table, so it goes back through that table and not through
    // kestrane_free.
    allocator.table.free(allocator.table.user, out.texture.data);
}

TEST(LibEncode, RefusalsSayWhyAndHandBackNothing) {
    const Bytes picture(5 * 3 * 4, 255);
    kestrane_encode_options options;
    kestrane_encode_options_init(&options);
    options.layout = KESTRANE_LAYOUT_VQ;
    kestrane_encoded out;
    // The buffer holds exactly the 60 bytes that 5 x 3 needs, so the arguments themselves are well
    // formed. The answer is therefore REFUSED, with the text CheckEncodable gives for the same
    // options and sides, and not INVALID_ARGUMENT.
    ASSERT_EQ(kestrane_encode(&options, picture.data(), picture.size(), 5, 3, nullptr, &out),
              KESTRANE_ERROR_REFUSED);
    EncodeOptions same;
    same.layout = EncodeVq;
    EXPECT_EQ(std::string(out.reason), CheckEncodable(same, 5, 3));
    EXPECT_NE(std::string(out.reason), "");
    EXPECT_EQ(out.texture.data, nullptr);
    options.layout = 9;
    EXPECT_EQ(kestrane_encode(&options, picture.data(), picture.size(), 5, 3, nullptr, &out),
              KESTRANE_ERROR_REFUSED);
    EXPECT_NE(std::string(out.reason), "");
    options.layout = KESTRANE_LAYOUT_TWIDDLED;
    options.pixel_format = 3;
    EXPECT_EQ(kestrane_encode(&options, picture.data(), picture.size(), 5, 3, nullptr, &out),
              KESTRANE_ERROR_REFUSED);
}

TEST(LibEncode, RefusedArguments) {
    const Bytes picture = Picture565();
    kestrane_encode_options options;
    kestrane_encode_options_init(&options);
    kestrane_encoded out;
    const void* pixels = picture.data();
    // The valid call has 64 bytes for 4 x 4 pixels of 4 bytes; each call here spoils one part of
    // it.
    EXPECT_EQ(kestrane_encode(nullptr, pixels, 64, 4, 4, nullptr, &out), KESTRANE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(kestrane_encode(&options, pixels, 64, 4, 4, nullptr, nullptr), KESTRANE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(kestrane_encode(&options, nullptr, 64, 4, 4, nullptr, &out), KESTRANE_ERROR_INVALID_ARGUMENT);
    // Fewer bytes than the sides say, however large the sides.
    EXPECT_EQ(kestrane_encode(&options, pixels, 63, 4, 4, nullptr, &out), KESTRANE_ERROR_INVALID_ARGUMENT);
    // 65536 x 65536 x 4 is 2^34, which wraps to 0 in 32 bits. A size check done in 32 bits would
    // find 64 bytes plenty.
    EXPECT_EQ(kestrane_encode(&options, pixels, 64, 65536, 65536, nullptr, &out),
              KESTRANE_ERROR_INVALID_ARGUMENT);
    // The product of two negative sides is positive: -4 x -4 x 4 is 64, just the size given. The
    // signs have to be checked by themselves.
    EXPECT_EQ(kestrane_encode(&options, pixels, 64, -4, -4, nullptr, &out), KESTRANE_ERROR_INVALID_ARGUMENT);
    options.struct_size = 4;
    EXPECT_EQ(kestrane_encode(&options, pixels, 64, 4, 4, nullptr, &out), KESTRANE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(out.texture.data, nullptr);
}

// The fields after the first release's: read only when struct_size covers
// them, and refused when their pointers and counts do not add up.
TEST(LibEncode, LaterFieldsAreReadOnlyWhenCoveredAndChecked) {
    const Bytes picture = Picture565();
    const Bytes palette = {10, 20, 30, 255, 200, 100, 50, 255};
    kestrane_encode_options options;
    kestrane_encode_options_init(&options);
    options.pixel_format = KESTRANE_PIXEL_INDEX8;
    options.palette_rgba = palette.data();
    options.palette_entries = 2;
    kestrane_encoded out;
    ASSERT_EQ(kestrane_encode(&options, picture.data(), 64, 4, 4, nullptr, &out), KESTRANE_OK);
    EXPECT_EQ(out.palette.data, nullptr) << "a given palette makes none";
    const Bytes given = Take(&out.texture);
    // A caller of the first release: its record ends before the palette.
    options.struct_size = offsetof(kestrane_encode_options, mip_images);
    // The palette fields are still set but now lie past struct_size, so the encoder has to ignore
    // them and train its own palette.
    ASSERT_EQ(kestrane_encode(&options, picture.data(), 64, 4, 4, nullptr, &out), KESTRANE_OK);
    EXPECT_NE(out.palette.data, nullptr) << "a palette trained as before";
    Take(&out.palette);
    EXPECT_NE(Take(&out.texture), given);
    options.struct_size = sizeof options;
    const kestrane_picture level = {picture.data(), 16, 2, 2};
    // The first three rows spoil the mip fields and keep a good palette; the last three pass no
    // levels and spoil the palette fields. Only one level and two entries really exist, so counts
    // such as 16 and 65537 must be refused before the elements are read.
    const struct {
        const kestrane_picture* levels;
        int count, entries;
        const unsigned char* palette;
    } bad[] = {{nullptr, 1, 2, palette.data()}, {&level, -1, 2, palette.data()}, {&level, 16, 2, palette.data()},
               {nullptr, 0, 2, nullptr}, {nullptr, 0, 65537, palette.data()}, {nullptr, 0, -1, palette.data()}};
    for (const auto& b : bad) {
        options.mip_images = b.levels, options.mip_image_count = b.count;
        options.palette_entries = b.entries, options.palette_rgba = b.palette;
        EXPECT_EQ(kestrane_encode(&options, picture.data(), 64, 4, 4, nullptr, &out), KESTRANE_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(out.texture.data, nullptr);
    }
    // A 2 x 2 level needs 16 bytes and this one says 15. Setting palette_entries to 0 clears the
    // -1 left by the loop's last row, and mips is turned on so that the level has a place in the
    // texture.
    const kestrane_picture short_level = {picture.data(), 15, 2, 2};
    options.mip_images = &short_level, options.mip_image_count = 1, options.palette_entries = 0;
    options.mips = 1;
    EXPECT_EQ(kestrane_encode(&options, picture.data(), 64, 4, 4, nullptr, &out), KESTRANE_ERROR_INVALID_ARGUMENT);
}

// An allocator that gives the texture but not the palette: neither is left.
TEST(LibEncode, NoMemoryLeavesNothingAllocated) {
    const Bytes picture = Picture565();
    kestrane_encode_options options;
    kestrane_encode_options_init(&options);
    // Index texels make the encoder hand back two buffers, which gives the second allocation
    // something to fail on.
    options.pixel_format = KESTRANE_PIXEL_INDEX8;
    struct SecondFails {
        CountingAllocator counting;
        // The user pointer is the inner counter, not this struct, so both Alloc below and
        // CountingAllocator::Free can cast it to CountingAllocator.
        kestrane_allocator table{&Alloc, &CountingAllocator::Free, &counting};
        static void* Alloc(void* user, size_t size) {
            auto* counting = static_cast<CountingAllocator*>(user);
            // A refused request never reaches the counter, so taken stays at 1 and further
            // requests fail as well.
            if (counting->taken == 1) return nullptr;
            return CountingAllocator::Alloc(user, size);
        }
    } allocator;
    kestrane_encoded out;
    EXPECT_EQ(kestrane_encode(&options, picture.data(), picture.size(), 4, 4, &allocator.table, &out),
              KESTRANE_ERROR_NO_MEMORY);
    // One allocation taken and none live means that the first buffer was granted and then given
    // back through the caller's own free.
    EXPECT_EQ(allocator.counting.taken, 1);
    EXPECT_TRUE(allocator.counting.live.empty());
    EXPECT_EQ(out.texture.data, nullptr);
    EXPECT_EQ(out.palette.data, nullptr);
}

}  // namespace
