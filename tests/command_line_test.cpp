// Both tools' command lines as people used to GNU tools, ImageMagick,
// pngquant and ffmpeg type them: one table of command lines through the
// real programs, with the exit status, what standard output starts with and
// every line of standard error, then the files the run left.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/model/png_files.h"
#include "tests/model/texture_writer.h"
#include "tests/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The paths of the two built programs come from macros the build defines, and each must expand to
// a string literal. Run uses them as the program to start, or pastes them into a shell line.
const char kConvert[] = KESTRANE_CONVERT_PATH;
const char kEncode[] = KESTRANE_ENCODE_PATH;
// The last line of standard error in every row that ends with status 2: one line names the bad
// argument, then this one says where to look.
const std::string kTryConvert = "Try 'kestrane-convert --help'.\n";
const std::string kTryEncode = "Try 'kestrane-encode --help'.\n";
// The counts 0 and 4 belong to the pixels of p.png as SetUp draws them: its alpha is 255
// everywhere, so no texel can be transparent. Changing that picture changes this text and the
// --match-key row with it.
const std::string kKeyNote =
    "in the keyed viewer 0 transparent texels show and 4 opaque ones are see-through (it keys a texel by its "
    "high byte, not its alpha); --match-key changes them\n";

// One command line and what it must give. The rows of the table share one scratch folder and run
// in order, so a name in notMade must be one that neither SetUp nor an earlier row creates.
struct Row {
    // "convert", "encode" or "sh". For "sh" only args[0] is used, as the whole shell line; pipes
    // and redirections need that form.
    const char* program;
    std::vector<std::string> args;  // "$C" and "$E" in a shell line stand for the programs
    int exitCode;
    // A prefix is enough for binary output, such as "BM" for a bitmap. An empty string is
    // stricter: nothing at all may be printed.
    std::string out;  // what standard output starts with
    // Compared in full, so each expected line needs its newline, and an extra note from the
    // program fails the row.
    std::string err;  // all of standard error
    std::vector<std::string> made, notMade;  // files after the run
};

// Each test gets a new fixture object, and so its own set of input files; only rows inside one
// test see each other's outputs.
class CommandLine : public testing::Test {
protected:
    // Writes every input the command lines name. The names "fresh", "missing" and "no" are left
    // out on purpose of the rows: they test what happens when a folder is not there.
    void SetUp() override {
        TextureSource s;
        s.pixelFormat = 1, s.dataFormat = 1, s.width = 8, s.height = 8;
        FillRandomImage(&s, 3);
        texture_ = EncodeTexture(s);
        // The block's length field: the bytes after it, as real files hold.
        const size_t length = texture_.size() - 8;
        // Little-endian, after the four magic bytes. An 8x8 texture of 16-bit texels is 16 + 128 =
        // 144 bytes, so the length is 136 and bytes 4 to 7 become 88 00 00 00.
        for (int i = 0; i < 4; ++i) texture_[4 + size_t(i)] = uint8_t(length >> (8 * i));
        // "-dash.pvr" would read as options unless "--" comes first, and the copy two folders down
        // is found only by a recursive scan.
        for (const char* name : {"t.pvr", "-dash.pvr", "tree/sub/t2.pvr"}) Put(name, texture_);
        Bytes blob(100, 0xEE);
        // The texture starts at byte 40 with filler on both sides. The scan puts the offset in
        // hexadecimal into the output's name, and 40 is 0x28, hence blob.00000028.bmp in the
        // table.
        blob.insert(blob.begin() + 40, texture_.begin(), texture_.end());
        Put("tree/sub/blob.bin", blob);
        // Not a file of length zero: 64 zero bytes, which a scan reads through without finding a
        // texture.
        Put("empty.bin", Bytes(64, 0));
        const PngKind kind = {8, 8, 8, 6, 0};
        Put("p.png", PngFile({PngIhdr(8, 8), PngChunk("IDAT", PngZlib(PngRows(kind, [](uint32_t x, uint32_t y, int c) {
                                 // Channel 3 is alpha, always opaque. Green and blue are red plus
                                 // 64 and plus 128, mod 256; at (7, 4) red is 224 + 32 = 256,
                                 // which wraps to 0.
                                 return c == 3 ? 255u : (x * 32 + y * 8 + uint32_t(c) * 64) & 255u;
                             }))),
                             PngChunk("IEND", {})}));
        // Three bytes that neither program would write, so an overwritten file cannot pass for an
        // untouched one.
        Put("exists.bmp", {'o', 'l', 'd'});
        Put("exists.pvr", {'o', 'l', 'd'});
        // The name that "-o full" derives from t.pvr, so --no-clobber meets an existing file
        // inside a folder too.
        Put("full/t.bmp", {'o', 'l', 'd'});
        mkdir(dir_.File("outdir").c_str(), 0755);
    }
    // Creates the parent folders first. A folder that exists already makes mkdir fail, which is
    // ignored: tree/sub is asked for twice.
    void Put(const std::string& name, const Bytes& bytes) {
        // Takes ever longer prefixes, since mkdir makes one level at a time: for "tree/sub/t2.pvr"
        // first "tree", then "tree/sub".
        for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
            mkdir(dir_.File(name.substr(0, slash)).c_str(), 0755);
        WriteBytes(dir_.File(name), bytes);
    }
    // Runs the row inside the scratch folder, which is why the table can use bare file names. Rows
    // other than "sh" pass their arguments as a list, with no shell to split or expand them.
    ProcessResult Run(const Row& row) {
        std::vector<std::string> args = row.args;
        const std::string program = row.program;
        if (program == "sh") {
            std::string line = args[0];
            // The marks are replaced before the shell sees the line, as it would expand $C itself.
            // Each search starts again from the beginning, so a program's path must not contain a
            // mark or the loop would not end.
            for (const auto& [mark, path] : {std::pair<std::string, std::string>{"$C", kConvert}, {"$E", kEncode}})
                for (size_t at = line.find(mark); at != std::string::npos; at = line.find(mark))
                    line.replace(at, mark.size(), path);
            return RunProgram({"/bin/sh", "-c", line}, dir_.path);
        }
        args.insert(args.begin(), program == "convert" ? kConvert : kEncode);
        return RunProgram(args, dir_.path);
    }
    Bytes texture_;
    ScratchDir dir_;
};

