// libkestrane through its C interface alone: each call, the records it
// fills, the statuses it promises for hostile bytes and refused pointers,
// and the caller's allocator. Expected pixels come from the format's rules
// as the README states them; the viewer's bitmap is compared with what
// kestrane-convert writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

#include <set>
#include <string>
#include <vector>

#include "kestrane/kestrane.h"
#include "tests/lib/lib_fixtures.h"
#include "tests/support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace libtest;

// ---- version and status words ----------------------------------------------------

TEST(LibVersion, MatchesTheHeaderAndTheProject) {
    // The number is packed in decimal, two digits each for minor and patch, so 1.2.3 would be
    // 10203.
    EXPECT_EQ(kestrane_version(), KESTRANE_VERSION_MAJOR * 10000u + KESTRANE_VERSION_MINOR * 100u +
                                      KESTRANE_VERSION_PATCH);
    EXPECT_STREQ(KESTRANE_VERSION_STRING, KESTRANE_PROJECT_VERSION);
}

TEST(LibStrerror, EveryStatusHasItsOwnWords) {
    std::set<std::string> seen;
    for (int s = KESTRANE_OK; s <= KESTRANE_ERROR_NOT_DECODED; ++s) {
        const char* text = kestrane_strerror(s);
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(seen.insert(text).second) << "status " << s << " repeats " << text;
    }
    // Any integer: those of no status have the same words, with no value
    // ever held in the enum that it cannot hold.
    for (const int status : {KESTRANE_ERROR_NOT_DECODED + 1, 15, 16, 100, -1, -5, INT_MIN, INT_MAX})
        EXPECT_STREQ(kestrane_strerror(status), "unknown status") << status;
    EXPECT_STREQ(kestrane_strerror(KESTRANE_ERROR_TRUNCATED), "data ends before the texture does");
}

// ---- kestrane_probe ----------------------------------------------------------------

struct ProbeCase {
    const char* name;
    Bytes file;
    kestrane_status status;  // of the call
    int hasGbix;
    uint32_t index;
    // Where the texture's header begins: 0, or past the GBIX tag, length and body. A 2-byte body
    // puts it at 8 + 2 = 10, and the index is then read from those two bytes alone.
    uint64_t offset;
    int pixel, data, width, height, levels;
    // Counted from the start of the file, GBIX included: 16 + 28 = 44 for the linear texture
    // behind an 8-byte body. The huge linear row needs more than 32 bits can hold.
    uint64_t needed;
    // What the record says about decoding, apart from the call's own status. Rows whose call fails
    // expect KESTRANE_OK here, so this alone does not mean that a file decodes.
    kestrane_status verdict;
};

// M(8) = 1 + 16 + 4 + 1 = 22 texels of chain before the 8 x 8 image.
std::vector<ProbeCase> ProbeCases() {
    // The file is 16 + 3 * 2 * 2 = 28 bytes, the number the rows built on it start from. Cutting
    // one byte leaves the header readable, so the call succeeds and only the verdict is
    // KESTRANE_ERROR_TRUNCATED.
    const Bytes linear = LinearTexture();
    const Bytes mips = TextureBytes(1, 2, 8, 8, Bytes(2 * 22 + 2 * 64, 0));
    return {
        {"plain", linear, KESTRANE_OK, 0, 0, 0, 1, 9, 3, 2, 1, 28, KESTRANE_OK},
        {"gbix", Concat(Gbix(8, 0x1F0, 8), linear), KESTRANE_OK, 1, 0x1F0, 16, 1, 9, 3, 2, 1, 44,
         KESTRANE_OK},
        {"short gbix body", Concat(Gbix(2, 0xBEEF, 2), linear), KESTRANE_OK, 1, 0xBEEF, 10, 1, 9, 3,
         2, 1, 38, KESTRANE_OK},
        {"mip chain", mips, KESTRANE_OK, 0, 0, 0, 1, 2, 8, 8, 4, 16 + 44 + 128, KESTRANE_OK},
        {"cut short", Bytes(linear.begin(), linear.end() - 1), KESTRANE_OK, 0, 0, 0, 1, 9, 3, 2, 1,
         28, KESTRANE_ERROR_TRUNCATED},
        {"twiddled too wide", TextureBytes(1, 1, 2048, 2, {}), KESTRANE_OK, 0, 0, 0, 1, 1, 2048, 2, 1,
         16, KESTRANE_ERROR_OUTSIDE_LIMITS},
        {"huge linear", TextureBytes(1, 9, 65535, 65535, {}), KESTRANE_OK, 0, 0, 0, 1, 9, 65535, 65535,
         1, 16 + 2ull * 65535 * 65535, KESTRANE_ERROR_TOO_LARGE},
        {"gbix past the end", Concat(Gbix(0xFFFFFFF0u, 1, 4), linear), KESTRANE_ERROR_NOT_TEXTURE, 0,
         0, 0, 0, 0, 0, 0, 0, 0, KESTRANE_OK},
        {"no magic", Bytes(32, 'x'), KESTRANE_ERROR_NOT_TEXTURE, 0, 0, 0, 0, 0, 0, 0, 0, 0, KESTRANE_OK},
        {"header cut", Bytes(linear.begin(), linear.begin() + 15), KESTRANE_ERROR_NOT_TEXTURE, 0, 0, 0,
         0, 0, 0, 0, 0, 0, KESTRANE_OK},
        {"gbix alone", Bytes{'G', 'B', 'I', 'X', 8}, KESTRANE_ERROR_NOT_TEXTURE, 0, 0, 0, 0, 0, 0, 0,
         0, 0, KESTRANE_OK},
    };
}

