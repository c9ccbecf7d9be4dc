// The programs on files that state, or hold, far more than the picture
// they make: each runs under an address-space limit of 96 MiB, which the
// run needs a third of, and which a program that held the file's other
// bytes (a hole to 2 GiB - 1 behind a 2 x 2 texture, a GBIX block as long,
// the 128 MiB of texels kestrane-info only describes) or a record of each
// of a million scan candidates could not stay under; kestrane-encode
// --like reads its model as the converter reads a texture. The files are sparse,
// so they cost no disk. The limits of each are measured beside the others
// by bench/program_bounds.py.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/hostile/hostile_support.h"
#include "tests/sanitizers.h"
#include "tests/model/texture_writer.h"

namespace {

constexpr long long kLimit = 96LL << 20;
constexpr uintmax_t kTwoGiB = (uintmax_t{1} << 31) - 1;

struct BoundCase {
    const char* name;
    std::vector<std::string> args;  // after the program
    int exitCode;
    const char* says;  // on standard output, or empty
};

void WriteSparse(const std::string& path, const std::vector<uint8_t>& front, uintmax_t size,
                 const std::vector<uint8_t>& back = {}) {
    WriteBytes(path, front);
    std::filesystem::resize_file(path, size - back.size());
    FILE* file = std::fopen(path.c_str(), "ab");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::fwrite(back.data(), 1, back.size(), file), back.size());
    std::fclose(file);
}

class ProgramBounds : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef KESTRANE_ASAN
        GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#endif
        const std::vector<uint8_t> tiny = TextureBytes(1, 9, 2, 2, std::vector<uint8_t>(8, 0x5A));
        WriteSparse(dir_.File("tail.pvr"), tiny, kTwoGiB);
        // A GBIX block reaching to the texture in the file's last 24 bytes.
        WriteSparse(dir_.File("gbix.pvr"), WithGbix(uint32_t(kTwoGiB - 8 - 24), {}, {}), kTwoGiB, tiny);
        // Linear 5-6-5 8192 x 8192, whole: 128 MiB of zero texels.
        WriteSparse(dir_.File("linear.pvr"), TextureBytes(1, 9, 8192, 8192, {}), 16 + (uintmax_t{128} << 20));
        // 4 MiB of "PVRT": a candidate every 4 bytes.
        std::vector<uint8_t> pvrt;
        for (int i = 0; i < (1 << 20); ++i) pvrt.insert(pvrt.end(), {'P', 'V', 'R', 'T'});
        WriteBytes(dir_.File("pvrt.bin"), pvrt);
        WriteBytes(dir_.File("p.bmp"), BitmapFile(24, 2, 2, std::vector<uint8_t>(16, 0x80)));
    }

    ScratchDir dir_;
};

TEST_F(ProgramBounds, HostileFilesStayFarUnderTheLimit) {
    const BoundCase cases[] = {
        {"info, a hole behind", {KESTRANE_INFO_PATH, "tail.pvr"}, 0, "24 needed, 2147483647 present"},
        {"info, a long gbix", {KESTRANE_INFO_PATH, "gbix.pvr"}, 0, "header at      2147483623"},
        {"info, 128 MiB of texels", {KESTRANE_INFO_PATH, "linear.pvr"}, 0, "134217744 needed, 134217744 present"},
        {"bitmap, a hole behind", {KESTRANE_CONVERT_PATH, "tail.pvr", "out.bmp"}, 0, ""},
        {"png, a hole behind", {KESTRANE_CONVERT_PATH, "tail.pvr", "out.png"}, 0, ""},
        {"bitmap, a long gbix", {KESTRANE_CONVERT_PATH, "gbix.pvr", "out.bmp"}, 0, ""},
        {"encode like a texture with a hole behind", {KESTRANE_ENCODE_PATH, "--like", "tail.pvr", "p.bmp", "out.pvr"}, 0,
         ""},
        {"scan list", {KESTRANE_CONVERT_PATH, "--scan", "--list", "pvrt.bin"}, 0, "0 found, 1048576 skipped"},
        {"scan list json", {KESTRANE_CONVERT_PATH, "--scan", "--list", "--json", "pvrt.bin"}, 0,
         "\"not_textures\":1048573"},
    };
    RunLimits limits;
    limits.addressSpaceLimit = kLimit;
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult r = RunProgram(c.args, dir_.path, limits);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out.substr(0, 2000);
    }
    EXPECT_EQ(ReadBytes(dir_.File("out.bmp")).size(), 54u + 2 * 8);
    EXPECT_TRUE(PathExists(dir_.File("out.png")));
    EXPECT_EQ(ReadBytes(dir_.File("out.pvr")).size(), 16u + 8);
}

}  // namespace
