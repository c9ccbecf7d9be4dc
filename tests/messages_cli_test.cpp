// The lines kestrane-convert and kestrane-encode print when a file fails
// them, each "PROGRAM: FILE: TEXT": the system's own reason for what the
// system refused (strerror's words here), the value and the limit for a
// size refused, and "note:" or "warning:" before what does not stop the
// conversion. A failure writes nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/model/palette_writer.h"
#include "tests/model/png_files.h"
#include "tests/model/texture_writer.h"
#include "tests/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A file of `size` bytes that begins with `head`, the rest a hole.
void WriteSparse(const std::string& path, const Bytes& head, off_t size) {
    // The file has to exist before truncate can stretch it. The added part reads as zeros and
    // takes up next to no disk, so a 3 GiB input costs the test almost nothing.
    WriteBytes(path, head);
    ASSERT_EQ(truncate(path.c_str(), size), 0);
}

// Index textures' texels index entries 0 to 3 only, within any bank.
Bytes Texture(int pixelFormat, int dataFormat, int w, int h) {
    // The fixed seed makes the same arguments give the same file on every run.
    TextureSource s;
    s.pixelFormat = pixelFormat, s.dataFormat = dataFormat, s.width = w, s.height = h;
    FillRandomImage(&s, 7);
    // The 20-entry palette's second 4-bit bank holds entries 16 to 19. Masking with 3 keeps the
    // highest lookup in that bank at 16 + 3 = 19, its last entry.
    if (IsIndexPixelFormat(pixelFormat))
        for (uint16_t& t : s.texels) t &= 3;
    return EncodeTexture(s);
}

// A w x h RGBA PNG made chunk by chunk.
Bytes Picture(uint32_t w, uint32_t h) {
    // Depth 8 and colour type 6 are PNG's own numbers for 8-bit RGBA. The & 255 below keeps a
    // sample in its byte: x 7, y 7, channel 3 gives 259 + 77 + 15 = 351, stored as 95.
    const PngKind kind = {w, h, 8, 6, 0};
    const PngBytes rows =
        PngRows(kind, [](uint32_t x, uint32_t y, int c) { return (x * 37 + y * 11 + uint32_t(c) * 5) & 255; });
    return PngFile({PngIhdr(w, h), PngChunk("IDAT", PngZlib(rows)), PngChunk("IEND", {})});
}

// One run of a program with everything it may leave behind. The err text is compared whole, so an
// extra line on the error stream fails the case too.
struct Case {
    const char* name;
    std::vector<std::string> args;  // after the program, run in the scratch folder
    int exitCode;
    std::string err;
    const char* written;  // the output the run leaves, or null for none
};

class MessagesTest : public testing::Test {
protected:
    // Runs before each test, so a test may change modes or add files without touching the others.
    void SetUp() override {
        WriteBytes(dir_.File("t.pvr"), Texture(PixelRgb565, DataTwiddled, 8, 4));
        WriteBytes(dir_.File("i4.pvr"), Texture(PixelIndex4, DataTwiddled, 4, 4));
        WriteBytes(dir_.File("i8.pvr"), Texture(PixelIndex8, DataTwiddled, 4, 4));
        WriteBytes(dir_.File("p20.pal"), EncodeJascPalette(std::vector<Rgba>(20, Rgba{9, 8, 7, 255})));
        // Only a header, with no texels behind it. The refusal expected for it is about its sides,
        // so that check has to come before the one for missing data.
        WriteBytes(dir_.File("wide.pvr"), EncodeHeader(PixelRgb565, DataTwiddled, 2048, 2048));
        // The shift is done in off_t because 3 << 30 is 3221225472, past what a 32-bit int holds.
        WriteSparse(dir_.File("big.pvr"), Texture(PixelRgb565, DataTwiddled, 8, 4), off_t{3} << 30);
        // 65535 x 1025 linear texels, all there: too many pixels for a PNG.
        WriteSparse(dir_.File("long.pvr"), EncodeHeader(PixelRgb565, DataLinear, 65535, 1025),
                    16 + off_t{2} * 65535 * 1025);
        // All zeros, so not a PNG at all. The line expected for it speaks of its size, which must
        // therefore be judged before its content.
        WriteSparse(dir_.File("junk.png"), {}, off_t{33} << 20);
        WriteBytes(dir_.File("p.png"), Picture(8, 8));
    }
    // Runs one case in the scratch folder, where the file names in its arguments are relative,
    // then checks exit code, error text and outputs. The checks are EXPECTs, so a failing case
    // does not keep later ones from running.
    void Expect(const char* program, const Case& c) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), program);
        const ProcessResult r = RunProgram(args, dir_.path);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err, c.err);
        // The three names cover the outputs a case may write here. Exactly the one in c.written
        // must exist, or none for null; the null test comes first because the comparison would
        // read through the pointer.
        for (const char* output : {"out.bmp", "o.png", "o.pvr"})
            EXPECT_EQ(PathExists(dir_.File(output)), c.written != nullptr && std::string(output) == c.written)
                << output;
        // A leftover o.png would fail the next case that expects nothing written. For a name that
        // is not there unlink just returns an error, which does not matter here.
        for (const char* output : {"out.bmp", "o.png", "o.pvr"}) unlink(dir_.File(output).c_str());
    }

    ScratchDir dir_;
};

