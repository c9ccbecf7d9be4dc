// kestrane_count_key_mismatches and kestrane_match_key through the C
// interface, judged by the model: a texel is see-through in the keyed
// bitmap where its mask marker keys (model::MaskMarker, model::Keys), and
// its stored alpha is its full-range colour's (model::ExpandWord; YUV
// stores none). Textures are made by the model's writer, every 16-bit
// value among their texels.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kestrane/kestrane.h"
#include "tests/lib/lib_fixtures.h"
#include "tests/model/format_model.h"
#include "tests/model/texture_writer.h"
#include "tests/support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace libtest;

bool ModelKeys(uint32_t texel) {
    uint8_t mask[3];
    model::MaskMarker(texel, mask);
    return model::Keys(mask);
}

int StoredAlpha(uint32_t texel, int pixelFormat) {
    if (pixelFormat == PixelYuv422) return 255;
    uint8_t rgba[4];
    model::ExpandWord(texel, pixelFormat, rgba);
    return rgba[3];
}

// Where each texel the keyed bitmap shows lies in the file: every level the
// texture stores (a level of side n where the full image n wide lies), each
// pixel once, in the model's order.
std::vector<size_t> ShownTexels(const Bytes& file, size_t headerAt) {
    const model::Header h = model::ReadHeader(file.data() + headerAt);
    std::vector<size_t> at;
    const bool chain = h.dataFormat == DataTwiddledMips16;
    for (uint32_t side = h.width; side >= 1; side /= 2) {
        const bool full = side == h.width;
        const uint32_t w = full ? h.width : side, ht = full ? h.height : side;
        const uint64_t data = model::LayoutOf(h.dataFormat, w).data;
        for (uint32_t y = 0; y < ht; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint64_t p = h.dataFormat == DataTwiddledRectangle ? model::RectanglePosition(x, y, w, ht)
                                                                         : model::Position(x, y);
                at.push_back(headerAt + size_t(data + 2 * p));
            }
        if (!chain) break;
    }
    return at;
}

struct Counts {
    uint64_t shown = 0, keyed = 0;
};

Counts ModelCounts(const Bytes& file, const std::vector<size_t>& texels, int pixelFormat) {
    Counts c;
    for (size_t at : texels) {
        const uint32_t t = model::U16(&file[at]);
        const bool transparent = StoredAlpha(t, pixelFormat) == 0;
        c.shown += transparent && !ModelKeys(t);
        c.keyed += !transparent && ModelKeys(t);
    }
    return c;
}

struct KeyTexture {
    const char* name;
    int pixelFormat, dataFormat, width, height;
    bool gbix;
};

Bytes MakeTexture(const KeyTexture& k) {
    TextureSource s;
    s.pixelFormat = k.pixelFormat, s.dataFormat = k.dataFormat, s.width = k.width, s.height = k.height;
    s.gbix = k.gbix;
    FillRandomImage(&s, 7);
    // 256 x 256 holds every 16-bit value once; smaller ones start with the
    // high bytes at the key's edges, alpha bits set and clear.
    const uint16_t edges[] = {0xFF00, 0x7F12, 0x0F34, 0x8F56, 0x1078, 0xF09A, 0x00BC};
    for (size_t i = 0; i < s.texels.size(); ++i)
        s.texels[i] = k.width == 256 || i >= 7 ? uint16_t((i + 1) * 40503u) : edges[i];
    Bytes file = EncodeTexture(s);
    // The chain's levels, filler as the writer leaves them, become texels.
    std::mt19937 random(11);
    const size_t headerAt = size_t(model::HeaderOffset(file.data(), file.size()));
    const uint64_t data = model::LayoutOf(k.dataFormat, uint32_t(k.width)).data;
    for (size_t i = headerAt + 16; i < headerAt + data; ++i) file[i] = uint8_t(random());
    return file;
}

