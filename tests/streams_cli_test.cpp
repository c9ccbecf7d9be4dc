// Standard input and standard output through both programs' command lines:
// a stream is read only as far as its first bytes allow (refused at once
// when they show no texture or picture, to the texture's own end, or to a
// picture's bound and refused as it passes it), a stream the system refuses
// is named "standard input" or "standard output" with the system's reason,
// and a path that is no regular file is refused for what it is.
//
// The endless streams (cat /dev/zero) are the check that a read stops: a
// program that read on would end only at the 2 GiB limit, with another line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/model/png_files.h"
#include "tests/model/texture_writer.h"
#include "tests/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Texture(int w, int h, bool gbix) {
    TextureSource s;
    s.pixelFormat = PixelRgb565, s.dataFormat = DataTwiddled, s.width = w, s.height = h;
    s.gbix = gbix;
    FillRandomImage(&s, 11);
    return EncodeTexture(s);
}

Bytes Picture(uint32_t w, uint32_t h) {
    const PngKind kind = {w, h, 8, 6, 0};
    const PngBytes rows = PngRows(kind, [](uint32_t x, uint32_t y, int c) { return (x * 3 + y * 7 + uint32_t(c)) & 255; });
    return PngFile({PngIhdr(w, h), PngChunk("IDAT", PngZlib(rows)), PngChunk("IEND", {})});
}

// With SIGPIPE ignored, a command between these writes into a pipe whose
// reader ends at once, and the script exits with its status.
const std::string kReaderGone = "trap '' PIPE; s=$( { { ";
const std::string kStatus = "; echo $? >&4; } | : ; } 4>&1 ); exit $s";

struct Case {
    const char* name;
    // Run by /bin/sh in the scratch folder, the program as "$0".
    std::string script;
    int exitCode;
    std::string err;
};

class StreamsTest : public testing::Test {
protected:
    void SetUp() override {
        WriteBytes(dir_.File("t.pvr"), Texture(8, 4, false));
        WriteBytes(dir_.File("g.pvr"), Texture(8, 4, true));
        // 1024 x 1024: a bitmap of 4 MiB, more than any pipe holds.
        WriteBytes(dir_.File("large.pvr"), Texture(1024, 1024, false));
        // A header alone: what it needs comes from the endless stream behind it.
        WriteBytes(dir_.File("head.pvr"), EncodeHeader(PixelRgb565, DataTwiddled, 8, 4));
        // 32768 x 49152 linear 5-6-5 texels: 3 GiB and the header, past the limit.
        WriteBytes(dir_.File("huge.pvr"), EncodeHeader(PixelRgb565, DataLinear, 32768, 49152));
        Bytes gbixOnly = {'G', 'B', 'I', 'X', 8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 'P', 'V', 'R', 'X'};
        WriteBytes(dir_.File("gbix-other.bin"), gbixOnly);
        WriteBytes(dir_.File("gbix-long.bin"), {'G', 'B', 'I', 'X', 0xFF, 0xFF, 0xFF, 0xFF});
        WriteBytes(dir_.File("p.png"), Picture(8, 8));
        WriteBytes(dir_.File("large.png"), Picture(1024, 1024));  // a texture of 2 MiB
        const Bytes png = Picture(8, 8);
        WriteBytes(dir_.File("png-head.bin"), Bytes(png.begin(), png.begin() + 33));  // signature and IHDR
        ASSERT_EQ(mkfifo(dir_.File("fifo").c_str(), 0644), 0);
    }
    void Expect(const char* program, const Case& c) {
        SCOPED_TRACE(c.name);
        const ProcessResult r = RunProgram({"/bin/sh", "-c", c.script, program}, dir_.path);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err, c.err);
    }
    ScratchDir dir_;
};

TEST_F(StreamsTest, ConvertReadsAStreamAsFarAsItsFirstBytesAllow) {
    const std::string none = "kestrane-convert: standard input: not a PVR texture\n";
    const Case cases[] = {
        {"endless zeros", "cat /dev/zero | \"$0\" - out.bmp", 1, none},
        {"one byte that begins no magic", "printf Q | \"$0\" - out.bmp", 1, none},
        {"GBIX block and no PVRT behind it", "cat gbix-other.bin /dev/zero | \"$0\" - out.bmp", 1, none},
        {"GBIX block whose header ends past the limit", "cat gbix-long.bin /dev/zero | \"$0\" - out.bmp", 1,
         none},
        {"header, then more zeros than it needs", "cat head.pvr /dev/zero | \"$0\" - out.bmp", 0, ""},
        {"header of a texture past the limit", "cat huge.pvr /dev/zero | \"$0\" - out.bmp", 1,
         "kestrane-convert: standard input: too large: a texture of 3.00 GiB; at most 2 GiB - 1 is read\n"},
        {"texture cut short", "head -c 40 t.pvr | \"$0\" - out.bmp", 1,
         "kestrane-convert: standard input: data ends before the texture does\n"},
        {"empty stream", "\"$0\" - out.bmp < /dev/null", 1, none},
    };
    for (const Case& c : cases) Expect(KESTRANE_CONVERT_PATH, c);
}