TEST_F(MessagesTest, ConvertSaysWhyAndWhatLimit) {
    // Taken from the running system, so the expected lines hold whatever words it uses for the
    // error.
    const std::string enoent = ErrnoText(ENOENT);
    // The limits are worked out as follows. 64 Mi pixels are 67108864; at width 65535, height 1024
    // gives 67107840 and still fits, so 1025 is the first height refused. Twenty palette entries
    // make two banks of 16 but one bank of 256, so --bank 1 passes for 4-bit indices and fails for
    // 8-bit ones. The cases with exit code 0 expect o.png, whether or not a note or warning is
    // printed.
    const Case cases[] = {
        {"missing texture", {"a.pvr"}, 1, "kestrane-convert: a.pvr: cannot be opened: " + enoent + "\n", nullptr},
        {"output folder missing", {"t.pvr", "gone/out.bmp"}, 1,
         "kestrane-convert: gone/out.bmp: cannot be written: " + enoent + "\n", nullptr},
        {"missing palette", {"--palette", "none.pal", "i4.pvr", "o.png"}, 1,
         "kestrane-convert: none.pal: cannot be opened: " + enoent + "\n", nullptr},
        {"texture file of 3 GiB", {"big.pvr"}, 1,
         "kestrane-convert: big.pvr: too large: a texture file of 3 GiB; at most 2 GiB - 1 is read\n", nullptr},
        {"thumbnail of a texture file of 3 GiB", {"--thumbnail", "4", "big.pvr", "o.png"}, 1,
         "kestrane-convert: big.pvr: too large: a texture file of 3 GiB; at most 2 GiB - 1 is read\n", nullptr},
        {"twiddled sides past 1024", {"wide.pvr"}, 1,
         "kestrane-convert: wide.pvr: dimensions not supported by its layout: 2048 x 2048 is beyond the twiddled "
         "layouts' 1024 x 1024\n",
         nullptr},
        {"PNG of more than 64 Mi pixels", {"long.pvr", "o.png"}, 1,
         "kestrane-convert: long.pvr: too large: 65535 x 1025 is 67173375 pixels; at most 64 Mi pixels are "
         "written\n",
         nullptr},
        // 20 entries: banks 0 and 1 of 16, the second one short.
        {"4-bit bank past the palette", {"--palette", "p20.pal", "--bank", "2", "i4.pvr", "o.png"}, 1,
         "kestrane-convert: i4.pvr: --bank 2 is past the palette's 2 banks of 16 entries\n", nullptr},
        {"4-bit bank in the palette's short bank", {"--palette", "p20.pal", "--bank", "1", "i4.pvr", "o.png"}, 0,
         "", "o.png"},
        {"8-bit bank past the palette", {"--palette", "p20.pal", "--bank", "1", "i8.pvr", "o.png"}, 1,
         "kestrane-convert: i8.pvr: --bank 1 is past the palette's 1 bank of 256 entries\n", nullptr},
        {"palette for a colour texture", {"--palette", "p20.pal", "t.pvr", "o.png"}, 0,
         "kestrane-convert: t.pvr: warning: --palette is for index textures; this one is PixelFormat 1 (RGB "
         "5-6-5)\n",
         "o.png"},
        {"no palette", {"i4.pvr", "o.png"}, 0,
         "kestrane-convert: i4.pvr: note: no palette found, indices shown as grey levels\n", "o.png"},
    };
    for (const Case& c : cases) Expect(KESTRANE_CONVERT_PATH, c);
}

TEST_F(MessagesTest, EncodeSaysWhyAndWhatLimit) {
    const std::string enoent = ErrnoText(ENOENT);
    // The line for the model texture must name big.pvr, the file at fault, and not the picture
    // being encoded.
    const Case cases[] = {
        {"missing picture", {"a.png", "o.pvr"}, 1, "kestrane-encode: a.png: cannot be opened: " + enoent + "\n",
         nullptr},
        {"output folder missing", {"p.png", "gone/o.pvr"}, 1,
         "kestrane-encode: gone/o.pvr: cannot be written: " + enoent + "\n", nullptr},
        {"picture file past its bound", {"junk.png", "o.pvr"}, 1,
         "kestrane-encode: junk.png: too large: a picture file of 33 MiB; at most 32 MiB is read\n", nullptr},
        {"model texture of 3 GiB", {"--like", "big.pvr", "p.png", "o.pvr"}, 1,
         "kestrane-encode: big.pvr: too large: a texture file of 3 GiB; at most 2 GiB - 1 is read\n", nullptr},
    };
    for (const Case& c : cases) Expect(KESTRANE_ENCODE_PATH, c);
}

