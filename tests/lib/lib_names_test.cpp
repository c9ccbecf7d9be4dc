// Version 1.1.0's names of a header's codes: the stable words kestrane-info
// and the scan's list print, for every code the format gives a meaning and
// "unknown" for every other integer a caller may pass.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

#include "kestrane/kestrane.h"

namespace {

struct CodeName {
    int code;
    const char* name;
};

// The header's byte 8: the texel's colour encoding.
const CodeName kPixelFormats[] = {
    {0, "argb1555"}, {1, "rgb565"}, {2, "argb4444"}, {3, "yuv422"},
    {4, "bump-map"}, {5, "index4"}, {6, "index8"},
};

// The header's byte 9: the layout, and the mip chain before it.
const CodeName kDataFormats[] = {
    {1, "twiddled"},       {2, "twiddled-mips16"}, {3, "vq"},          {4, "vq-mips"},
    {5, "twiddled-5"},     {6, "twiddled-mips4"},  {7, "twiddled-7"},  {8, "twiddled-mips8"},
    {9, "linear"},         {11, "stride"},         {13, "twiddled-rect"}, {16, "small-vq"},
    {17, "small-vq-mips"},
};

template <size_t N>
const char* Expected(const CodeName (&table)[N], int code) {
    for (const CodeName& row : table)
        if (row.code == code) return row.name;
    return "unknown";
}

// Every byte value and the ints around them: each named as the table says,
// never NULL, and no two codes share a name.
template <size_t N>
void CheckNames(const CodeName (&table)[N], const char* (*name)(int)) {
    std::set<std::string> seen;
    for (int code : {INT_MIN, -1, 256, 65536, INT_MAX}) EXPECT_STREQ(name(code), "unknown") << code;
    for (int code = 0; code < 256; ++code) {
        const char* got = name(code);
        ASSERT_NE(got, nullptr) << code;
        EXPECT_STREQ(got, Expected(table, code)) << code;
        if (std::string(got) != "unknown") {
            EXPECT_TRUE(seen.insert(got).second) << got;
        }
    }
    EXPECT_EQ(seen.size(), N);
}

TEST(LibNames, PixelFormats) { CheckNames(kPixelFormats, kestrane_pixel_format_name); }

TEST(LibNames, DataFormats) { CheckNames(kDataFormats, kestrane_data_format_name); }

}  // namespace