// The record is checked after failed calls too: they must still leave the caller's struct_size,
// the bytes present and zeros for the header facts.
TEST(LibProbe, HeaderFactsTable) {
    for (const ProbeCase& c : ProbeCases()) {
        SCOPED_TRACE(c.name);
        GuardedBytes file(c.file);  // a read past the end faults
        kestrane_texture_info info;
        kestrane_texture_info_init(&info);
        ASSERT_EQ(kestrane_probe(file.data, file.size, &info), c.status);
        EXPECT_EQ(info.struct_size, sizeof info);
        EXPECT_EQ(info.has_gbix, c.hasGbix);
        EXPECT_EQ(info.gbix_index, c.index);
        EXPECT_EQ(info.header_offset, c.offset);
        EXPECT_EQ(info.pixel_format, c.pixel);
        EXPECT_EQ(info.data_format, c.data);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.mip_levels, c.levels);
        EXPECT_EQ(info.bytes_needed, c.needed);
        EXPECT_EQ(info.bytes_present, c.file.size());
        EXPECT_EQ(info.verdict, c.verdict);
        // Both must hold, since a failed call also leaves the verdict at KESTRANE_OK.
        EXPECT_EQ(info.decodes, c.status == KESTRANE_OK && c.verdict == KESTRANE_OK);
    }
}

TEST(LibProbe, RefusedArguments) {
    const Bytes file = LinearTexture();
    kestrane_texture_info info;
    kestrane_texture_info_init(&info);
    EXPECT_EQ(kestrane_probe(file.data(), file.size(), nullptr), KESTRANE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(kestrane_probe(nullptr, 16, &info), KESTRANE_ERROR_INVALID_ARGUMENT);
    // An empty input may come with a null pointer; it is simply not a texture.
    EXPECT_EQ(kestrane_probe(nullptr, 0, &info), KESTRANE_ERROR_NOT_TEXTURE);
    info.struct_size = offsetof(kestrane_texture_info, undecoded) - 1;  // the first version's, less one
    EXPECT_EQ(kestrane_probe(file.data(), file.size(), &info), KESTRANE_ERROR_INVALID_ARGUMENT);
}

// Whether the texels are decoded, for textures that decode, and nothing
// for those that do not.
TEST(LibProbe, SaysWhichCodeIsNotDecoded) {
    const struct { int pf, df, w; int undecoded; } cases[] = {
        {1, 9, 4, KESTRANE_UNDECODED_NONE},        {3, 1, 4, KESTRANE_UNDECODED_NONE},
        {1, 13, 4, KESTRANE_UNDECODED_NONE},       {4, 1, 4, KESTRANE_UNDECODED_PIXEL_FORMAT},
        {6, 3, 4, KESTRANE_UNDECODED_PIXEL_FORMAT}, {9, 9, 4, KESTRANE_UNDECODED_PIXEL_FORMAT},
        {1, 11, 4, KESTRANE_UNDECODED_DATA_FORMAT}, {1, 255, 4, KESTRANE_UNDECODED_DATA_FORMAT},
        {3, 9, 3, KESTRANE_UNDECODED_NONE},  // odd YUV: does not decode at all
    };
    for (const auto& c : cases) {
        // The body is far longer than a 4-texel-high image of these widths needs, codebook
        // included, so no row is refused for being cut short.
        const Bytes file = TextureBytes(c.pf, c.df, c.w, 4, Bytes(4096, 0x11));
        kestrane_texture_info info;
        kestrane_texture_info_init(&info);
        // An unknown pixel or data format is not a failure of the call; it shows only in the
        // undecoded field.
        ASSERT_EQ(kestrane_probe(file.data(), file.size(), &info), KESTRANE_OK);
        EXPECT_EQ(info.undecoded, c.undecoded) << "PF " << c.pf << " DF " << c.df;
    }
}

// A caller built before the field was added passes the smaller record; the
// field's bytes are not its, and are left alone.
TEST(LibProbe, TheFirstVersionsRecordIsFilledUpToItsSize) {
    const Bytes file = TextureBytes(4, 1, 4, 4, Bytes(64, 0));
    kestrane_texture_info info;
    // Filled by hand instead of by the init call, so that bytes the library leaves alone can be
    // recognised afterwards.
    std::memset(&info, 0xEE, sizeof info);
    info.struct_size = offsetof(kestrane_texture_info, block_present);
    ASSERT_EQ(kestrane_probe(file.data(), file.size(), &info), KESTRANE_OK);
    EXPECT_EQ(info.decodes, 1);
    int untouched;
    // Built by the same fill, so the comparison holds whatever int value the pattern makes.
    std::memset(&untouched, 0xEE, sizeof untouched);
    EXPECT_EQ(info.undecoded, untouched);
    EXPECT_EQ(info.index_bits, untouched);
}

}  // namespace

