// The probe's block, palette and mip level facts, and the decoders' levels,
// against the format's rules as the tests' model states them: a level of
// side n of a twiddled chain begins M(n) elements into the chain, one of a
// vector-quantised chain M(n / 2) codes in (the 1 x 1 level's code first),
// and decodes as a texture of that side without a chain would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrane/kestrane.h"
#include "tests/lib/lib_fixtures.h"
#include "tests/model/format_model.h"
#include "tests/model/texture_writer.h"
#include "tests/support.h"

namespace {

using namespace libtest;

// ---- kestrane_probe's later fields ---------------------------------------------------

struct BlockCase {
    const char* name;
    // The bytes handed to the probe; the fields after it are what the probe must report about
    // them.
    Bytes file;
    // Lengths as the file states them, expected back unchanged even where they are 0 or far beyond
    // the data.
    uint32_t blockLength, gbixLength;
    // Bytes that follow the block's length field up to the end of the file, whatever the stated
    // length says: 28 bytes of linear texture less the first 8 give 20.
    uint64_t blockPresent;
    // Both stay 0 for textures that need no palette; otherwise entries is 2 to the power
    // indexBits, so 4 gives 16 and 8 gives 256.
    int indexBits, entries;
};

// Overwrites the four length bytes, which start 4 bytes after `header`, lowest byte first: 20
// becomes 14 00 00 00 in hex. The file is taken by value, so the caller's bytes stay as they were.
// `header` is where the texture's own header starts, which is 20 behind a 12-byte gbix (8 + 12).
Bytes WithBlockLength(Bytes file, size_t header, uint32_t length) {
    for (int i = 0; i < 4; ++i) file[header + 4 + size_t(i)] = uint8_t(length >> (8 * i));
    return file;
}

std::vector<BlockCase> BlockCases() {
    const Bytes linear = LinearTexture();  // 16 + 12 bytes
    // Sixteen 4-bit indices fill 8 bytes, so 16 + 8 - 8 = 16 bytes are present after the length
    // field.
    const Bytes index4 = TextureBytes(5, 1, 4, 4, Bytes(8, 0x21));
    const Bytes index8 = TextureBytes(6, 1, 4, 4, Bytes(16, 7));
    // The stated length is tried as 0, exact, far too large and too small (3 where 20 bytes
    // follow). The present count must not move with it. The last case has 5 bytes after its 16
    // indices, and they count as present too: 16 + 16 + 5 - 8 = 29.
    return {
        {"length not filled in", linear, 0, 0, 20, 0, 0},
        {"honest length", WithBlockLength(linear, 0, 20), 20, 0, 20, 0, 0},
        {"length that lies", WithBlockLength(linear, 0, 0xFFFFFFF0u), 0xFFFFFFF0u, 0, 20, 0, 0},
        {"behind a gbix", WithBlockLength(Concat(Gbix(12, 5, 12), linear), 20, 3), 3, 12, 20, 0, 0},
        {"4-bit indices", index4, 0, 0, 16, 4, 16},
        {"8-bit indices", Concat(index8, Bytes(5, 0)), 0, 0, 29, 8, 256},
    };
}

TEST(LibProbeBlocks, LengthsAndPaletteNeeds) {
    for (const BlockCase& c : BlockCases()) {
        SCOPED_TRACE(c.name);
        GuardedBytes file(c.file);
        kestrane_texture_info info;
        kestrane_texture_info_init(&info);
        // A length that lies must not make the probe fail: it is reported, not obeyed.
        ASSERT_EQ(kestrane_probe(file.data, file.size, &info), KESTRANE_OK);
        EXPECT_EQ(info.block_length, c.blockLength);
        EXPECT_EQ(info.gbix_length, c.gbixLength);
        EXPECT_EQ(info.block_present, c.blockPresent);
        EXPECT_EQ(info.index_bits, c.indexBits);
        EXPECT_EQ(info.palette_entries, c.entries);
    }
}

// A caller built against the first record: the library writes none of the
// later fields, which lie past the size it states.
TEST(LibProbeBlocks, TheFirstRecordSizeIsStillServed) {
    const Bytes file = WithBlockLength(LinearTexture(), 0, 20);
    kestrane_texture_info info;
    // The fill makes an untouched field recognisable. The init function is not used here because
    // it would state the full size.
    std::memset(&info, 0xEE, sizeof info);
    // The stated size ends exactly where the first later field begins, so a write to block_present
    // would already be past the caller's record.
    info.struct_size = offsetof(kestrane_texture_info, block_present);
    ASSERT_EQ(kestrane_probe(file.data(), file.size(), &info), KESTRANE_OK);
    // A field inside the stated size is still filled, which shows that the probe did its work and
    // did not just return early.
    EXPECT_EQ(info.width, 3);
    EXPECT_EQ(info.struct_size, offsetof(kestrane_texture_info, block_present));
    EXPECT_EQ(info.block_present, 0xEEEEEEEEEEEEEEEEull);
    EXPECT_EQ(info.palette_entries, int(0xEEEEEEEEu));
}

// ---- mip levels ----------------------------------------------------------------------

struct LevelTexture {
    const char* name;
    // Chains are tested on squares, so one side serves as both width and height, and halving it
    // down to 1 walks the levels.
    int pixelFormat, dataFormat, side;
    bool gbix;
};

// Covers the element sizes that LevelOf has to place: 16-bit texels, 4-bit and 8-bit indices, and
// 8-bit and 4-bit codes. Two entries sit behind a gbix, so offsets counted from the header instead
// of the file's start would show up.
const LevelTexture kLevelTextures[] = {
    {"twiddled 5-6-5", 1, 2, 8, false},   {"twiddled 1-5-5-5 behind a gbix", 0, 2, 16, true},
    {"twiddled 4-bit", 5, 6, 8, false},   {"twiddled 8-bit", 6, 8, 8, true},
    {"vq 4-4-4-4", 2, 4, 8, false},       {"small vq 5-6-5", 1, 17, 16, false},
};

Bytes MakeLevelTexture(const LevelTexture& t) {
    TextureSource s;
    s.pixelFormat = t.pixelFormat, s.dataFormat = t.dataFormat, s.width = s.height = t.side;
    s.gbix = t.gbix;
    // The seed depends on the case alone, so two calls for the same case give the same bytes and a
    // failure can be repeated. The first case, for instance, uses 8 * 31 + 2 = 250.
    FillRandomImage(&s, uint32_t(t.side * 31 + t.dataFormat));
    return EncodeTexture(s);
}

bool IsCodes(int dataFormat) {
    // Width 0 will do here, since nothing but the layout's kind is read.
    const model::Kind kind = model::LayoutOf(dataFormat, 0).kind;
    return kind == model::Vq || kind == model::SmallVq;
}

// Size of one stored element, be it a texel, an index or a code. The order matters: for codes the
// data format decides, and the pixel format then describes the codebook's texels, not the
// elements.
int ElementBits(const LevelTexture& t) {
    if (IsCodes(t.dataFormat)) return model::LayoutOf(t.dataFormat, 0).kind == model::SmallVq ? 4 : 8;
    return t.pixelFormat == 5 ? 4 : t.pixelFormat == 6 ? 8 : 16;
}

struct ModelLevel {
    // The offset counts from the start of the file, gbix included; the size is in whole bytes.
    uint64_t offset, size;
    Bytes alone;  // the level as a texture of its own, without a chain
};

// Where the model puts the level of side `side`, and that level as its own texture.
ModelLevel LevelOf(const Bytes& file, const LevelTexture& t, int side) {
    // The file must hold the whole level, because its bytes are copied below without a bounds
    // check.
    const uint64_t at = uint64_t(model::HeaderOffset(file.data(), file.size()));
    const model::Layout l = model::LayoutOf(t.dataFormat, uint32_t(t.side));
    const bool codes = IsCodes(t.dataFormat);
    const int bits = ElementBits(t);
    // A code covers 2 x 2 texels, so a level of side 8 has 4 codes a side and begins Mips(4) codes
    // into the chain. Side 1 has no half side to look up and is placed at code 0.
    const uint64_t first = codes ? (side == 1 ? 0 : model::Mips(uint32_t(side / 2))) : model::Mips(uint32_t(side));
    // Side 1 would halve to 0 codes; the max keeps the one code it needs.
    const uint64_t count = codes ? uint64_t(std::max(side / 2, 1)) * uint64_t(std::max(side / 2, 1))
                                 : uint64_t(side) * uint64_t(side);
    ModelLevel m;
    // The full-size level lies at the layout's data, the smaller ones within its chain. The
    // division rounds down to the byte in which the level's first element falls.
    m.offset = side == t.side ? at + l.data : at + l.chain + first * uint64_t(bits) / 8;
    // Rounds up, so that a lone 4-bit element still takes a byte: (1 * 4 + 7) / 8 = 1. Side 8 of a
    // small vq texture has 16 codes, hence 8 bytes.
    m.size = (count * uint64_t(bits) + 7) / 8;
    // The chainless format with the same element coding. Index textures become plain twiddled
    // ones, as their pixel format carries the index width.
    const int plain = codes ? (bits == 4 ? DataSmallVq : DataVq) : DataTwiddled;
    m.alone = EncodeHeader(t.pixelFormat, plain, side, side);
    const auto codebook = file.begin() + long(at + l.codebook);
    // All levels share the chain's one codebook, so each stand-alone texture needs its own copy
    // ahead of its codes.
    m.alone.insert(m.alone.end(), codebook, codebook + long(model::CodebookBytes(l.kind)));
    m.alone.insert(m.alone.end(), file.begin() + long(m.offset), file.begin() + long(m.offset + m.size));
    return m;
}

// Hands the status back instead of asserting it, since the callers also probe levels that must be
// refused.
kestrane_mip_level ProbeLevel(const GuardedBytes& file, int level, kestrane_status* status) {
    kestrane_mip_level out;
    kestrane_mip_level_init(&out);
    *status = kestrane_probe_mip_level(file.data, file.size, level, &out);
    return out;
}

TEST(LibMipLevels, PlacesAndVerdictsFollowTheChain) {
    for (const LevelTexture& t : kLevelTextures) {
        SCOPED_TRACE(t.name);
        const Bytes bytes = MakeLevelTexture(t);
        GuardedBytes file(bytes);
        kestrane_texture_info info;
        kestrane_texture_info_init(&info);
        ASSERT_EQ(kestrane_probe(file.data, file.size, &info), KESTRANE_OK);
        int levels = 0;
        // Level 0 is the full side and each further level halves it: side 8 gives 8, 4, 2, 1. The
        // loop ends when 1 / 2 becomes 0, which leaves `levels` holding the number of levels.
        for (int side = t.side; side >= 1; side /= 2, ++levels) {
            SCOPED_TRACE(side);
            kestrane_status status;
            const kestrane_mip_level got = ProbeLevel(file, levels, &status);
            ASSERT_EQ(status, KESTRANE_OK);
            const ModelLevel want = LevelOf(bytes, t, side);
            EXPECT_EQ(got.width, side);
            EXPECT_EQ(got.height, side);
            EXPECT_EQ(got.offset, want.offset);
            EXPECT_EQ(got.size, want.size);
            // Small levels may be ones the model does not convert as textures. The probe still
            // succeeds and places them; the refusal appears in decodes and verdict alone.
            const bool decodes = model::Plan(want.alone.data(), want.alone.size()).verdict == model::Converts;
            EXPECT_EQ(got.decodes, decodes ? 1 : 0);
            EXPECT_EQ(got.verdict, decodes ? KESTRANE_OK : KESTRANE_ERROR_OUTSIDE_LIMITS);
        }
        EXPECT_EQ(info.mip_levels, levels);
        kestrane_status status;
        // Levels count from 0, so the count itself is the first number past the end.
        const kestrane_mip_level past = ProbeLevel(file, levels, &status);
        EXPECT_EQ(status, KESTRANE_ERROR_MIP_LEVEL);
        EXPECT_EQ(past.size, 0u);
        ProbeLevel(file, -1, &status);
        EXPECT_EQ(status, KESTRANE_ERROR_MIP_LEVEL);
    }
}

// Bitmap rows of each level that decodes, keyed and opaque, are the rows the
// model gives for that level as a texture of its own.
TEST(LibMipLevels, EachLevelsBitmapIsTheModelsBitmapOfIt) {
    for (const LevelTexture& t : kLevelTextures) {
        SCOPED_TRACE(t.name);
        const Bytes bytes = MakeLevelTexture(t);
        GuardedBytes file(bytes);
        int level = 0;
        for (int side = t.side; side >= 1; side /= 2, ++level) {
            const ModelLevel want = LevelOf(bytes, t, side);
            for (bool keyed : {false, true}) {
                SCOPED_TRACE(std::to_string(side) + (keyed ? " keyed" : " opaque"));
                // The stand-alone texture goes through the model's whole conversion, so the
                // library's level decoding is checked without any chain arithmetic on the model's
                // side.
                const model::Conversion m = model::Convert(want.alone.data(), want.alone.size(), keyed);
                kestrane_buffer out = {nullptr, 0};
                const kestrane_status status = kestrane_decode_bitmap_level(file.data, file.size, keyed, level, nullptr, &out);
                if (m.verdict != model::Converts) {
                    EXPECT_EQ(status, KESTRANE_ERROR_OUTSIDE_LIMITS);
                    // A refusal leaves no buffer behind, so the loop can move on without freeing
                    // anything.
                    EXPECT_EQ(out.data, nullptr);
                    continue;
                }
                ASSERT_EQ(status, KESTRANE_OK);
                // The 54 bytes ahead of the rows count towards the size but are not compared; the
                // rows must match byte for byte.
                ASSERT_EQ(out.size, 54 + m.pixels.size());
                EXPECT_EQ(Bytes(out.data + 54, out.data + out.size), m.pixels);
                kestrane_free(out.data);
            }
        }
    }
}

// RGBA of a level: the model's texels of it at full range (index textures
// without a palette as grey levels).
Bytes ModelRgba(const Bytes& alone) {
    // Reads the header at offset 0, so it takes textures without a gbix, as LevelOf builds them.
    const model::Header h = model::ReadHeader(alone.data());
    const model::Layout l = model::LayoutOf(h.dataFormat, h.width);
    Bytes out;
    for (uint32_t y = 0; y < h.height; ++y)
        for (uint32_t x = 0; x < h.width; ++x) {
            // Index texels set the three colours only, so they keep this alpha of 255.
            uint8_t rgba[4] = {0, 0, 0, 255};
            if (l.kind == model::Twiddled && h.pixelFormat >= 5) {
                const uint64_t n = model::Position(x, y);
                // Two 4-bit indices share a byte, the even position in the low half: position 5 is
                // the high half of byte 2.
                const uint32_t v = h.pixelFormat == 6 ? alone[size_t(l.data + n)]
                                                      : (alone[size_t(l.data + n / 2)] >> (n & 1 ? 4 : 0)) & 15u;
                // Multiplying by 17 spreads 0..15 over the full range: 1 becomes 17 and 15 becomes
                // 255.
                rgba[0] = rgba[1] = rgba[2] = uint8_t(h.pixelFormat == 6 ? v : v * 17);
            } else if (l.kind == model::Twiddled) {
                model::ExpandWord(model::U16(&alone[size_t(l.data + 2 * model::Position(x, y))]), h.pixelFormat, rgba);
            } else {
                const uint64_t n = model::Position(x / 2, y / 2);
                const uint32_t code = l.kind == model::Vq ? alone[size_t(l.data + n)]
                                                          : (alone[size_t(l.data + n / 2)] >> (n & 1 ? 4 : 0)) & 15u;
                // A codebook entry is four 16-bit texels, 8 bytes, stored column by column. Texel
                // (3, 4) uses the code at (1, 2) and, with x odd and y even, entry texel 2, which
                // lies 4 bytes in.
                const uint64_t texel = l.codebook + 8 * code + 2 * ((x & 1) * 2 + (y & 1));
                model::ExpandWord(model::U16(&alone[size_t(texel)]), h.pixelFormat, rgba);
            }
            out.insert(out.end(), rgba, rgba + 4);
        }
    return out;
}

TEST(LibMipLevels, EachLevelsRgbaIsTheModelsTexels) {
    for (const LevelTexture& t : kLevelTextures) {
        SCOPED_TRACE(t.name);
        const Bytes bytes = MakeLevelTexture(t);
        GuardedBytes file(bytes);
        int level = 0;
        for (int side = t.side; side >= 1; side /= 2, ++level) {
            SCOPED_TRACE(side);
            const ModelLevel want = LevelOf(bytes, t, side);
            kestrane_rgba_options options;
            kestrane_rgba_options_init(&options);
            options.mip_level = level;
            // Has no starting value, so it may be read or freed only once the decode has returned
            // OK.
            kestrane_rgba_image image;
            const kestrane_status status = kestrane_decode_rgba(file.data, file.size, &options, nullptr, &image);
            if (model::Plan(want.alone.data(), want.alone.size()).verdict != model::Converts) {
                EXPECT_EQ(status, KESTRANE_ERROR_OUTSIDE_LIMITS);
                continue;
            }
            ASSERT_EQ(status, KESTRANE_OK);
            EXPECT_EQ(image.width, side);
            EXPECT_EQ(Bytes(image.pixels, image.pixels + image.size), ModelRgba(want.alone));
            kestrane_free(image.pixels);
        }
    }
}

// A chain of 16-bit texels before 8-bit indices holds no levels of that
// image, and a layout without a chain has level 0 alone.
TEST(LibMipLevels, LevelsThatAreNotTheImagesOwn) {
    const Bytes foreign = TextureBytes(6, 2, 4, 4, Bytes(2 * 6 + 16, 3));
    kestrane_mip_level level;
    kestrane_mip_level_init(&level);
    // The level exists in the chain, so the probe succeeds and gives its place; the verdict says
    // that it cannot be decoded as part of this image.
    ASSERT_EQ(kestrane_probe_mip_level(foreign.data(), foreign.size(), 1, &level), KESTRANE_OK);
    EXPECT_EQ(level.verdict, KESTRANE_ERROR_MIP_LEVEL);
    EXPECT_EQ(level.decodes, 0);
    // The chain is measured in its own 2-byte texels, although the image's indices take one byte
    // each.
    EXPECT_EQ(level.offset, 16u + 2 * model::Mips(2));
    kestrane_buffer out = {nullptr, 0};
    EXPECT_EQ(kestrane_decode_bitmap_level(foreign.data(), foreign.size(), 1, 1, nullptr, &out), KESTRANE_ERROR_MIP_LEVEL);
    EXPECT_EQ(out.data, nullptr);
    const Bytes linear = LinearTexture();
    // Unlike the foreign chain above, a layout without a chain has no level 1 to place, so the
    // call itself fails.
    EXPECT_EQ(kestrane_probe_mip_level(linear.data(), linear.size(), 1, &level), KESTRANE_ERROR_MIP_LEVEL);
    ASSERT_EQ(kestrane_probe_mip_level(linear.data(), linear.size(), 0, &level), KESTRANE_OK);
    EXPECT_EQ(level.offset, 16u);
    EXPECT_EQ(level.size, 12u);
    EXPECT_EQ(kestrane_decode_bitmap_level(linear.data(), linear.size(), 1, 1, nullptr, &out), KESTRANE_ERROR_MIP_LEVEL);
}

TEST(LibMipLevels, RefusedArguments) {
    const Bytes linear = LinearTexture();
    kestrane_mip_level level;
    kestrane_mip_level_init(&level);
    EXPECT_EQ(kestrane_probe_mip_level(linear.data(), linear.size(), 0, nullptr), KESTRANE_ERROR_INVALID_ARGUMENT);
    // A null pointer with a size is a caller's mistake, while null with size 0 is merely an empty
    // file, and so not a texture.
    EXPECT_EQ(kestrane_probe_mip_level(nullptr, 16, 0, &level), KESTRANE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(kestrane_probe_mip_level(nullptr, 0, 0, &level), KESTRANE_ERROR_NOT_TEXTURE);
    // Must follow the calls above, which need a valid record to reach the refusals they test.
    level.struct_size = sizeof level - 1;
    EXPECT_EQ(kestrane_probe_mip_level(linear.data(), linear.size(), 0, &level), KESTRANE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(kestrane_decode_bitmap_level(linear.data(), linear.size(), 1, 0, nullptr, nullptr),
              KESTRANE_ERROR_INVALID_ARGUMENT);
}

// ---- The probes of a texture's front alone (since 1.1.0) -----------------------------

struct FrontCase {
    const char* name;
    Bytes file;
    size_t front;  // the bytes held: to the header's end
};

std::vector<FrontCase> FrontCases() {
    const Bytes linear = LinearTexture();
    const Bytes twiddledChain = TextureBytes(1, 2, 8, 8, Bytes(2 * (1 + 4 + 16 + 64), 0x5A));
    // A 2048-byte codebook, then the codes of sides 1, 2, 4 and 8: 1 + 1 + 4 + 16.
    const Bytes vqChain = TextureBytes(1, 4, 8, 8, Bytes(2048 + 1 + 1 + 4 + 16, 3));
    const Bytes big = TextureBytes(1, 9, 64, 64, Bytes(2 * 64 * 64, 9));
    // A front behind a gbix is 8 bytes, the gbix's stated length and the 16-byte header: 8 + 8 +
    // 16 = 32, and 8 + 300 + 16 = 324. The file outside the limits is a header and nothing else,
    // so its front is the whole file.
    return {
        {"whole, bytes after it", Concat(linear, Bytes(100, 1)), 16},
        {"truncated", Bytes(linear.begin(), linear.end() - 3), 16},
        {"twiddled chain", twiddledChain, 16},
        {"vq chain behind a gbix", Concat(Gbix(8, 77, 8), vqChain), 32},
        {"linear 64 x 64, a long gbix", Concat(Gbix(300, 5, 300), big), 324},
        {"outside the limits", TextureBytes(1, 1, 4096, 4096, Bytes()), 16},
        {"not a texture", Bytes(40, 'x'), 24},
    };
}

// Uses EXPECT throughout, so one run reports every field that differs.
void ExpectSameInfo(const kestrane_texture_info& a, const kestrane_texture_info& b) {
    EXPECT_EQ(a.has_gbix, b.has_gbix);
    EXPECT_EQ(a.gbix_index, b.gbix_index);
    EXPECT_EQ(a.header_offset, b.header_offset);
    EXPECT_EQ(a.pixel_format, b.pixel_format);
    EXPECT_EQ(a.data_format, b.data_format);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.mip_levels, b.mip_levels);
    EXPECT_EQ(a.bytes_needed, b.bytes_needed);
    EXPECT_EQ(a.bytes_present, b.bytes_present);
    EXPECT_EQ(a.verdict, b.verdict);
    EXPECT_EQ(a.decodes, b.decodes);
    EXPECT_EQ(a.block_present, b.block_present);
    EXPECT_EQ(a.block_length, b.block_length);
    EXPECT_EQ(a.gbix_length, b.gbix_length);
    EXPECT_EQ(a.undecoded, b.undecoded);
}

// Only the front is held, guarded, so a probe that read past it faults.
TEST(LibProbeWithin, TheFrontAloneGivesTheWholeFilesFacts) {
    for (const FrontCase& c : FrontCases()) {
        SCOPED_TRACE(c.name);
        GuardedBytes whole(c.file), front(Bytes(c.file.begin(), c.file.begin() + long(c.front)));
        kestrane_texture_info all, part;
        kestrane_texture_info_init(&all);
        kestrane_texture_info_init(&part);
        const kestrane_status status = kestrane_probe(whole.data, whole.size, &all);
        // The whole file's own status is the yardstick, not OK, because the cases include a file
        // that is no texture.
        ASSERT_EQ(kestrane_probe_within(front.data, front.size, whole.size, &part), status);
        // The stated total counts as present, not the bytes held: the truncated case holds 16
        // bytes but must report 25.
        EXPECT_EQ(part.bytes_present, c.file.size());
        ExpectSameInfo(part, all);
        for (int level = 0; level < all.mip_levels; ++level) {
            kestrane_mip_level a, p;
            kestrane_mip_level_init(&a);
            kestrane_mip_level_init(&p);
            // Evaluates both calls, which fills p and a for the comparisons that follow.
            ASSERT_EQ(kestrane_probe_mip_level_within(front.data, front.size, whole.size, level, &p),
                      kestrane_probe_mip_level(whole.data, whole.size, level, &a));
            EXPECT_EQ(p.offset, a.offset) << level;
            EXPECT_EQ(p.size, a.size) << level;
            EXPECT_EQ(p.verdict, a.verdict) << level;
        }
    }
}

TEST(LibProbeWithin, ATotalBelowTheBytesHeldIsRefused) {
    const Bytes linear = LinearTexture();
    kestrane_texture_info info;
    kestrane_texture_info_init(&info);
    // One byte below the size held is the nearest total that contradicts it.
    EXPECT_EQ(kestrane_probe_within(linear.data(), linear.size(), linear.size() - 1, &info),
              KESTRANE_ERROR_INVALID_ARGUMENT);
    kestrane_mip_level level;
    kestrane_mip_level_init(&level);
    EXPECT_EQ(kestrane_probe_mip_level_within(linear.data(), linear.size(), 0, 0, &level),
              KESTRANE_ERROR_INVALID_ARGUMENT);
    // Holding nothing is allowed when the total is larger. Even though the result is an error, the
    // stated total is still written to the record.
    EXPECT_EQ(kestrane_probe_within(nullptr, 0, 100, &info), KESTRANE_ERROR_NOT_TEXTURE);
    EXPECT_EQ(info.bytes_present, 100u);
}

}  // namespace
