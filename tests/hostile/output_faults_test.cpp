// Faults around the output: a file-size limit while writing, "out.bmp"
// being a directory, a read-only current directory and a source that
// cannot be read. Each is a failed conversion (-1, exit status 1) that
// leaves an earlier out.bmp byte for byte and no file of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "app/viewer.h"
#include "tests/hostile/hostile_support.h"
#include "tests/model/texture_writer.h"

namespace {

const std::vector<uint8_t> kEarlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r', 0, 255};

// An 8 by 8 twiddled texture: out.bmp is 54 + 192 = 246 bytes.
std::vector<uint8_t> Texture() {
    TextureSource s;
    s.pixelFormat = 1;
    s.dataFormat = 1;
    s.width = s.height = 8;
    for (int i = 0; i < 64; ++i) s.texels.push_back(uint16_t(0x1000 + i * 977));
    return EncodeTexture(s);
}
constexpr long long kBitmapBytes = 246;

// A linear 1024 by 200 texture, whose bitmap is written a band of rows at a
// time (64 rows of 3072 bytes).
std::vector<uint8_t> BandedTexture() {
    TextureSource s;
    s.pixelFormat = 1;
    s.dataFormat = 9;
    s.width = 1024;
    s.height = 200;
    FillRandomImage(&s, 5);
    return EncodeTexture(s);
}
constexpr long long kBandBytes = 64 * 3072;

// The output is the file at fault, with the system's reason for `error`.
void ExpectCannotWrite(const ProcessResult& run, int error) {
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "kestrane-convert: out.bmp: cannot be written: " + ErrnoText(error) + "\n");
}

// A full disk as far as the programs can tell: every write past the limit
// fails (EFBIG).
TEST(OutputFaults, FileSizeLimitLeavesTheEarlierBitmap) {
    // One limit before the first byte, one among the rows, and one in a
    // later band of a bitmap written band by band: where inside the file the
    // write stops is ReplaceFileWith's own test.
    const struct {
        std::vector<uint8_t> texture;
        long long limit;
    } kCases[] = {{Texture(), 0}, {Texture(), 100}, {BandedTexture(), 54 + 2 * kBandBytes + 1000}};
    for (const auto& c : kCases) {
        const long long limit = c.limit;
        for (bool earlier : {true, false}) {
            SCOPED_TRACE(std::to_string(limit) + (earlier ? " with an earlier out.bmp" : ""));
            ScratchDir dir;
            WriteBytes(dir.File("t.pvr"), c.texture);
            if (earlier) WriteBytes(dir.File("out.bmp"), kEarlier);
            const std::vector<std::string> before = FolderEntries(dir.path);
            RunLimits limits;
            limits.fileSizeLimit = limit;
            ExpectCannotWrite(RunProgram({ConverterPath(), dir.File("t.pvr")}, dir.path, limits), EFBIG);
            EXPECT_EQ(FolderEntries(dir.path), before);
            EXPECT_EQ(ViewerConversion(dir.path, dir.File("t.pvr"), limits).exitCode, 1);
            EXPECT_EQ(FolderEntries(dir.path), before);
            if (earlier) {
                EXPECT_EQ(ReadBytes(dir.File("out.bmp")), kEarlier);
            }
        }
    }
}

TEST(OutputFaults, FileSizeLimitOfTheWholeBitmapIsEnough) {
    ScratchDir dir;
    WriteBytes(dir.File("t.pvr"), Texture());
    RunLimits limits;
    limits.fileSizeLimit = kBitmapBytes;
    const ProcessResult run = RunProgram({ConverterPath(), dir.File("t.pvr")}, dir.path, limits);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadBytes(dir.File("out.bmp")).size(), size_t(kBitmapBytes));
}

