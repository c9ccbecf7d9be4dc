// kestrane-convert's folder walk (-r): it leaves out its own output folder,
// reports every folder it cannot read, and never follows a link, not even
// one put in place of a file or folder after the tree was listed.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "platform/posix_text.h"
#include "tests/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Texture(uint32_t seed) {
    TextureSource s;
    s.pixelFormat = 1, s.dataFormat = 1, s.width = 8, s.height = 4;
    FillRandomImage(&s, seed);
    return EncodeTexture(s);
}

// The bitmap's pixel rows, as the texture of `seed` converts.
Bytes Pixels(uint32_t seed) {
    TextureSource s;
    s.pixelFormat = 1, s.dataFormat = 1, s.width = 8, s.height = 4;
    FillRandomImage(&s, seed);
    return ExpectedPixels(s, true);
}

Bytes PixelsOf(const std::string& bmp) {
    const Bytes out = ReadBytes(bmp);
    return out.size() < 54 ? Bytes{} : Bytes(out.begin() + 54, out.end());
}

// Every file below `dir`, as relative paths; folders end in "/".
std::set<std::string> Under(const std::string& dir, const std::string& prefix = "") {
    std::set<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (lstat((dir + "/" + name).c_str(), &st) != 0) continue;
        if (!S_ISDIR(st.st_mode)) {
            names.insert(prefix + name);
            continue;
        }
        names.insert(prefix + name + "/");
        for (const std::string& inner : Under(dir + "/" + name, prefix + name + "/")) names.insert(inner);
    }
    closedir(d);
    return names;
}

class WalkTest : public testing::Test {
protected:
    void Tree(const std::vector<std::string>& folders, const std::vector<std::string>& files) {
        for (const std::string& f : folders) ASSERT_EQ(mkdir(dir_.File(f).c_str(), 0777), 0) << f;
        uint32_t seed = 1;
        for (const std::string& f : files) WriteBytes(dir_.File(f), Texture(seed++));
    }
    ScratchDir dir_;
};

// An output folder inside the tree held the run's own bitmaps and was walked
// into, one level deeper at each pass, until the depth limit refused it.
TEST_F(WalkTest, LeavesItsOwnOutputFolderOut) {
    Tree({"tree", "tree/sub", "tree/out"}, {"tree/a.pvr", "tree/sub/b.pvr"});
    for (int pass = 0; pass < 2; ++pass) {
        const ProcessResult r = RunProgram({KESTRANE_CONVERT_PATH, "-r", "-o", "tree/out", "tree"}, dir_.path);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "kestrane-convert: 2 converted, 0 failed\n");
        EXPECT_EQ(Under(dir_.File("tree/out")), (std::set<std::string>{"a.bmp", "sub/", "sub/b.bmp"}));
    }
    // Named another way, it is still the same folder.
    const ProcessResult r = RunProgram({KESTRANE_CONVERT_PATH, "-r", "-o", "tree/sub/../out", "tree"}, dir_.path);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Under(dir_.File("tree/out")), (std::set<std::string>{"a.bmp", "sub/", "sub/b.bmp"}));
    EXPECT_EQ(PixelsOf(dir_.File("tree/out/sub/b.bmp")), Pixels(2));
}

// Permission bits do not bind root, so as root the program runs as
// "nobody", from a copy that user can reach.
TEST_F(WalkTest, ReportsAFolderItCannotRead) {
    RunLimits limits;
    limits.asNobody = RunningAsRoot();
    if (limits.asNobody && !CanDropToNobody())
        GTEST_SKIP() << "running as root without the right to switch user: permissions do not bind";
    const std::string program = dir_.File("kestrane-convert");
    WriteBytes(program, ReadBytes(KESTRANE_CONVERT_PATH));
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    const struct { mode_t mode; const char* what; } cases[] = {{0000, "no rights"}, {0644, "read, no search"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir run;
        ASSERT_EQ(chmod(run.path.c_str(), 0777), 0);
        for (const char* f : {"tree", "tree/locked", "tree/sub", "out"}) {
            ASSERT_EQ(mkdir(run.File(f).c_str(), 0700), 0);
            ASSERT_EQ(chmod(run.File(f).c_str(), 0777), 0);  // whatever the umask
        }
        WriteBytes(run.File("tree/a.pvr"), Texture(1));
        WriteBytes(run.File("tree/locked/b.pvr"), Texture(2));
        WriteBytes(run.File("tree/sub/c.pvr"), Texture(3));
        ASSERT_EQ(chmod(run.File("tree/locked").c_str(), c.mode), 0);
        const ProcessResult r = RunProgram({program, "-r", "-o", "out", "tree"}, run.path, limits);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "kestrane-convert: tree/locked: folder cannot be read: " + ErrnoText(EACCES) + "\n"
                         "kestrane-convert: 2 converted, 1 failed\n");
        // No empty output folder stands for the folder left out.
        EXPECT_EQ(Under(run.File("out")), (std::set<std::string>{"a.bmp", "sub/", "sub/c.bmp"}));
    }
}

