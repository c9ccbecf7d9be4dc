// Outputs that would destroy inputs: kestrane-convert and kestrane-encode
// refuse to write any file that the same run reads, however it is named
// (the same name, another spelling of it, a hard link, a symbolic link),
// with one line naming both files, exit status 1 and every file as it was.
#include <algorithm>
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "convert/png.h"
#include "tests/support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Args = std::vector<std::string>;

// Every entry of a flat folder: its bytes, or where it links to.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> entries;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return entries;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name, path = dir + "/" + name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        char target[512] = {};
        if (S_ISLNK(st.st_mode) && readlink(path.c_str(), target, sizeof target - 1) > 0)
            entries[name] = std::string("link to ") + target;
        else if (S_ISREG(st.st_mode))
            entries[name] = std::to_string(st.st_ino) + ":" + [&] {
                const Bytes b = ReadBytes(path);
                return std::string(b.begin(), b.end());
            }();
        else
            entries[name] = "folder";
    }
    closedir(d);
    return entries;
}

// A texture whose PVRT block states its own length, as a scan wants it.
Bytes Texture(int pixelFormat, uint32_t seed) {
    TextureSource s;
    s.pixelFormat = pixelFormat, s.dataFormat = 1, s.width = 8, s.height = 8;
    FillRandomImage(&s, seed);
    Bytes bytes = EncodeTexture(s);
    const size_t length = bytes.size() - 8;
    for (int i = 0; i < 4; ++i) bytes[4 + size_t(i)] = uint8_t(length >> (8 * i));
    return bytes;
}

Bytes Picture() {
    Bytes rgba(4 * 4 * 4, 255);
    for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = uint8_t(i * 3);
    uint8_t* png = nullptr;
    size_t size = 0;
    EXPECT_TRUE(EncodePng(rgba.data(), 4, 4, &png, &size));
    Bytes out(png, png + size);
    std::free(png);
    return out;
}

class ReadsTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mkdir(dir_.File("sub").c_str(), 0755), 0);
        WriteBytes(dir_.File("pic.png"), Picture());
        WriteBytes(dir_.File("t.pvr"), Texture(1, 7));
        WriteBytes(dir_.File("i.pvr"), Texture(6, 8));
        WriteBytes(dir_.File("i.pvp"), Bytes{'G', 'I', 'M', 'P', ' ', 'P', 'a', 'l', 'e', 't', 't', 'e', '\n',
                                             '1', ' ', '2', ' ', '3', '\n'});
        WriteBytes(dir_.File("pal.png"), ReadBytes(dir_.File("i.pvp")));
        ASSERT_EQ(link(dir_.File("pic.png").c_str(), dir_.File("hard.pvr").c_str()), 0);
        ASSERT_EQ(link(dir_.File("t.pvr").c_str(), dir_.File("hard.png").c_str()), 0);
        ASSERT_EQ(link(dir_.File("t.pvr").c_str(), dir_.File("t.bmp").c_str()), 0);
        ASSERT_EQ(symlink("pic.png", dir_.File("soft.pvr").c_str()), 0);
        ASSERT_EQ(symlink("i.pvp", dir_.File("i.png").c_str()), 0);
    }
    ProcessResult Run(const char* program, Args args) {
        args.insert(args.begin(), program);
        return RunProgram(args, dir_.path);
    }
    ScratchDir dir_;
};

struct Refusal {
    Args args;
    std::string output, read;  // as the line names them
};

std::string Line(const char* program, const Refusal& c) {
    return std::string(program) + ": " + c.output + ": would replace " + c.read + ", which this run reads\n";
}