// The bytes through a pipe give what the file gives.
TEST_F(StreamsTest, ConvertGivesAPipedTextureAsTheFile) {
    for (const char* texture : {"t.pvr", "g.pvr", "large.pvr"}) {
        SCOPED_TRACE(texture);
        const std::string name = texture;
        const ProcessResult piped =
            RunProgram({"/bin/sh", "-c", "cat \"$1\" | \"$0\" - piped.bmp", KESTRANE_CONVERT_PATH, name}, dir_.path);
        const ProcessResult named = RunProgram({KESTRANE_CONVERT_PATH, name, "named.bmp"}, dir_.path);
        EXPECT_EQ(piped.exitCode, 0);
        EXPECT_EQ(piped.err, "");
        EXPECT_EQ(named.exitCode, 0);
        EXPECT_EQ(ReadBytes(dir_.File("piped.bmp")), ReadBytes(dir_.File("named.bmp")));
    }
}

TEST_F(StreamsTest, EncodeReadsAStreamAsFarAsItsFirstBytesAllow) {
    const std::string none = "kestrane-encode: standard input: not a PNG, bitmap or TGA file\n";
    const Case cases[] = {
        {"endless zeros", "cat /dev/zero | \"$0\" - o.pvr", 1, none},
        {"a texture for a picture", "cat t.pvr | \"$0\" - o.pvr", 1, none},
        // 8 x 8 pixels: their bytes twice over, and 32 MiB of chunks.
        {"PNG header, then endless zeros", "cat png-head.bin /dev/zero | \"$0\" - o.pvr", 1,
         "kestrane-encode: standard input: too large: a picture of more than 32.00 MiB; at most 32.00 MiB is "
         "read\n"},
        {"picture", "cat p.png | \"$0\" - o.pvr", 0, ""},
    };
    for (const Case& c : cases) Expect(KESTRANE_ENCODE_PATH, c);
}

// --scan reads standard input as a stream of windows, as it reads a file:
// the same textures, bytes and counts, a texture longer than a window read
// ahead of them and one cut short by the stream's end judged as the file's.
TEST_F(StreamsTest, ScanReadsStandardInputAsItReadsAFile) {
    const Bytes large = ReadBytes(dir_.File("large.pvr")), small = ReadBytes(dir_.File("g.pvr"));
    Bytes blob;
    blob.reserve(300001 + 2 * large.size() + small.size());
    blob.resize(300001, 'Q');
    blob.insert(blob.end(), large.begin(), large.end());
    blob.insert(blob.end(), small.begin(), small.end());
    blob.insert(blob.end(), large.begin(), large.begin() + long(large.size() / 2));
    WriteBytes(dir_.File("blob.bin"), blob);
    ASSERT_EQ(mkdir(dir_.File("f").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir_.File("s").c_str(), 0755), 0);
    const ProcessResult file =
        RunProgram({KESTRANE_CONVERT_PATH, "-q", "--scan", "--extract", "-o", "f/", "blob.bin"}, dir_.path);
    const ProcessResult piped = RunProgram(
        {"/bin/sh", "-c", "cat blob.bin | \"$0\" --scan --extract -o s/ -", KESTRANE_CONVERT_PATH}, dir_.path);
    EXPECT_EQ(file.exitCode, 0);
    EXPECT_EQ(piped.exitCode, 0);
    // The model's textures leave their block length 0.
    EXPECT_EQ(piped.err, "kestrane-convert: 2 converted, 0 failed, 1 skipped (0 overlapping, 1 truncated, 0 not "
                         "textures); 2 found with a block length of 0 (taken as unknown)\n");
    for (const char* offset : {"000493e1", "002493f1"})
        for (const char* ext : {"bmp", "pvr"}) {
            const std::string tail = std::string(".") + offset + "." + ext;
            SCOPED_TRACE(tail);
            EXPECT_TRUE(PathExists(dir_.File("f/blob" + tail)));
            EXPECT_EQ(ReadBytes(dir_.File("s/stdin" + tail)), ReadBytes(dir_.File("f/blob" + tail)));
        }
    const ProcessResult list = RunProgram(
        {"/bin/sh", "-c", "cat blob.bin | \"$0\" --scan --list -", KESTRANE_CONVERT_PATH}, dir_.path);
    const ProcessResult listed = RunProgram({KESTRANE_CONVERT_PATH, "--scan", "--list", "blob.bin"}, dir_.path);
    EXPECT_EQ(list.out.substr(list.out.find('\n')), listed.out.substr(listed.out.find('\n')));
    EXPECT_EQ(list.out.substr(0, list.out.find('\n')), "standard input");
}