// Permission bits do not bind root: there the programs run as "nobody",
// from copies that user can reach.
TEST_F(MessagesTest, PermissionDeniedIsSaid) {
    RunLimits limits;
    if (RunningAsRoot()) {
        // Root could open a file of mode 0, and the refusals below would not happen.
        if (!CanDropToNobody()) GTEST_SKIP() << "root that cannot switch user: permissions do not bind";
        limits.asNobody = true;
    }
    const struct { const char* program; const char* copy; } programs[] = {
        {KESTRANE_CONVERT_PATH, "bin-convert"}, {KESTRANE_ENCODE_PATH, "bin-encode"}};
    for (const auto& p : programs) {
        // The copies get mode 0755 so that another user can run them.
        WriteBytes(dir_.File(p.copy), ReadBytes(p.program));
        ASSERT_EQ(chmod(dir_.File(p.copy).c_str(), 0755), 0);
    }
    // Mode 0 shuts out the owner as well, so this also works when the test runs as an ordinary
    // user.
    ASSERT_EQ(chmod(dir_.File("t.pvr").c_str(), 0), 0);
    // The picture must stay readable, or the encoder would fail on its input before it reached the
    // folder under test.
    ASSERT_EQ(chmod(dir_.File("p.png").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(dir_.File("ro").c_str(), 0555), 0);
    // The umask can take bits from mkdir's mode; chmod sets them exactly.
    ASSERT_EQ(chmod(dir_.File("ro").c_str(), 0555), 0);
    // A second texture is needed because t.pvr can no longer be read.
    WriteBytes(dir_.File("ok.pvr"), Texture(PixelRgb565, DataTwiddled, 8, 4));
    ASSERT_EQ(chmod(dir_.File("ok.pvr").c_str(), 0644), 0);
    const std::string denied = ErrnoText(EACCES);
    // The first case has both an unreadable input and an unwritable folder, and expects the input
    // to be named.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"unreadable texture", {"bin-convert", "t.pvr", "ro/out.bmp"},
         "kestrane-convert: t.pvr: cannot be opened: " + denied + "\n"},
        {"folder not writable", {"bin-convert", "ok.pvr", "ro/out.bmp"},
         "kestrane-convert: ro/out.bmp: cannot be written: " + denied + "\n"},
        {"encode into a folder not writable", {"bin-encode", "p.png", "ro/o.pvr"},
         "kestrane-encode: ro/o.pvr: cannot be written: " + denied + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        // The copy is started by its full path. Its messages still begin with kestrane-, not bin-,
        // so the name printed does not come from the file's name.
        args[0] = dir_.File(args[0]);
        const ProcessResult r = RunProgram(args, dir_.path, limits);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_FALSE(PathExists(dir_.File("ro/out.bmp")));
    EXPECT_FALSE(PathExists(dir_.File("ro/o.pvr")));
}

// A full disk: a tmpfs of one page in a mount namespace of the test's own.
TEST_F(MessagesTest, AFullDiskIsSaid) {
    // A trial run of the same unshare options; where the system forbids them the test is skipped,
    // not failed.
    if (RunProgram({"/usr/bin/unshare", "-rm", "/bin/true"}, dir_.path).exitCode != 0)
        GTEST_SKIP() << "no mount namespace here";
    // Both results outgrow the 4096 bytes of the tmpfs: 64 x 64 x 3 is 12288 bytes, 64 x 64 x 2 is
    // 8192.
    WriteBytes(dir_.File("t64.pvr"), Texture(PixelRgb565, DataTwiddled, 64, 64));  // a bitmap of 12 KiB
    WriteBytes(dir_.File("p64.png"), Picture(64, 64));                            // a texture of 8 KiB
    ASSERT_EQ(mkdir(dir_.File("full").c_str(), 0755), 0);
    const std::string full = ErrnoText(ENOSPC);
    const struct {
        const char* program;
        std::string input, output, err;
    } cases[] = {
        {KESTRANE_CONVERT_PATH, "t64.pvr", "full/out.bmp",
         "kestrane-convert: full/out.bmp: cannot be written: " + full + "\n"},
        {KESTRANE_ENCODE_PATH, "p64.png", "full/o.pvr",
         "kestrane-encode: full/o.pvr: cannot be written: " + full + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        // The words after the script become $0, $1 and $2, so paths need no quoting inside it. The
        // && stops the run if the mount fails, and exec makes the exit code the program's own. The
        // mount goes away with its namespace, so no output can be looked for afterwards.
        const std::string script = "mount -t tmpfs -o size=4k kestrane-full full && exec \"$0\" \"$1\" \"$2\"";
        const ProcessResult r =
            RunProgram({"/usr/bin/unshare", "-rm", "/bin/sh", "-c", script, c.program, c.input, c.output}, dir_.path);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