TEST(LibKey, CountsAndMatchesExactlyTheTexelsTheModelKeysOtherwiseThanTheirAlpha) {
    const KeyTexture cases[] = {
        {"1555 all values", 0, 1, 256, 256, false}, {"565 all values", 1, 1, 256, 256, true},
        {"4444 all values", 2, 1, 256, 256, false}, {"yuv422 all values", 3, 1, 256, 256, false},
        {"1555 mips", 0, 2, 16, 16, true},          {"4444 mips", 2, 2, 32, 32, false},
        {"565 rectangle", 1, 13, 32, 8, false},     {"1555 rectangle", 0, 13, 4, 16, false},
        {"4444 twiddled 8 x 4", 2, 1, 8, 4, false},
        // Levels of side 7, 3 and 1 reach into one another's bytes: each
        // visit counts, as matching then finds them.
        {"1555 mips 7 x 4, levels sharing bytes", 0, 2, 7, 4, false},
    };
    for (const KeyTexture& k : cases) {
        SCOPED_TRACE(k.name);
        const Bytes file = MakeTexture(k);
        const std::vector<size_t> texels = ShownTexels(file, size_t(model::HeaderOffset(file.data(), file.size())));
        const Counts expected = ModelCounts(file, texels, k.pixelFormat);
        EXPECT_GT(expected.keyed, 0u);
        kestrane_key_counts counts;
        kestrane_key_counts_init(&counts);
        GuardedBytes counted(file);
        ASSERT_EQ(kestrane_count_key_mismatches(counted.data, counted.size, &counts), KESTRANE_OK);
        EXPECT_EQ(counts.shown_transparent, expected.shown);
        EXPECT_EQ(counts.keyed_opaque, expected.keyed);
        EXPECT_EQ(counted.Contents(), file);
        kestrane_key_counts_init(&counts);
        GuardedBytes matched(file);
        ASSERT_EQ(kestrane_match_key(matched.data, matched.size, &counts), KESTRANE_OK);
        EXPECT_EQ(counts.shown_transparent, expected.shown);
        EXPECT_EQ(counts.keyed_opaque, expected.keyed);
        const Bytes after = matched.Contents();
        // Every texel shown now keys exactly where its stored alpha is 0,
        // which stays as it was; only the high bytes of the texels counted
        // changed.
        Bytes expectedBytes = file;
        for (size_t at : texels) {
            const uint32_t was = model::U16(&file[at]), now = model::U16(&after[at]);
            EXPECT_EQ(ModelKeys(now), StoredAlpha(now, k.pixelFormat) == 0) << std::hex << was << " " << now;
            EXPECT_EQ(StoredAlpha(now, k.pixelFormat), StoredAlpha(was, k.pixelFormat));
            if (ModelKeys(was) != (StoredAlpha(was, k.pixelFormat) == 0)) expectedBytes[at + 1] = after[at + 1];
        }
        EXPECT_EQ(after, expectedBytes);
        ASSERT_EQ(kestrane_count_key_mismatches(after.data(), after.size(), &counts), KESTRANE_OK);
        EXPECT_EQ(counts.shown_transparent + counts.keyed_opaque, 0u);
    }
}

// Layouts and texels the keyed bitmap does not key: nothing counted, nothing
// changed, whatever the texels.
TEST(LibKey, TexturesTheKeyLeavesAloneCountNothing) {
    const KeyTexture cases[] = {
        {"linear 4444", 2, 9, 16, 16, false}, {"vq 565", 1, 3, 16, 16, false},
        {"small vq 1555", 0, 16, 16, 16, false}, {"index8", 6, 1, 16, 16, false},
        {"bump map", 4, 1, 16, 16, false},
    };
    for (const KeyTexture& k : cases) {
        SCOPED_TRACE(k.name);
        TextureSource s;
        s.pixelFormat = k.pixelFormat, s.dataFormat = k.dataFormat, s.width = k.width, s.height = k.height;
        FillRandomImage(&s, 3);
        const Bytes file = EncodeTexture(s);
        Bytes copy = file;
        kestrane_key_counts counts;
        kestrane_key_counts_init(&counts);
        ASSERT_EQ(kestrane_match_key(copy.data(), copy.size(), &counts), KESTRANE_OK);
        EXPECT_EQ(counts.shown_transparent + counts.keyed_opaque, 0u);
        EXPECT_EQ(copy, file);
    }
}

