// Durability on request: without --sync no program flushes anything (the
// outputs are still replaced through a new file that takes the name whole); with
// it a single output is flushed, then its folder, and a batch or scan
// flushes its output's file system once, at the end. The flushes are the
// programs' own system calls, watched through strace.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char kStrace[] = "/usr/bin/strace";  // where Debian's package puts it

// An 8 x 8 twiddled 5-6-5 texture: "PVRT", the length after it, pixel
// format 1, data format 1, two bytes unused, the sides, then 64 texels.
Bytes SmallTexture() {
    Bytes t = {'P', 'V', 'R', 'T', 8 + 128, 0, 0, 0, 1, 1, 0, 0, 8, 0, 8, 0};
    for (int i = 0; i < 128; ++i) t.push_back(uint8_t(i * 37 + 11));
    return t;
}

struct SyncCase {
    const char* name;
    bool encoder;                   // kestrane-encode, else kestrane-convert
    std::vector<std::string> args;  // run in the scratch folder
    std::vector<std::string> flushes;  // "CALL WHAT": WHAT is "tmp" or a folder
};

class SyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (RunProgram({kStrace, "-o", "/dev/null", "/bin/true"}, dir_.path).exitCode != 0)
            GTEST_SKIP() << "strace is missing (scripts/deps/build.txt) or may not trace here";
        char real[PATH_MAX];
        ASSERT_NE(realpath(dir_.path.c_str(), real), nullptr);
        real_ = real;
        WriteBytes(dir_.File("t.pvr"), SmallTexture());
        WriteBytes(dir_.File("u.pvr"), SmallTexture());
        Bytes blob(300, 0x5A);
        const Bytes t = SmallTexture();
        blob.insert(blob.begin() + 100, t.begin(), t.end());
        WriteBytes(dir_.File("blob.bin"), blob);
        ASSERT_EQ(RunProgram({KESTRANE_CONVERT_PATH, "t.pvr", "pic.bmp"}, dir_.path).exitCode, 0);
        ASSERT_EQ(RunProgram({"/bin/mkdir", "out"}, dir_.path).exitCode, 0);
    }

    // What a traced name stands for: a temporary file (named, or one without
    // a name yet, which the kernel shows as "#INODE"), or the
    // folder relative to the scratch one ("." for itself).
    std::string What(const std::string& path) const {
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".tmp") == 0) return "tmp";
        if (std::regex_search(path, std::regex(R"((^|/)#\d+( \(deleted\))?$)"))) return "tmp";
        if (path == real_) return ".";
        if (path.compare(0, real_.size() + 1, real_ + "/") == 0) return path.substr(real_.size() + 1);
        return path;
    }

    // The flushing calls of one run, in order.
    std::vector<std::string> Flushes(const SyncCase& c) {
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string noLeakCheck = "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":detect_leaks=0";
        std::vector<std::string> args = {kStrace, "-f", "-y", "-e", "trace=fsync,fdatasync,syncfs,sync",
                                         "-o", dir_.File("trace"), "-E", noLeakCheck,
                                         c.encoder ? KESTRANE_ENCODE_PATH : KESTRANE_CONVERT_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = RunProgram(args, dir_.path);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const Bytes trace = ReadBytes(dir_.File("trace"));
        std::istringstream lines(std::string(trace.begin(), trace.end()));
        const std::regex call(R"(\b(fsync|fdatasync|syncfs|sync)\((?:\d+<([^>]*)>)?)");
        std::vector<std::string> out;
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (std::regex_search(line, m, call)) out.push_back(m[1].str() + " " + What(m[2].str()));
        }
        return out;
    }

    ScratchDir dir_;
    std::string real_;
};

TEST_F(SyncTest, FlushesOnlyWithSyncAndThenAsTheOutputsNeed) {
    const SyncCase cases[] = {
        {"one bitmap", false, {"t.pvr", "o.bmp"}, {}},
        {"one bitmap, default name", false, {"t.pvr"}, {}},
        {"one PNG", false, {"t.pvr", "o.png"}, {}},
        {"thumbnail", false, {"--thumbnail", "4", "t.pvr", "th.png"}, {}},
        {"batch", false, {"-j", "2", "-o", "out", "t.pvr", "u.pvr"}, {}},
        {"scan", false, {"--scan", "--extract", "-o", "out", "blob.bin"}, {}},
        {"texture", true, {"pic.bmp", "e.pvr"}, {}},
        {"index texture", true, {"--pixel", "index8", "pic.bmp", "i.pvr"}, {}},
        {"one bitmap --sync", false, {"--sync", "t.pvr", "o.bmp"}, {"fsync tmp", "fsync ."}},
        {"into a folder --sync", false, {"--sync", "t.pvr", "out/o.png"}, {"fsync tmp", "fsync out"}},
        {"thumbnail --sync", false, {"--sync", "--thumbnail", "4", "t.pvr", "th.png"}, {"fsync tmp", "fsync ."}},
        {"standard output --sync", false, {"--sync", "t.pvr", "-"}, {}},
        {"batch --sync", false, {"--sync", "-j", "2", "-o", "out", "t.pvr", "u.pvr"}, {"syncfs out"}},
        {"scan --sync", false, {"--sync", "--scan", "--extract", "-o", "out", "blob.bin"}, {"syncfs out"}},
        {"scan here --sync", false, {"--sync", "--scan", "blob.bin"}, {"syncfs ."}},
        {"texture --sync", true, {"--sync", "pic.bmp", "e.pvr"}, {"fsync tmp", "fsync ."}},
        {"index texture --sync", true, {"--sync", "--pixel", "index8", "pic.bmp", "out/i.pvr"},
         {"fsync tmp", "fsync out", "fsync tmp", "fsync out"}},
    };
    for (const SyncCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Flushes(c), c.flushes);
    }
}

}  // namespace