// Programs built against the first header hold the first, shorter records
// and call the functions by name; programs built against this one get the
// macros, which pass their own sizeof. Neither may have a byte written past
// its record.
struct FirstInfo {
    // The library writes to this layout through a cast, so the order and types of the fields must
    // stay as they are even when kestrane_texture_info grows.
    size_t struct_size;
    int has_gbix;
    uint32_t gbix_index;
    uint64_t header_offset;
    int pixel_format, data_format, width, height, mip_levels;
    uint64_t bytes_needed, bytes_present;
    kestrane_status verdict;
    int decodes;
};
// The same frozen copy for the encoder's options: new options belong in the public record, not
// here, or the size these tests expect would change.
struct FirstEncodeOptions {
    size_t struct_size;
    int layout, pixel_format, mips, gbix;
    uint32_t global_index;
    int palette_encoding, dither, effort;
};

struct FirstRgbaOptions {
    size_t struct_size;
    const void* palette;
    size_t palette_size;
    uint32_t bank;
    int mip_level;
    int opaque;
};

// Puts guard bytes directly behind the record, runs the init on it and checks that the guard is
// unchanged. The init takes a void pointer so that each caller can cast to the public type itself.
template <typename Record, typename Init>
void ExpectInitStaysInside(Init init, size_t expectedSize) {
    struct Guarded {
        Record record;
        unsigned char guard[64];
    } g;
    // The guard has to be filled before the init runs, as its bytes are compared with this value
    // afterwards.
    std::memset(&g, 0xA5, sizeof g);
    init(reinterpret_cast<void*>(&g.record));
    EXPECT_EQ(g.record.struct_size, expectedSize);
    // A fatal assertion returns from this helper at the first changed byte, so one overrun does
    // not report up to 64 failures. It also requires the helper to return void.
    for (unsigned char b : g.guard) ASSERT_EQ(b, 0xA5) << "written past the record";
}

TEST(LibRecords, TheFirstVersionsInitWritesOnlyItsRecord) {
    ExpectInitStaysInside<FirstInfo>(
        [](void* r) { (kestrane_texture_info_init)(static_cast<kestrane_texture_info*>(r)); }, sizeof(FirstInfo));
    ExpectInitStaysInside<FirstEncodeOptions>(
        [](void* r) { (kestrane_encode_options_init)(static_cast<kestrane_encode_options*>(r)); },
        sizeof(FirstEncodeOptions));
    ExpectInitStaysInside<FirstRgbaOptions>(
        [](void* r) { (kestrane_rgba_options_init)(static_cast<kestrane_rgba_options*>(r)); },
        sizeof(FirstRgbaOptions));
    FirstEncodeOptions options;
    (kestrane_encode_options_init)(reinterpret_cast<kestrane_encode_options*>(&options));
    EXPECT_EQ(options.layout, KESTRANE_LAYOUT_TWIDDLED);
    EXPECT_EQ(options.pixel_format, KESTRANE_PIXEL_RGB565);
    EXPECT_EQ(options.effort, KESTRANE_EFFORT_NORMAL);
}

// Each record's struct_size against each version's size: one of them, or
// more than this library's, is served; below the first or between two is
// refused before anything is read past struct_size.
struct RecordCase {
    const char* name;
    std::vector<size_t> versions;  // each version's record, in order
    // The record's call with struct_size `size`, over zeroed room for it.
    kestrane_status (*call)(size_t size);
};