// The listing and the conversions are apart in time: here the tree is
// listed, then changed, then converted, each swap put in deterministically.
TEST_F(WalkTest, FollowsNoLinkPutInAfterTheListing) {
    Tree({"tree", "tree/sub", "tree/sub/deep", "tree/keep", "outside", "outside/deep", "out"},
         {"tree/a.pvr", "tree/sub/b.pvr", "tree/sub/deep/c.pvr", "tree/keep/d.pvr", "outside/a.pvr",
          "outside/b.pvr", "outside/deep/c.pvr"});
    std::vector<BatchJob> jobs;
    const std::wstring out = WideFromUtf8(dir_.File("out").c_str());
    AddTreeJobs(WideFromUtf8(dir_.File("tree").c_str()), out.c_str(), ImageBmp, &jobs);
    ASSERT_EQ(jobs.size(), 4u);
    const auto swap = [this](const std::string& path, const std::string& target) {
        ASSERT_EQ(rename(dir_.File(path).c_str(), dir_.File(path + ".old").c_str()), 0);
        ASSERT_EQ(symlink(dir_.File(target).c_str(), dir_.File(path).c_str()), 0);
    };
    swap("tree/a.pvr", "outside/a.pvr");      // a file for a link to a file
    swap("tree/sub/deep", "outside/deep");    // the deepest folder for a link
    swap("tree/sub", "outside");              // a folder on the way for a link
    int status = -1;
    const std::string err = CaptureStderr([&] { status = RunBatch(jobs, 1, BatchFormat{ImageBmp, true, nullptr, 0}, BatchReport{true, false}); });
    EXPECT_EQ(status, 1);
    const std::string tree = dir_.File("tree");
    // No link is followed at any step (O_NOFOLLOW): the system's reason.
    const std::string why = ": cannot be opened: " + ErrnoText(ELOOP) + "\n";
    EXPECT_EQ(err, "kestrane-convert: " + tree + "/a.pvr" + why + "kestrane-convert: " + tree + "/sub/b.pvr" + why +
                       "kestrane-convert: " + tree + "/sub/deep/c.pvr" + why);
    EXPECT_EQ(Under(dir_.File("out")), (std::set<std::string>{"keep/", "keep/d.bmp", "sub/", "sub/deep/"}));
    EXPECT_EQ(PixelsOf(dir_.File("out/keep/d.bmp")), Pixels(4));
}

const char kStrace[] = "/usr/bin/strace";  // where Debian's package puts it

// No test can slip a link in between a folder's open and its file's, so
// the program's opens are watched instead: every open that can read a
// walked texture is made from its folder's descriptor with O_NOFOLLOW.
// (Opens with O_PATH only ask who a file is, for the check that no output
// replaces an input.)
TEST_F(WalkTest, OpensEachTextureFromItsFolderWithoutFollowingALink) {
    if (RunProgram({kStrace, "-o", "/dev/null", "/bin/true"}, dir_.path).exitCode != 0)
        GTEST_SKIP() << "strace is missing (scripts/deps/build.txt) or may not trace here";
    Tree({"tree", "tree/sub", "out"}, {"tree/a.pvr", "tree/sub/b.pvr"});
    // LeakSanitizer cannot run under ptrace; the other tests look for leaks.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string noLeakCheck = "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":detect_leaks=0";
    const ProcessResult r = RunProgram({kStrace, "-f", "-e", "trace=open,openat,openat2", "-o", dir_.File("trace"),
                                        "-E", noLeakCheck, KESTRANE_CONVERT_PATH, "-r", "-j", "2", "-o", "out",
                                        "tree"},
                                       dir_.path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Bytes trace = ReadBytes(dir_.File("trace"));
    std::istringstream lines(std::string(trace.begin(), trace.end()));
    std::set<std::string> read;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(".pvr\"") == std::string::npos || line.find("O_PATH") != std::string::npos) continue;
        SCOPED_TRACE(line);
        const size_t call = line.find("openat(");
        ASSERT_NE(call, std::string::npos);
        const size_t comma = line.find(", \"", call), end = line.find('"', comma + 3);
        ASSERT_NE(end, std::string::npos);
        EXPECT_NE(line.substr(call + 7, comma - call - 7), "AT_FDCWD");
        EXPECT_NE(line.find("O_NOFOLLOW"), std::string::npos);
        read.insert(line.substr(comma + 3, end - comma - 3));
    }
    EXPECT_EQ(read, (std::set<std::string>{"a.pvr", "b.pvr"}));
}

}  // namespace