TEST_F(ReadsTest, EncodeWritesNoFileItReads) {
    const Refusal cases[] = {
        {{"pic.png", "pic.png"}, "pic.png", "pic.png"},
        {{"pic.png", "./sub/../pic.png"}, "./sub/../pic.png", "pic.png"},
        {{"pic.png", "hard.pvr"}, "hard.pvr", "pic.png"},
        {{"pic.png", "soft.pvr"}, "soft.pvr", "pic.png"},
        {{"--like", "t.pvr", "pic.png", "t.pvr"}, "t.pvr", "t.pvr"},
        {{"--like", "t.pvr", "pic.png", "hard.png"}, "hard.png", "t.pvr"},
        {{"--pixel", "index8", "--palette-out", "pic.png", "pic.png", "new.pvr"}, "pic.png", "pic.png"},
    };
    const auto before = Snapshot(dir_.path);
    for (const Refusal& c : cases) {
        const ProcessResult r = Run(KESTRANE_ENCODE_PATH, c.args);
        EXPECT_EQ(r.exitCode, 1) << c.output;
        EXPECT_EQ(r.err, Line("kestrane-encode", c));
        EXPECT_EQ(Snapshot(dir_.path), before) << c.output;
    }
    EXPECT_EQ(Run(KESTRANE_ENCODE_PATH, {"pic.png", "sub/pic.pvr"}).exitCode, 0);
}

TEST_F(ReadsTest, ConvertWritesNoFileItReads) {
    const Refusal cases[] = {
        {{"t.pvr", "t.pvr"}, "t.pvr", "t.pvr"},
        {{"t.pvr", "sub/../t.pvr"}, "sub/../t.pvr", "t.pvr"},
        {{"t.pvr", "hard.png"}, "hard.png", "t.pvr"},
        {{"--thumbnail", "4", "t.pvr", "hard.png"}, "hard.png", "t.pvr"},
        {{"--palette", "pal.png", "i.pvr", "pal.png"}, "pal.png", "pal.png"},
        {{"i.pvr", "i.png"}, "i.png", "i.pvp"},                   // the palette beside it, through a link
        {{"-o", ".", "t.pvr"}, "./t.bmp", "t.pvr"},               // a batch: t.bmp is a hard link
        {{"--format", "png", "-o", ".", "i.pvr"}, "./i.png", "i.pvp"},
    };
    const auto before = Snapshot(dir_.path);
    for (const Refusal& c : cases) {
        const ProcessResult r = Run(KESTRANE_CONVERT_PATH, c.args);
        EXPECT_EQ(r.exitCode, 1) << c.output;
        // A batch (-o) ends with its summary.
        const bool batch = std::find(c.args.begin(), c.args.end(), "-o") != c.args.end();
        EXPECT_EQ(r.err, Line("kestrane-convert", c) + (batch ? "kestrane-convert: 0 converted, 1 failed\n" : ""));
        EXPECT_EQ(Snapshot(dir_.path), before) << c.output;
    }
    EXPECT_EQ(Run(KESTRANE_CONVERT_PATH, {"t.pvr", "sub/t.png"}).exitCode, 0);
}

// A scan with --extract names its outputs after the input and the offset:
// here the second input's own name, which the run has still to scan.
TEST_F(ReadsTest, ScanWritesNoFileItReadsAndScansItAfterwards) {
    const Bytes first = Texture(1, 9), second = Texture(0, 10);
    WriteBytes(dir_.File("a"), first);
    WriteBytes(dir_.File("a.00000000.pvr"), second);
    const ProcessResult r = Run(KESTRANE_CONVERT_PATH, {"--scan", "--extract", "a", "a.00000000.pvr"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "kestrane-convert: a: texture at 00000000: ./a.00000000.pvr: would replace "
                     "a.00000000.pvr, which this run reads\n"
                     "kestrane-convert: 1 converted, 1 failed, 0 skipped (0 overlapping, 0 truncated, "
                     "0 not textures)\n");
    EXPECT_EQ(ReadBytes(dir_.File("a.00000000.pvr")), second);
    // Neither of the refused texture's outputs is written, not even the bitmap.
    EXPECT_FALSE(PathExists(dir_.File("a.00000000.bmp")));
    EXPECT_EQ(ReadBytes(dir_.File("a.00000000.00000000.pvr")), second);
    EXPECT_TRUE(PathExists(dir_.File("a.00000000.00000000.bmp")));
}

}  // namespace