template <typename Record>
struct Roomy {
    Record record;
    unsigned char beyond[64];
};

kestrane_status ProbeSized(size_t size) {
    const Bytes file = LinearTexture();
    Roomy<kestrane_texture_info> r{};
    r.record.struct_size = size;
    return kestrane_probe(file.data(), file.size(), &r.record);
}
kestrane_status LevelSized(size_t size) {
    const Bytes file = LinearTexture();
    Roomy<kestrane_mip_level> r{};
    r.record.struct_size = size;
    return kestrane_probe_mip_level(file.data(), file.size(), 0, &r.record);
}
kestrane_status RgbaSized(size_t size) {
    const Bytes file = LinearTexture();
    Roomy<kestrane_rgba_options> r{};
    kestrane_rgba_options_init(&r.record);
    r.record.struct_size = size;
    kestrane_rgba_image image;
    const kestrane_status status = kestrane_decode_rgba(file.data(), file.size(), &r.record, nullptr, &image);
    kestrane_free(image.pixels);
    return status;
}
kestrane_status EncodeSized(size_t size) {
    const Bytes picture(4 * 4, 0x80);
    Roomy<kestrane_encode_options> r{};
    kestrane_encode_options_init(&r.record);
    r.record.struct_size = size;
    kestrane_encoded out;
    const kestrane_status status = kestrane_encode(&r.record, picture.data(), picture.size(), 2, 2, nullptr, &out);
    kestrane_free(out.texture.data);
    kestrane_free(out.palette.data);
    return status;
}

TEST(LibRecords, SizesBetweenTwoVersionsAreRefused) {
    const RecordCase cases[] = {
        {"texture_info", {offsetof(kestrane_texture_info, block_present), sizeof(kestrane_texture_info)}, ProbeSized},
        {"mip_level", {sizeof(kestrane_mip_level)}, LevelSized},
        {"rgba_options", {offsetof(kestrane_rgba_options, flags), sizeof(kestrane_rgba_options)}, RgbaSized},
        {"encode_options", {offsetof(kestrane_encode_options, mip_images), sizeof(kestrane_encode_options)},
         EncodeSized},
    };
    for (const RecordCase& c : cases) {
        std::set<size_t> sizes = {0, 1, sizeof(size_t)};
        for (const size_t v : c.versions) sizes.insert({v - 1, v, v + 1, v + 8});
        for (const size_t size : sizes) {
            SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(size) + " bytes");
            const bool served = size >= c.versions.back() ||
                                std::find(c.versions.begin(), c.versions.end(), size) != c.versions.end();
            EXPECT_EQ(c.call(size), served ? KESTRANE_OK : KESTRANE_ERROR_INVALID_ARGUMENT);
        }
    }
}

TEST(LibRecords, TheMacrosTakeTheCallersOwnSize) {
    kestrane_texture_info info;
    kestrane_texture_info_init(&info);
    // The macro passes the size of the record as this build knows it, while the bare function
    // states the first version's size.
    EXPECT_EQ(info.struct_size, sizeof info);
    kestrane_encode_options options;
    kestrane_encode_options_init(&options);
    EXPECT_EQ(options.struct_size, sizeof options);
    // A field outside the first record, so a 0 here shows that the macro's init reaches the later
    // fields as well.
    EXPECT_EQ(options.mip_image_count, 0);
    // A first-version record still probes, its later fields untouched.
    struct {
        FirstInfo first;
        unsigned char guard[64];
    } g;
    // This runs before the init, which then sets struct_size to the first record's size; the probe
    // reads that to know where to stop.
    std::memset(&g, 0xA5, sizeof g);
    (kestrane_texture_info_init)(reinterpret_cast<kestrane_texture_info*>(&g.first));
    // A 2 x 2 linear 5-6-5 texture: 16 bytes of header and 2 * 2 * 2 = 8 bytes of texels.
    const unsigned char texture[] = {'P', 'V', 'R', 'T', 24, 0, 0, 0, 1, 9, 0, 0, 2, 0, 2, 0,
                                     0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(kestrane_probe(texture, sizeof texture, reinterpret_cast<kestrane_texture_info*>(&g.first)),
              KESTRANE_OK);
    EXPECT_EQ(g.first.width, 2);
    EXPECT_EQ(g.first.decodes, 1);
    // Checked after both the init and the probe, so a stray write by either one shows here.
    for (unsigned char b : g.guard) ASSERT_EQ(b, 0xA5) << "the probe wrote past a first-version record";
}