// The reason each stream fails with is the system's; SIGPIPE ignored, a
// reader gone is EPIPE, and the 4 MiB bitmap and 2 MiB texture written are
// more than the pipe holds, so the write meets it whatever the order.
TEST_F(StreamsTest, StreamsTheSystemRefusesSayWhy) {
    const struct {
        const char* name;
        const char* program;
        std::string script, err;
    } cases[] = {
        {"convert: reader gone", KESTRANE_CONVERT_PATH, kReaderGone + "\"$0\" large.pvr -" + kStatus,
         "kestrane-convert: standard output: cannot be written: " + ErrnoText(EPIPE) + "\n"},
        {"convert: output closed", KESTRANE_CONVERT_PATH, "\"$0\" t.pvr - >&-",
         "kestrane-convert: standard output: cannot be written: " + ErrnoText(EBADF) + "\n"},
        {"convert: output full", KESTRANE_CONVERT_PATH, "\"$0\" t.pvr - > /dev/full",
         "kestrane-convert: standard output: cannot be written: " + ErrnoText(ENOSPC) + "\n"},
        {"convert: input closed", KESTRANE_CONVERT_PATH, "\"$0\" - out.bmp <&-",
         "kestrane-convert: standard input: cannot be read: " + ErrnoText(EBADF) + "\n"},
        {"convert: a folder as input", KESTRANE_CONVERT_PATH, "\"$0\" - out.bmp < /",
         "kestrane-convert: standard input: cannot be read: " + ErrnoText(EISDIR) + "\n"},
        {"encode: reader gone", KESTRANE_ENCODE_PATH, kReaderGone + "\"$0\" large.png -" + kStatus,
         "kestrane-encode: standard output: cannot be written: " + ErrnoText(EPIPE) + "\n"},
        {"encode: output closed", KESTRANE_ENCODE_PATH, "\"$0\" p.png - >&-",
         "kestrane-encode: standard output: cannot be written: " + ErrnoText(EBADF) + "\n"},
        {"encode: output full", KESTRANE_ENCODE_PATH, "\"$0\" p.png - > /dev/full",
         "kestrane-encode: standard output: cannot be written: " + ErrnoText(ENOSPC) + "\n"},
        {"encode: input closed", KESTRANE_ENCODE_PATH, "\"$0\" - o.pvr <&-",
         "kestrane-encode: standard input: cannot be read: " + ErrnoText(EBADF) + "\n"},
        {"encode: a folder as input", KESTRANE_ENCODE_PATH, "\"$0\" - o.pvr < /",
         "kestrane-encode: standard input: cannot be read: " + ErrnoText(EISDIR) + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult r = RunProgram({"/bin/sh", "-c", c.script, c.program}, dir_.path);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(PathExists(dir_.File("out.bmp")));
        EXPECT_FALSE(PathExists(dir_.File("o.pvr")));
    }
}

// A device or FIFO given by its path could block a read: refused for what
// it is, not with an errno the system never gave.
TEST_F(StreamsTest, PathsThatAreNoRegularFilesAreRefusedForWhatTheyAre) {
    const struct {
        const char* program;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {KESTRANE_CONVERT_PATH, {"/dev/zero", "out.bmp"},
         "kestrane-convert: /dev/zero: not a regular file (a character device); only regular files are read\n"},
        {KESTRANE_CONVERT_PATH, {"fifo", "out.bmp"},
         "kestrane-convert: fifo: not a regular file (a FIFO); only regular files are read\n"},
        {KESTRANE_ENCODE_PATH, {"/dev/zero", "o.pvr"},
         "kestrane-encode: /dev/zero: not a regular file (a character device); only regular files are read\n"},
        {KESTRANE_ENCODE_PATH, {"fifo", "o.pvr"},
         "kestrane-encode: fifo: not a regular file (a FIFO); only regular files are read\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), c.program);
        const ProcessResult r = RunProgram(args, dir_.path);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