TEST(OutputFaults, OutputThatIsADirectoryIsLeftAlone) {
    ScratchDir dir;
    WriteBytes(dir.File("t.pvr"), Texture());
    ASSERT_EQ(mkdir((dir.File("out.bmp")).c_str(), 0755), 0);
    WriteBytes(dir.File("out.bmp/inside"), kEarlier);
    const std::vector<std::string> before = FolderEntries(dir.path);
    ExpectCannotWrite(RunProgram({ConverterPath(), dir.File("t.pvr")}, dir.path), EISDIR);
    EXPECT_EQ(ViewerConversion(dir.path, dir.File("t.pvr")).exitCode, 1);
    EXPECT_EQ(FolderEntries(dir.path), before);  // the new file went with the failed rename
    struct stat st;
    ASSERT_EQ(stat((dir.File("out.bmp")).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(ReadBytes(dir.File("out.bmp/inside")), kEarlier);
}

// Permission bits do not bind root, so as root the program runs as
// "nobody"; where that cannot be had the test cannot make its fault.
bool PermissionsBind(RunLimits* limits) {
    if (!RunningAsRoot()) return true;
    limits->asNobody = CanDropToNobody();
    return limits->asNobody;
}

// The build tree may lie where "nobody" cannot reach (a home directory),
// so that user runs a copy in a scratch directory of its own.
const std::string& Converter(const RunLimits& limits) {
    if (!limits.asNobody) return ConverterPath();
    static ScratchDir dir;
    static const std::string copy = dir.File("kestrane-convert");
    if (!PathExists(copy)) {
        WriteBytes(copy, ReadBytes(ConverterPath()));
        chmod(copy.c_str(), 0755);
    }
    return copy;
}

TEST(OutputFaults, ReadOnlyDirectory) {
    RunLimits limits;
    if (!PermissionsBind(&limits))
        GTEST_SKIP() << "running as root without the right to switch user: permissions do not bind";
    for (bool earlier : {true, false}) {
        SCOPED_TRACE(earlier ? "with an earlier out.bmp" : "without out.bmp");
        ScratchDir dir;
        WriteBytes(dir.File("t.pvr"), Texture());
        if (earlier) WriteBytes(dir.File("out.bmp"), kEarlier);
        ASSERT_EQ(chmod(dir.path.c_str(), 0555), 0);
        ExpectCannotWrite(RunProgram({Converter(limits), dir.File("t.pvr")}, dir.path, limits), EACCES);
        EXPECT_EQ(ViewerConversion(dir.path, dir.File("t.pvr"), limits).exitCode, 1);
        EXPECT_EQ(PathExists(dir.File("out.bmp")), earlier);
        if (earlier) {
            EXPECT_EQ(ReadBytes(dir.File("out.bmp")), kEarlier);
        }
    }
}

TEST(OutputFaults, UnreadableSourceKeepsEarlierBitmap) {
    RunLimits limits;
    if (!PermissionsBind(&limits))
        GTEST_SKIP() << "running as root without the right to switch user: permissions do not bind";
    ScratchDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);  // writable for "nobody" too
    WriteBytes(dir.File("t.pvr"), Texture());
    ASSERT_EQ(chmod((dir.File("t.pvr")).c_str(), 0), 0);
    WriteBytes(dir.File("out.bmp"), kEarlier);
    ASSERT_EQ(chmod((dir.File("out.bmp")).c_str(), 0666), 0);
    const ProcessResult run = RunProgram({Converter(limits), dir.File("t.pvr")}, dir.path, limits);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "kestrane-convert: " + dir.File("t.pvr") + ": cannot be opened: " + ErrnoText(EACCES) + "\n");
    EXPECT_EQ(ViewerConversion(dir.path, dir.File("t.pvr"), limits).exitCode, 1);
    EXPECT_EQ(ReadBytes(dir.File("out.bmp")), kEarlier);
}

// Sources that cannot be read whatever the user: they must not block or
// be taken for an empty texture.
TEST(OutputFaults, SourceThatIsNotAFileKeepsEarlierBitmap) {
    ScratchDir dir;
    ASSERT_EQ(mkdir((dir.File("dir.pvr")).c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir.File("fifo.pvr")).c_str(), 0644), 0);
    WriteBytes(dir.File("out.bmp"), kEarlier);
    const struct { const char* name; std::string reason; } sources[] = {
        {"dir.pvr", "is a folder, not a texture"}, {"fifo.pvr", "not a regular file (a FIFO); only regular files are read"}};
    for (const auto& source : sources) {
        const std::string name = source.name;
        SCOPED_TRACE(name);
        const ProcessResult run = RunProgram({ConverterPath(), dir.File(name)}, dir.path);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "kestrane-convert: " + dir.File(name) + ": " + source.reason + "\n");
        EXPECT_EQ(ViewerConversion(dir.path, dir.File(name)).exitCode, 1);
        EXPECT_EQ(ReadBytes(dir.File("out.bmp")), kEarlier);
    }
}

}  // namespace