TEST(LibKey, RefusalsChangeNothing) {
    TextureSource s;
    s.pixelFormat = 2, s.dataFormat = 1, s.width = 8, s.height = 8;
    FillRandomImage(&s, 5);
    for (uint16_t& t : s.texels) t = 0xFF00;  // every texel counted
    const Bytes file = EncodeTexture(s);
    const Bytes cut(file.begin(), file.end() - 1);
    const Bytes huge = EncodeHeader(2, 1, 2048, 2048);
    struct {
        const char* name;
        Bytes bytes;
        size_t structSize;
        kestrane_status status;
    } cases[] = {
        {"not a texture", Bytes(64, 0), sizeof(kestrane_key_counts), KESTRANE_ERROR_NOT_TEXTURE},
        {"no bytes", Bytes(), sizeof(kestrane_key_counts), KESTRANE_ERROR_NOT_TEXTURE},
        {"one byte short", cut, sizeof(kestrane_key_counts), KESTRANE_ERROR_TRUNCATED},
        {"2048 x 2048 twiddled", huge, sizeof(kestrane_key_counts), KESTRANE_ERROR_OUTSIDE_LIMITS},
        {"a record too small", file, sizeof(kestrane_key_counts) - 1, KESTRANE_ERROR_INVALID_ARGUMENT},
        {"no record size", file, 0, KESTRANE_ERROR_INVALID_ARGUMENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool change : {false, true}) {
            GuardedBytes bytes(c.bytes);
            kestrane_key_counts counts;
            kestrane_key_counts_init(&counts);
            counts.struct_size = c.structSize;
            counts.keyed_opaque = 99;
            const kestrane_status status = change ? kestrane_match_key(bytes.data, bytes.size, &counts)
                                                  : kestrane_count_key_mismatches(bytes.data, bytes.size, &counts);
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(bytes.Contents(), c.bytes);
            EXPECT_EQ(counts.keyed_opaque, c.status == KESTRANE_ERROR_INVALID_ARGUMENT ? 99u : 0u);
        }
    }
    Bytes copy = file;
    EXPECT_EQ(kestrane_match_key(copy.data(), copy.size(), nullptr), KESTRANE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(copy, file);
    kestrane_key_counts counts;
    kestrane_key_counts_init(&counts);
    EXPECT_EQ(kestrane_count_key_mismatches(nullptr, 16, &counts), KESTRANE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(kestrane_match_key(nullptr, 16, &counts), KESTRANE_ERROR_INVALID_ARGUMENT);
}

TEST(LibKey, InitSetsTheCallersSizeAndZeroesOnlyIt) {
    unsigned char block[sizeof(kestrane_key_counts) + 8];
    std::memset(block, 0xAB, sizeof block);
    auto* counts = reinterpret_cast<kestrane_key_counts*>(block);
    kestrane_key_counts_init_sized(counts, sizeof(size_t) + 8);
    EXPECT_EQ(counts->struct_size, sizeof(size_t) + 8);
    EXPECT_EQ(counts->shown_transparent, 0u);
    EXPECT_EQ(block[sizeof(size_t) + 8], 0xAB);
    kestrane_key_counts_init(counts);
    EXPECT_EQ(counts->struct_size, sizeof(kestrane_key_counts));
    EXPECT_EQ(counts->keyed_opaque, 0u);
    EXPECT_EQ(block[sizeof(kestrane_key_counts)], 0xAB);
}

}  // namespace
