// libkestrane through its C interface alone: each call, the records it
// fills, the statuses it promises for hostile bytes and refused pointers,
// and the caller's allocator. Expected pixels come from the format's rules
// as the README states them; the viewer's bitmap is compared with what
// kestrane-convert writes.
#include <gtest/gtest.h>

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
    EXPECT_EQ(kestrane_version(), KESTRANE_VERSION_MAJOR * 10000u + KESTRANE_VERSION_MINOR * 100u +
                                      KESTRANE_VERSION_PATCH);
    EXPECT_STREQ(KESTRANE_VERSION_STRING, KESTRANE_PROJECT_VERSION);
}

TEST(LibStrerror, EveryStatusHasItsOwnWords) {
    std::set<std::string> seen;
    for (int s = KESTRANE_OK; s <= KESTRANE_ERROR_WRITE; ++s) {
        const char* text = kestrane_strerror(kestrane_status(s));
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(seen.insert(text).second) << "status " << s << " repeats " << text;
    }
    EXPECT_STREQ(kestrane_strerror(kestrane_status(15)), "unknown status");
    EXPECT_STREQ(kestrane_strerror(KESTRANE_ERROR_TRUNCATED), "data ends before the texture does");
}

// ---- kestrane_probe ----------------------------------------------------------------

struct ProbeCase {
    const char* name;
    Bytes file;
    kestrane_status status;  // of the call
    int hasGbix;
    uint32_t index;
    uint64_t offset;
    int pixel, data, width, height, levels;
    uint64_t needed;
    kestrane_status verdict;
};

// M(8) = 1 + 16 + 4 + 1 = 22 texels of chain before the 8 x 8 image.
std::vector<ProbeCase> ProbeCases() {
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
        EXPECT_EQ(info.decodes, c.status == KESTRANE_OK && c.verdict == KESTRANE_OK);
    }
}

TEST(LibProbe, RefusedArguments) {
    const Bytes file = LinearTexture();
    kestrane_texture_info info;
    kestrane_texture_info_init(&info);
    EXPECT_EQ(kestrane_probe(file.data(), file.size(), nullptr), KESTRANE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(kestrane_probe(nullptr, 16, &info), KESTRANE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(kestrane_probe(nullptr, 0, &info), KESTRANE_ERROR_NOT_TEXTURE);
    info.struct_size = sizeof info - 1;
    EXPECT_EQ(kestrane_probe(file.data(), file.size(), &info), KESTRANE_ERROR_INVALID_ARGUMENT);
}

}  // namespace