std::string Shown(const Row& row) {
    std::string shown = row.program;
    for (const std::string& a : row.args) shown += " " + a;
    return shown;
}

// Status 2 stands for a bad command line, 1 for a run that failed, 0 for success, which includes
// outputs skipped by -n and scans that find nothing.
TEST_F(CommandLine, EveryRowGivesItsStatusOutputAndLines) {
    // Expected when the output goes into a folder; a single named output prints no summary, and -q
    // silences it.
    const std::string summary1 = "kestrane-convert: 1 converted, 0 failed\n";
    // outdir/t.bmp is written by several rows, and without -n the later ones replace it and still
    // count it as converted. In the row with script, the program's standard output is a terminal:
    // it must refuse with 1, which echo prints, while the shell itself exits with 0. In the row
    // with head, the exit status is that of head.
    const std::vector<Row> rows = {
        // Values: --name=value, --name value, attached and separate short ones.
        {"convert", {"--format=png", "t.pvr", "x.out"}, 0, "", "", {"x.out"}, {}},
        {"convert", {"-j8", "-q", "-o", "outdir", "t.pvr"}, 0, "", "", {"outdir/t.bmp"}, {}},
        {"convert", {"-ofresh/", "t.pvr"}, 0, "", summary1, {"fresh/t.bmp"}, {}},
        {"convert", {"--output", "named.png", "t.pvr"}, 0, "", "", {"named.png"}, {"out.bmp"}},
        {"convert", {"--", "-dash.pvr", "d.bmp"}, 0, "", "", {"d.bmp"}, {}},
        // -o DIR, and OUTPUT that is a folder.
        {"convert", {"-o", "outdir", "t.pvr"}, 0, "", summary1, {"outdir/t.bmp"}, {}},
        {"convert", {"-v", "-o", "outdir", "t.pvr"}, 0, "",
         "kestrane-convert: t.pvr: converted to outdir/t.bmp\n" + summary1, {}, {}},
        {"convert", {"t.pvr", "outdir"}, 2, "",
         "kestrane-convert: outdir: is a folder; to write into it, use -o outdir\n" + kTryConvert, {}, {}},
        {"convert", {"-o", "no/such/", "t.pvr"}, 1, "", "kestrane-convert: no/such/: no such folder (nor its parent)\n",
         {}, {"no"}},
        {"convert", {"-o", "missing", "t.pvr", "tree/sub/t2.pvr"}, 1, "",
         "kestrane-convert: missing: no such folder; end its name with / to make it\n", {}, {"missing"}},
        // Names no format claims.
        {"convert", {"t.pvr", "x.jpg"}, 2, "",
         "kestrane-convert: x.jpg: no format writes this extension (the formats are bmp and png; --format FMT "
         "writes one whatever the name)\n" + kTryConvert, {}, {"x.jpg"}},
        {"convert", {"--format", "bmp", "t.pvr", "x.jpg"}, 0, "", "", {"x.jpg"}, {}},
        // Standard input and output.
        {"convert", {"t.pvr", "-"}, 0, "BM", "", {}, {"out.bmp", "-"}},
        {"sh", {"$C - piped.png < t.pvr"}, 0, "", "", {"piped.png"}, {}},
        {"sh", {"script -qec '$C t.pvr -' /dev/null >/dev/null; echo $?"}, 0, "1", "", {}, {"out.bmp"}},
        // Outputs that exist.
        {"convert", {"-n", "t.pvr", "exists.bmp"}, 0, "",
         "kestrane-convert: exists.bmp: note: exists; left as it is (--no-clobber)\n", {}, {}},
        {"convert", {"--no-clobber", "-o", "full", "t.pvr"}, 0, "", "kestrane-convert: 0 converted, 0 failed, 1 skipped\n",
         {}, {}},
        // Scans: of folders with -r, and one that finds nothing.
        {"convert", {"--scan", "-q", "-r", "-o", "outdir", "tree"}, 0, "", "", {"outdir/blob.00000028.bmp", "outdir/t2.00000000.bmp"},
         {"outdir/sub"}},
        {"convert", {"--scan", "-o", "outdir", "empty.bin"}, 0, "",
         "kestrane-convert: empty.bin: note: no texture found\n"
         "kestrane-convert: 0 converted, 0 failed, 0 skipped (0 overlapping, 0 truncated, 0 not textures)\n",
         {}, {}},
        // Argument errors: one line, then where to look.
        {"convert", {"--sync=yes", "t.pvr"}, 2, "", "kestrane-convert: --sync takes no value\n" + kTryConvert, {}, {}},
        {"convert", {"t.pvr", "--format"}, 2, "", "kestrane-convert: --format needs a value\n" + kTryConvert, {}, {}},
        {"convert", {"-x", "t.pvr"}, 2, "", "kestrane-convert: unknown option -x\n" + kTryConvert, {}, {}},
        {"convert", {"t.pvr", "a.bmp", "b.bmp"}, 2, "",
         "kestrane-convert: \"b.bmp\": one argument too many (several textures go into a folder: -o DIR)\n" +
             kTryConvert, {}, {"a.bmp"}},
        {"convert", {"-o", "outdir"}, 2, "", "kestrane-convert: no TEXTURE given\n" + kTryConvert, {}, {}},
        {"convert", {"-j", "0", "-o", "outdir", "t.pvr"}, 2, "",
         "kestrane-convert: -j must be a number from 1 to 64, not \"0\"\n" + kTryConvert, {}, {}},
        // kestrane-encode takes the same forms.
        {"encode", {"--layout=linear", "p.png", "l.pvr"}, 0, "", "", {"l.pvr"}, {}},
        // p.png's red is (32 x + 8 y) mod 256: 0 or 8, a 5-bit red of 0 or 1
        // whose high byte the keyed viewer keys, at (0, 0), (0, 1), (7, 4)
        // and (7, 5); no other texel reaches a high byte of 255.
        {"encode", {"p.png", "-o", "o.pvr"}, 0, "", "kestrane-encode: o.pvr: note: " + kKeyNote, {"o.pvr"}, {}},
        {"sh", {"$E - - < p.png | head -c 4"}, 0, "PVRT", "kestrane-encode: standard output: note: " + kKeyNote, {},
         {"-"}},
        {"encode", {"--match-key", "p.png", "m.pvr"}, 0, "",
         "kestrane-encode: m.pvr: note: --match-key changed 4 texels (0 transparent texels that showed and 4 opaque "
         "ones that were see-through in the keyed viewer), each by the smallest step of its high byte\n",
         {"m.pvr"}, {}},
        {"encode", {"--match-key", "--layout", "vq", "p.png", "v.pvr"}, 2, "",
         "kestrane-encode: --match-key: applies to twiddled 16-bit textures, the only ones the keyed viewer "
         "keys\n" + kTryEncode, {}, {"v.pvr"}},
        {"encode", {"-n", "p.png", "exists.pvr"}, 0, "",
         "kestrane-encode: exists.pvr: note: exists; nothing written (--no-clobber)\n", {}, {}},
        {"encode", {"--pixel", "index4", "p.png", "-"}, 2, "",
         "kestrane-encode: an index texture written to standard output needs --palette-out FILE\n" + kTryEncode, {}, {}},
        {"encode", {"p.png"}, 2, "", "kestrane-encode: no OUTPUT given (the texture to write, or -o FILE)\n" + kTryEncode,
         {}, {}},
        {"encode", {"p.png", "a.pvr", "b.pvr"}, 2, "",
         "kestrane-encode: \"b.pvr\": one argument too many (one IMAGE makes one texture)\n" + kTryEncode, {}, {"a.pvr"}},
        {"encode", {"--bogus", "p.png", "a.pvr"}, 2, "", "kestrane-encode: unknown option --bogus\n" + kTryEncode, {}, {}},
        // An option the table lacks is refused by the parser: never taken
        // for --help (a usage on standard output) or --palette-out (a
        // palette written, or a 16-bit texture refused for it).
        {"encode", {"--palette", "x.pvp", "p.png", "a.pvr"}, 2, "",
         "kestrane-encode: unknown option --palette\n" + kTryEncode, {}, {"a.pvr", "x.pvp"}},
        {"encode", {"--palette-o=x.pvp", "--pixel", "index4", "p.png", "a.pvr"}, 2, "",
         "kestrane-encode: unknown option --palette-o\n" + kTryEncode, {}, {"a.pvr", "x.pvp", "a.pvp"}},
        {"encode", {"--format", "png", "p.png", "a.pvr"}, 2, "",
         "kestrane-encode: unknown option --format\n" + kTryEncode, {}, {"a.pvr", "png"}},
        {"encode", {"--quiet", "p.png", "a.pvr"}, 2, "", "kestrane-encode: unknown option --quiet\n" + kTryEncode,
         {}, {"a.pvr"}},
        {"encode", {"-nq", "p.png", "a.pvr"}, 2, "", "kestrane-encode: unknown option -q\n" + kTryEncode, {},
         {"a.pvr"}},
        {"encode", {"-H", "p.png", "a.pvr"}, 2, "", "kestrane-encode: unknown option -H\n" + kTryEncode, {}, {"a.pvr"}},
        {"encode", {"--helpme", "p.png", "a.pvr"}, 2, "", "kestrane-encode: unknown option --helpme\n" + kTryEncode,
         {}, {"a.pvr"}},
        {"encode", {"--dither=yes", "p.png", "a.pvr"}, 2, "", "kestrane-encode: --dither takes no value\n" + kTryEncode,
         {}, {"a.pvr"}},
        {"encode", {"--effort=hard", "p.png", "a.pvr"}, 2, "",
         "kestrane-encode: --effort: \"hard\" is not one of fast, normal, max\n" + kTryEncode, {}, {}},
    };
    for (const Row& row : rows) {
        // The checks below do not stop the test, so a failure needs the command line beside it to
        // tell which row it came from.
        SCOPED_TRACE(Shown(row));
        const ProcessResult r = Run(row);
        EXPECT_EQ(r.exitCode, row.exitCode) << r.err;
        EXPECT_EQ(r.out.substr(0, row.out.size()), row.out);
        // An empty prefix matches any output, so the comparison above proves nothing for these
        // rows.
        if (row.out.empty()) {
            EXPECT_EQ(r.out, "");
        }
        EXPECT_EQ(r.err, row.err);
        for (const std::string& f : row.made) EXPECT_TRUE(PathExists(dir_.File(f))) << f;
        for (const std::string& f : row.notMade) EXPECT_FALSE(PathExists(dir_.File(f))) << f;
    }
    // What -n left alone is as it was.
    EXPECT_EQ(ReadBytes(dir_.File("exists.bmp")), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(ReadBytes(dir_.File("full/t.bmp")), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(ReadBytes(dir_.File("exists.pvr")), (Bytes{'o', 'l', 'd'}));
}

// Standard input and a file name give the same bitmap.
TEST_F(CommandLine, StandardInputConvertsAsTheFileDoes) {
    // The shell is there for the redirection; the first "-" is standard input, the second standard
    // output.
    const ProcessResult piped = RunProgram({"/bin/sh", "-c", std::string(kConvert) + " - - < t.pvr"}, dir_.path);
    const ProcessResult named = RunProgram({kConvert, "t.pvr", "-"}, dir_.path);
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    // Two runs that both printed nothing would compare equal below.
    EXPECT_FALSE(named.out.empty());
    EXPECT_EQ(piped.out, named.out);
}

}  // namespace
