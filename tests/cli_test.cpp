// kestrane-convert as a user runs it: arguments, exit status, messages and
// the files it writes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Fixture for the tests that run the program: each test gets a scratch folder of its own, so the
// default out.bmp of one test can't be seen by the next. Texture records what it wrote, and the
// test later compares the bitmap's bytes with the picture worked out from that record.
class CliTest : public testing::Test {
protected:
    // The program's path goes in front as argv[0], so callers pass just the user's arguments. The
    // scratch folder is the working directory: a relative name such as "out" or "i.png" lands
    // there, and so does the default out.bmp.
    ProcessResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), KESTRANE_CONVERT_PATH);
        return RunProgram(args, dir_.path);
    }
    // Writes a small valid texture and returns its full path for the command line. The name may
    // hold a subfolder, as in "x/same.pvr", which the callers create first. Two textures that a
    // test must tell apart need different seeds, because format and size are fixed.
    std::string Texture(const std::string& name, uint32_t seed = 1) {
        TextureSource s;
        s.pixelFormat = 1, s.dataFormat = 1, s.width = 8, s.height = 4;
        FillRandomImage(&s, seed);
        s.texels[0] = 0;  // a keyed texel, so --opaque shows
        WriteBytes(dir_.File(name), EncodeTexture(s));
        // Keyed by the name as passed, not by the path returned, so a test looks up
        // expected_["x/same.pvr"]. Writing the same name again replaces the record along with the
        // file.
        expected_[name] = s;
        return dir_.File(name);
    }
    // Drops the 54 bytes of a BMP's two headers (14 for the file, 40 for the picture), leaving the
    // rows with their fill. A file shorter than that gives an empty vector, which then fails the
    // comparison with a real picture instead of reading out of range.
    Bytes Pixels(const std::string& bmp) {
        const Bytes out = ReadBytes(bmp);
        return out.size() < 54 ? Bytes{} : Bytes(out.begin() + 54, out.end());
    }

    ScratchDir dir_;
    // Looked up with operator[], so a name that Texture or the test never stored yields a default
    // TextureSource rather than an error; a misspelt key shows up as a pixel mismatch.
    std::map<std::string, TextureSource> expected_;
};

// Counts newline characters, so a last line without its newline is not counted: "a\nb" gives 1.
// The tests that expect a given number of lines thereby also check that the messages are
// terminated.
int Lines(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

TEST_F(CliTest, ConvertsToOutBmpInTheCurrentDirectory) {
    const std::string in = Texture("a.pvr");
    const ProcessResult r = Run({in});
    EXPECT_EQ(r.exitCode, 0);
    // A single conversion that succeeds says nothing at all; the summary line belongs to the batch
    // form.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Pixels(dir_.File("out.bmp")), ExpectedPixels(expected_["a.pvr"], true));
}

TEST_F(CliTest, OpaqueLeavesTheKeyOut) {
    const ProcessResult r = Run({"--opaque", Texture("a.pvr")});
    EXPECT_EQ(r.exitCode, 0);
    // The second argument of ExpectedPixels follows the command line: false for a run with
    // --opaque, true for one without. Texel 0 was set to 0 by Texture, which is what makes the two
    // pictures differ.
    EXPECT_EQ(Pixels(dir_.File("out.bmp")), ExpectedPixels(expected_["a.pvr"], false));
}

TEST_F(CliTest, WritesTheNamedOutput) {
    const ProcessResult r = Run({Texture("a.pvr"), dir_.File("picture.bmp")});
    EXPECT_EQ(r.exitCode, 0);
    // Naming an output replaces the default; it does not add a second file.
    EXPECT_FALSE(PathExists(dir_.File("out.bmp")));
    EXPECT_EQ(Pixels(dir_.File("picture.bmp")), ExpectedPixels(expected_["a.pvr"], true));
}

// The failure kinds, each with its message, exit status and an untouched
// out.bmp: ConverterBinary.RefusesMalformedTexturesWithTheirReason
// (tests/hostile/converter_binary_test.cpp).

TEST_F(CliTest, HelpPrintsUsageOnStandardOutput) {
    for (const char* flag : {"--help", "-h"}) {
        const ProcessResult r = Run({flag});
        EXPECT_EQ(r.exitCode, 0);
        // rfind with position 0 can match at the very start and nowhere else, so this is a
        // starts-with test; npos, when the prefix is missing, fails the comparison with 0.
        EXPECT_EQ(r.out.rfind("usage: kestrane-convert", 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(CliTest, WrongArgumentsSayWhatIsWrongAndExit2) {
    const std::string in = Texture("a.pvr");
    // Besides missing and surplus operands, the cases pin down these rules: -o may be given once,
    // -j takes a whole number within bounds that exclude 0 and 65 and allows no trailing
    // characters ("2x"), --extract needs --scan, and -r needs -o.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"--opaque"}, {in, "b.bmp", "c.bmp"}, {"--bogus", in}, {"-o"}, {"-o", dir_.path},
        {"-o", dir_.path, "-o", dir_.path, in},
        {"-j", "0", "-o", dir_.path, in}, {"-j", "65", "-o", dir_.path, in},
        {"-j", "2x", "-o", dir_.path, in}, {"-j"}, {"--scan"}, {"--extract", in},
        {"-r", in},
    };
    for (const auto& args : cases) {
        const ProcessResult r = Run(args);
        // Status 2 is kept for a wrong command line; a file that can't be converted gives 1, as
        // the batch tests below check. Scripts can tell the two apart.
        EXPECT_EQ(r.exitCode, 2) << args.size() << " arguments";
        // One line saying what is wrong, then where to look.
        EXPECT_EQ(Lines(r.err), 2) << r.err;
        EXPECT_EQ(r.err.rfind("kestrane-convert: ", 0), 0u) << r.err;
        // The pattern holds two newlines, the same two counted above: one ends the complaint and
        // one ends the hint, so the complaint itself can't have spread over several lines.
        EXPECT_NE(r.err.find("\nTry 'kestrane-convert --help'.\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Checked once after the loop, as a file left by any of the cases would still be there.
    // Several cases name a readable texture, so a program that converted first and complained
    // later would be caught.
    EXPECT_FALSE(PathExists(dir_.File("out.bmp")));
}

TEST_F(CliTest, BatchModeWritesEachInputIntoTheDirectory) {
    // The second name has two dots: just the last extension gives way to .bmp, so second.tex.pvr
    // becomes second.tex.bmp and not second.bmp.
    const std::string a = Texture("first.pvr", 2), b = Texture("second.tex.pvr", 3);
    mkdir(dir_.File("out").c_str(), 0700);
    const ProcessResult r = Run({"-o", dir_.File("out"), a, b});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // A batch ends with its summary on standard error even when nothing failed. Comparing the
    // whole text also shows that no line is printed per converted file.
    EXPECT_EQ(r.err, "kestrane-convert: 2 converted, 0 failed\n");
    EXPECT_EQ(Pixels(dir_.File("out/first.bmp")), ExpectedPixels(expected_["first.pvr"], true));
    EXPECT_EQ(Pixels(dir_.File("out/second.tex.bmp")), ExpectedPixels(expected_["second.tex.pvr"], true));
    EXPECT_FALSE(PathExists(dir_.File("out.bmp")));
}

TEST_F(CliTest, BatchModeReportsABadFileAndConvertsTheRest) {
    // The bad file stands between two good ones on the command line, so c.bmp proves that the
    // batch went on after the failure, and a.bmp that earlier work was kept.
    const std::string a = Texture("a.pvr", 4), c = Texture("c.pvr", 5);
    WriteBytes(dir_.File("b.pvr"), Bytes(10, 'b'));
    mkdir(dir_.File("out").c_str(), 0700);
    const ProcessResult r = Run({"--opaque", "-o", dir_.File("out"), a, dir_.File("b.pvr"), c});
    // One failed input is enough for status 1, although the other two were converted.
    EXPECT_EQ(r.exitCode, 1);
    // One line for b.pvr and one for the summary; the good files add none.
    EXPECT_EQ(Lines(r.err), 2) << r.err;
    EXPECT_NE(r.err.find("b.pvr"), std::string::npos);
    EXPECT_NE(r.err.find("not a PVR texture"), std::string::npos);
    EXPECT_EQ(Pixels(dir_.File("out/a.bmp")), ExpectedPixels(expected_["a.pvr"], false));
    EXPECT_EQ(Pixels(dir_.File("out/c.bmp")), ExpectedPixels(expected_["c.pvr"], false));
    EXPECT_FALSE(PathExists(dir_.File("out/b.bmp")));
}

// A batch hands its buffers from one file to the next: each texture below
// comes after a larger one (or a failure), so bytes a conversion does not
// write itself (row fill, undecoded layouts, the colour pass that a mask
// pass keys) would show what the earlier file left there.
TEST_F(CliTest, BatchModeGivesEachFileOnlyItsOwnPixels) {
    struct Case { const char* name; int pixelFormat, dataFormat, width, height; };
    // The first picture is the largest, to leave plenty of old bytes behind. Widths 5 and 7 give
    // rows that don't end on a BMP's four-byte boundary and so need fill bytes. The failing
    // e-short sits directly before f-mask-only to show that a failure leaves nothing behind
    // either.
    const Case cases[] = {
        {"a-big", 2, 1, 32, 32},  {"b-fill", 0, 9, 5, 3},    {"c-undecoded", 1, 0, 8, 8},
        {"d-index4", 5, 1, 6, 4}, {"e-short", 1, 1, 16, 16}, {"f-mask-only", 7, 1, 7, 3},
        {"g-vq", 1, 3, 30, 2},    {"h-smallvq", 0, 16, 6, 4},
    };
    std::vector<std::string> args = {"-o", dir_.File("out")};
    // A different seed for each file keeps their contents different; with equal contents, bytes
    // left over from an earlier file could pass for the right ones.
    uint32_t seed = 10;
    for (const Case& c : cases) {
        TextureSource s;
        s.pixelFormat = c.pixelFormat, s.dataFormat = c.dataFormat;
        s.width = c.width, s.height = c.height;
        FillRandomImage(&s, seed++);
        if (c.dataFormat == 1) s.texels[0] = 0x0F00;  // one keyed texel at least
        Bytes bytes = EncodeTexture(s);
        // Two bytes less than the header's size calls for, so this file fails on its length and
        // not on its header.
        if (std::string(c.name) == "e-short") bytes.resize(bytes.size() - 2);
        WriteBytes(dir_.File(std::string(c.name) + ".pvr"), bytes);
        // Stored under the bare case name, without .pvr, unlike the names Texture records; the
        // loop at the end looks it up in the same way.
        expected_[c.name] = s;
        args.push_back(dir_.File(std::string(c.name) + ".pvr"));
    }
    mkdir(dir_.File("out").c_str(), 0700);
    const ProcessResult r = Run(args);
    EXPECT_EQ(r.exitCode, 1);
    // The failure, a warning for each of the two black pictures, the summary.
    EXPECT_EQ(Lines(r.err), 4) << r.err;
    EXPECT_NE(r.err.find("e-short.pvr: data ends before"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("c-undecoded.pvr: warning: DataFormat 0 (unknown) is not decoded"), std::string::npos);
    EXPECT_NE(r.err.find("f-mask-only.pvr: warning: PixelFormat 7 (unknown) is not decoded"), std::string::npos);
    EXPECT_FALSE(PathExists(dir_.File("out/e-short.bmp")));
    for (const Case& c : cases) {
        // The failed file has no bitmap to compare; its absence is checked just above.
        if (std::string(c.name) == "e-short") continue;
        const Bytes want = ExpectedPixels(expected_[c.name], true);
        EXPECT_EQ(Pixels(dir_.File("out/" + std::string(c.name) + ".bmp")), want) << c.name;
    }
}

// Two inputs of one name would write one bitmap; the later must not
// silently replace the earlier.
TEST_F(CliTest, BatchModeRefusesASecondInputOfTheSameName) {
    // Folder x has to exist before Texture can write x/same.pvr. The two inputs have different
    // paths but both map to out/same.bmp.
    mkdir(dir_.File("x").c_str(), 0700);
    mkdir(dir_.File("out").c_str(), 0700);
    // Seeds 6 and 7 give different pictures, so the last comparison can tell which input the
    // surviving bitmap came from.
    const std::string first = Texture("x/same.pvr", 6), second = Texture("same.pvr", 7);
    const ProcessResult r = Run({"-o", dir_.File("out"), first, second});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(Lines(r.err), 2) << r.err;
    EXPECT_NE(r.err.find("same output name"), std::string::npos) << r.err;
    // The input given first wins; the second is refused before it can touch the bitmap.
    EXPECT_EQ(Pixels(dir_.File("out/same.bmp")), ExpectedPixels(expected_["x/same.pvr"], true));
}

TEST_F(CliTest, NamesWithBlanksAndBytesThatAreNotUtf8) {
    // A hex escape in C++ runs on for as long as hex digits follow. Here each is followed by a
    // backslash, a blank or a dot, which ends it; putting a letter such as "a" straight after \xfe
    // would change the byte.
    const std::string name = "t\xff\xfe x\x80.pvr";
    const std::string in = Texture(name, 6);
    const ProcessResult single = Run({in});
    EXPECT_EQ(single.exitCode, 0) << single.err;
    EXPECT_EQ(Pixels(dir_.File("out.bmp")), ExpectedPixels(expected_[name], true));
    mkdir(dir_.File("dir \xe9").c_str(), 0700);
    // The odd bytes now stand in the folder's name as well as in the file's, and both have to
    // reach the file system unchanged: escaping is for messages, not for the paths that are
    // opened.
    const ProcessResult batch = Run({"-o", dir_.File("dir \xe9"), in});
    EXPECT_EQ(batch.exitCode, 0) << batch.err;
    EXPECT_EQ(Pixels(dir_.File("dir \xe9/t\xff\xfe x\x80.bmp")), ExpectedPixels(expected_[name], true));
    // A missing file's name comes back in the message with the byte that is
    // not UTF-8 written out.
    const ProcessResult missing = Run({dir_.File("gone \xfa.pvr")});
    EXPECT_EQ(missing.exitCode, 1);
    // The doubled backslash in the source is a single one in the output: byte FA is printed as the
    // four characters \xfa.
    EXPECT_EQ(missing.err, "kestrane-convert: " + dir_.File("gone \\xfa.pvr") + ": cannot be opened: " + ErrnoText(ENOENT) + "\n");
}

// Names that would end a message line, forge one, drive the terminal or
// are not UTF-8, as each form of the program prints them.
struct HostileName {
    // A label for the test trace, the raw bytes of the file's name, and the text a message must
    // show for it. The extension is left off so that tests can add .pvr, .img or .bmp to both
    // forms.
    const char* name;
    std::string file, shown;
};
// The fourth and fifth names belong together: a real newline prints as \x0a, and a name that holds
// those four characters prints with its backslash doubled, so the two stay apart. In the third, C3
// is a lead byte followed by "(", and E2 82 is a three-byte sequence cut short; "(" is valid and
// stays as it is.
const HostileName kHostileNames[] = {
    {"newline", "fake: x.pvr: converted\nkestrane-convert: y", "fake: x.pvr: converted\\x0akestrane-convert: y"},
    {"escapes", "\x1b]0;title\x07\x1b[2Jt", "\\x1b]0;title\\x07\\x1b[2Jt"},
    {"not UTF-8", "bad\xff\xc3(\xe2\x82", "bad\\xff\\xc3(\\xe2\\x82"},
    {"a new line", "a\n", "a\\x0a"},
    {"what a new line prints as", "a\\x0a", "a\\\\x0a"},
    {"backslashes", "left\\right\\", "left\\\\right\\\\"},
};

// Each printed name stands for one file: the names above print apart, and
// back into their own bytes by the stated rule ("\\" a backslash, "\xNN"
// a byte).
TEST(PrintedNames, EachStandsForOneName) {
    // Tests the table alone, without running the program; NamesInMessagesStayOnOneLine then holds
    // the program's messages to the same table.
    std::set<std::string> shown;
    for (const HostileName& n : kHostileNames) {
        SCOPED_TRACE(n.name);
        // insert reports false in .second when the text is already in the set, that is, when two
        // files would be shown under one name.
        EXPECT_TRUE(shown.insert(n.shown).second) << n.shown << " prints as another name does";
        std::string back;
        // Reads left to right, so a doubled backslash is taken as a pair before what follows is
        // looked at. For a\\x0a the pair gives one backslash and x0a is copied as plain text; for
        // a\x0a the digits 0a give byte 10. The i += 3 and the loop's own step pass the four
        // characters of an escape.
        for (size_t i = 0; i < n.shown.size(); ++i) {
            if (n.shown[i] != '\\') back += n.shown[i];
            else if (n.shown[i + 1] == '\\') back += '\\', ++i;
            else back += char(std::stoi(n.shown.substr(i + 2, 2), nullptr, 16)), i += 3;
        }
        EXPECT_EQ(back, n.file);
    }
}

TEST_F(CliTest, NamesInMessagesStayOnOneLine) {
    for (const HostileName& n : kHostileNames) {
        SCOPED_TRACE(n.name);
        // The names are passed relative to the working directory, so the expected messages can be
        // spelled out in full without the scratch folder's path.
        const std::string junk = n.file + ".pvr", shown = n.shown + ".pvr";
        WriteBytes(dir_.File(junk), Bytes(20, 'x'));
        const std::string good = Texture("good.pvr");
        ProcessResult r = Run({junk});
        EXPECT_EQ(r.err, "kestrane-convert: " + shown + ": not a PVR texture\n");
        // The folder "missing" is never made, so reading succeeds and writing fails with ENOENT;
        // this covers the output's name in a message, where the run before covered the input's.
        r = Run({good, "missing/" + n.file + ".bmp"});
        EXPECT_EQ(r.err, "kestrane-convert: missing/" + n.shown + ".bmp: cannot be written: " + ErrnoText(ENOENT) + "\n");
        // Fails harmlessly with "exists" from the second name on; the folder is reused, and
        // good.bmp in it is overwritten.
        mkdir(dir_.File("out").c_str(), 0700);
        // Two threads, so that messages collected from workers are also checked for escaping and
        // for coming before the summary.
        r = Run({"-j", "2", "-o", "out", good, junk});
        EXPECT_EQ(r.err, "kestrane-convert: " + shown + ": not a PVR texture\n"
                         "kestrane-convert: 1 converted, 1 failed\n");
        // No .img file was written, so the open fails. --quiet drops the summary and leaves the
        // error as the single line.
        r = Run({"--scan", "--quiet", "-o", "out", n.file + ".img"});
        EXPECT_EQ(r.err, "kestrane-convert: " + n.shown + ".img: cannot be opened: " + ErrnoText(ENOENT) + "\n");
        // An index texture without a palette: a note naming it.
        TextureSource s;
        s.pixelFormat = 6, s.dataFormat = 1, s.width = 4, s.height = 4;
        FillRandomImage(&s, 3);
        // Overwrites the junk bytes under the same name with a valid texture, so the next run
        // succeeds and the name appears in a note instead of an error.
        WriteBytes(dir_.File(junk), EncodeTexture(s));
        r = Run({junk, "i.png"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "kestrane-convert: " + shown + ": note: no palette found, indices shown as grey levels\n");
    }
}

// Lists files by their path below the starting folder, such as "sub/deep/c.bmp"; the prefix grows
// by one folder at each level of recursion. Folders are not listed themselves, so an empty one
// goes unnoticed, and a folder that can't be opened gives an empty set.
std::set<std::string> FilesUnder(const std::string& dir, const std::string& prefix = "") {
    std::set<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        // lstat looks at the link itself, where stat would look at its target. A link to a folder
        // is thus listed as an entry and not entered, which also rules out endless recursion
        // through a link that points upwards.
        if (lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            for (const std::string& inner : FilesUnder(dir + "/" + name, prefix + name + "/"))
                names.insert(inner);
        } else {
            names.insert(prefix + name);
        }
    }
    closedir(d);
    return names;
}

// A backslash is a byte of a name here, as the system takes it: a
// batch, -r, --scan and --all-mips name their outputs after the whole name,
// and two names that end alike after a backslash both convert.
TEST_F(CliTest, BackslashIsAByteOfTheNameOnEveryRoute) {
    // One row per way of naming outputs. A texture at the start of its file is at offset 0, hence
    // .00000000 for --scan, and these textures give a single level, hence just .mip0.
    const struct {
        const char* route;
        std::vector<std::string> options;
        const char* from;  // each input's extension
        const char* to;    // each output's name after its stem
    } routes[] = {
        {"batch", {}, ".pvr", ".bmp"},
        {"-r", {"-r"}, ".pvr", ".bmp"},
        {"--scan", {"--scan"}, ".img", ".00000000.bmp"},
        {"--all-mips", {"--all-mips"}, ".pvr", ".mip0.bmp"},
    };
    // Were the backslash taken for a separator, the first two would both become "right" and clash,
    // and the third would be left without a name.
    const std::vector<std::string> stems = {"left\\right", "other\\right", "\\"};
    for (const auto& route : routes) {
        SCOPED_TRACE(route.route);
        // A new folder for each route, as several routes write the same names; with a shared one,
        // a file left by the batch route could hide one that -r failed to write.
        ScratchDir out;
        const bool tree = route.options == std::vector<std::string>{"-r"};
        std::vector<std::string> args = route.options;
        args.insert(args.end(), {"-o", out.path});
        // The folder must exist before Texture writes into it below. With -r the folder is the one
        // input, and the files in it are not passed themselves.
        if (tree) mkdir(dir_.File("tree").c_str(), 0700), args.push_back(dir_.File("tree"));
        std::set<std::string> expected;
        for (size_t i = 0; i < stems.size(); ++i) {
            const std::string name = (tree ? "tree/" : "") + stems[i] + ".pvr";
            // Texture records the expected picture under the .pvr name; the bytes are read back so
            // that the length can be patched. For --scan the patched copy goes to a .img file, and
            // that is the one passed.
            Bytes texture = ReadBytes(Texture(name, uint32_t(60 + i)));
            // The length counts what follows the four-byte tag and the length field itself, and is
            // stored low byte first: a file of 80 bytes has length 72, written as 48 00 00 00 in
            // hex.
            const size_t length = texture.size() - 8;  // a block length, as a scan needs
            for (int b = 0; b < 4; ++b) texture[4 + size_t(b)] = uint8_t(length >> (8 * b));
            const std::string input = dir_.File((tree ? "tree/" : "") + stems[i] + route.from);
            WriteBytes(input, texture);
            if (!tree) args.push_back(input);
            expected.insert(stems[i] + route.to);
        }
        const ProcessResult r = Run(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(FilesUnder(out.path), expected);
        for (size_t i = 0; i < stems.size(); ++i) {
            const std::string name = (tree ? "tree/" : "") + stems[i] + ".pvr";
            EXPECT_EQ(Pixels(out.File(stems[i] + route.to)), ExpectedPixels(expected_[name], true)) << stems[i];
        }
    }
}

// However many threads convert a batch, the files written, the messages
// (their order too) and the status are those of one thread.
TEST_F(CliTest, ThreadsGiveTheOutputsOfOneThread) {
    // cut is the number of bytes taken off the end of the encoded file; a value other than 0 makes
    // the input fail as too short.
    struct Case { int pixelFormat, dataFormat, width, height; int cut; };
    // Three of the ten shapes are meant to fail: the two with a cut and the one 2048 wide. Used
    // four times over, they give 12 failures spread among 28 good files, so the order of messages
    // really depends on how the threads are joined.
    const Case shapes[] = {{1, 1, 8, 4, 0},  {0, 9, 5, 3, 0},  {2, 3, 6, 2, 0}, {5, 1, 6, 4, 0},
                           {1, 1, 16, 16, 3}, {0, 16, 6, 4, 0}, {6, 8, 8, 8, 0}, {2, 1, 2048, 2, 0},
                           {1, 2, 8, 8, 0},  {0, 17, 4, 8, 1}};
    std::vector<std::string> inputs;
    int bad = 0;
    for (int i = 0; i < 40; ++i) {
        const Case& c = shapes[i % 10];
        TextureSource s;
        s.pixelFormat = c.pixelFormat, s.dataFormat = c.dataFormat;
        s.width = c.width, s.height = c.height;
        FillRandomImage(&s, uint32_t(100 + i));
        Bytes bytes = EncodeTexture(s);
        bytes.resize(bytes.size() - size_t(c.cut));
        const std::string name = "t" + std::to_string(i) + ".pvr";
        WriteBytes(dir_.File(name), bytes);
        inputs.push_back(dir_.File(name));
        // Adds 1 for a shape that must fail. With the missing file and the refused name the total
        // becomes 14 of 42 inputs, so 15 lines are expected with the summary, and 28 files.
        bad += c.cut != 0 || c.width == 2048;
    }
    inputs.push_back(dir_.File("missing.pvr")), ++bad;
    mkdir(dir_.File("again").c_str(), 0700);
    WriteBytes(dir_.File("again/t3.pvr"), Bytes(20, 'x')), ++bad;  // refused: same output name
    // Input t3 has shape 3, a good one, so this clash would replace a real bitmap. With eight
    // threads the refusal must still go to the later input, whichever would have finished first.
    inputs.push_back(dir_.File("again/t3.pvr"));
    ProcessResult results[2];
    const char* threads[2] = {"1", "8"};
    for (int r = 0; r < 2; ++r) {
        // The same output folder's name each time, as messages name it.
        mkdir(dir_.File("out").c_str(), 0700);
        std::vector<std::string> args = {"-j", threads[r], "-o", dir_.File("out")};
        args.insert(args.end(), inputs.begin(), inputs.end());
        results[r] = Run(args);
        // Moves the results to out1 or out8, so that the second run starts with an empty folder of
        // the same name. Without the move, files from the first run could stand in for ones the
        // second did not write.
        rename(dir_.File("out").c_str(), dir_.File(std::string("out") + threads[r]).c_str());
    }
    EXPECT_EQ(results[0].exitCode, 1);
    EXPECT_EQ(Lines(results[0].err), bad + 1) << results[0].err;
    EXPECT_EQ(results[1].exitCode, results[0].exitCode);
    EXPECT_EQ(results[1].err, results[0].err);
    const std::set<std::string> one = FilesUnder(dir_.File("out1"));
    EXPECT_EQ(one.size(), inputs.size() - size_t(bad));
    EXPECT_EQ(FilesUnder(dir_.File("out8")), one);
    // Compares whole files, headers included, and not just the pixels.
    for (const std::string& name : one)
        EXPECT_EQ(ReadBytes(dir_.File("out8/" + name)), ReadBytes(dir_.File("out1/" + name))) << name;
}

TEST_F(CliTest, ScanWritesWhatItFindsAndOneSummaryLine) {
    // 777 bytes of filler put the first texture at offset 309 in hex, the number in the expected
    // names; it is an odd offset, so the scan can't rely on alignment.
    Bytes blob(777, 'n');
    Bytes a = ReadBytes(Texture("a.pvr", 40)), b = ReadBytes(Texture("b.pvr", 41));
    for (Bytes* t : {&a, &b}) {  // the block lengths, as real files have them
        const size_t length = t->size() - 8;
        for (int i = 0; i < 4; ++i) (*t)[4 + size_t(i)] = uint8_t(length >> (8 * i));
    }
    blob.insert(blob.end(), a.begin(), a.end());
    // A header that names DataFormat 0 with no texture behind it; this is the one counted under
    // "not textures".
    const Bytes falseHeader = EncodeHeader(1, 0, 8, 8);
    blob.insert(blob.end(), falseHeader.begin(), falseHeader.end());
    blob.insert(blob.end(), 5, 'n');
    // Taken from the blob as it grows, so the name built from it below stays right if the pieces
    // before it change size.
    const size_t bAt = blob.size();
    blob.insert(blob.end(), b.begin(), b.end());
    // Second copy of b, one byte short: its header asks for more than the file still holds, which
    // is the one "truncated".
    blob.insert(blob.end(), b.begin(), b.end() - 1);  // cut short by the end
    WriteBytes(dir_.File("disc.img"), blob);
    mkdir(dir_.File("out").c_str(), 0700);
    const ProcessResult r = Run({"--scan", "--extract", "-o", dir_.File("out"), dir_.File("disc.img")});
    // Skipped finds are not failures: the status stays 0 although two candidates were passed over.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "kestrane-convert: 2 converted, 0 failed, 2 skipped (0 overlapping, "
                     "1 truncated, 1 not textures)\n");
    char bName[32];
    std::snprintf(bName, sizeof bName, "disc.%08zx", bAt);
    EXPECT_EQ(FilesUnder(dir_.File("out")),
              (std::set<std::string>{"disc.00000309.bmp", "disc.00000309.pvr",
                                     std::string(bName) + ".bmp", std::string(bName) + ".pvr"}));
    EXPECT_EQ(Pixels(dir_.File("out/disc.00000309.bmp")), ExpectedPixels(expected_["a.pvr"], true));
    // --extract copies the texture's own bytes, exactly from its tag to its end, without filler
    // from either side.
    EXPECT_EQ(ReadBytes(dir_.File("out/" + std::string(bName) + ".pvr")), b);

    const ProcessResult quiet = Run({"--scan", "--quiet", "--opaque", "-o", dir_.File("out"),
                                     dir_.File("disc.img"), dir_.File("none.img")});
    EXPECT_EQ(quiet.exitCode, 1);
    // --quiet takes away the summary but not the error, so the failure is still explained.
    EXPECT_EQ(quiet.err, "kestrane-convert: " + dir_.File("none.img") + ": cannot be opened: " + ErrnoText(ENOENT) + "\n");
    // The same bitmap as in the first run, now without the key: this shows that --opaque reaches
    // the scan and that an existing output is replaced by a later run.
    EXPECT_EQ(Pixels(dir_.File("out/disc.00000309.bmp")), ExpectedPixels(expected_["a.pvr"], false));
    EXPECT_EQ(Run({"--extract", "-o", dir_.File("out"), dir_.File("disc.img")}).exitCode, 2);
    // A second file of the same stem would write the first one's names.
    mkdir(dir_.File("other").c_str(), 0700);
    // This file's texture starts at offset 0, so its output would be disc.00000000.bmp, a name
    // disc.img does not use. It is refused all the same, because the clash is judged by the stem
    // before offsets are known; the last check confirms that nothing was written.
    WriteBytes(dir_.File("other/disc.bin"), Bytes(a.begin(), a.end()));
    const ProcessResult same = Run({"--scan", "--quiet", "-o", dir_.File("out"),
                                    dir_.File("disc.img"), dir_.File("other/disc.bin")});
    EXPECT_EQ(same.exitCode, 1);
    EXPECT_EQ(Lines(same.err), 1) << same.err;
    EXPECT_NE(same.err.find("other/disc.bin: same output name"), std::string::npos) << same.err;
    EXPECT_FALSE(PathExists(dir_.File("out/disc.00000000.bmp")));
}

// A folder tree is untrusted: only its *.pvr files are taken, links are
// never followed, and the outputs keep the tree's layout.
TEST_F(CliTest, RecursiveKeepsTheLayoutAndFollowsNoLink) {
    // Parents come before children, since mkdir makes one level at a time. "elsewhere" lies
    // outside the tree and is reachable from it through the links alone.
    for (const char* d : {"tree", "tree/sub", "tree/sub/deep", "elsewhere", "out"})
        mkdir(dir_.File(d).c_str(), 0700);
    // b.PVR shows that the extension is matched without regard to case; its output still ends in
    // lower-case .bmp.
    Texture("tree/a.pvr", 50), Texture("tree/sub/b.PVR", 51), Texture("tree/sub/deep/c.pvr", 52);
    Texture("elsewhere/x.pvr", 53);
    WriteBytes(dir_.File("tree/notes.txt"), Bytes(30, 't'));
    // Both link targets are valid, so following one would raise the count or add a file. ASSERT
    // stops the test if a link can't be made, as the checks below would then pass without testing
    // anything.
    ASSERT_EQ(symlink(dir_.File("elsewhere").c_str(), dir_.File("tree/sub/link").c_str()), 0);
    ASSERT_EQ(symlink(dir_.File("elsewhere/x.pvr").c_str(), dir_.File("tree/y.pvr").c_str()), 0);
    const ProcessResult r = Run({"-r", "-j", "3", "-o", dir_.File("out"), dir_.File("tree")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Neither notes.txt nor the links count as failed; they are passed over without a message.
    EXPECT_EQ(r.err, "kestrane-convert: 3 converted, 0 failed\n");
    EXPECT_EQ(FilesUnder(dir_.File("out")),
              (std::set<std::string>{"a.bmp", "sub/b.bmp", "sub/deep/c.bmp"}));
    EXPECT_EQ(Pixels(dir_.File("out/a.bmp")), ExpectedPixels(expected_["tree/a.pvr"], true));
    EXPECT_EQ(Pixels(dir_.File("out/sub/b.bmp")), ExpectedPixels(expected_["tree/sub/b.PVR"], true));
    EXPECT_EQ(Pixels(dir_.File("out/sub/deep/c.bmp")),
              ExpectedPixels(expected_["tree/sub/deep/c.pvr"], true));
    // A file given beside the tree that writes the tree's a.bmp is refused.
    Texture("a.pvr", 54);
    // The tree comes first, so its a.pvr keeps a.bmp and the separate file is refused; the other
    // files of the tree are converted again over their earlier outputs.
    const ProcessResult twice = Run({"-r", "-o", dir_.File("out"), dir_.File("tree"), dir_.File("a.pvr")});
    EXPECT_EQ(twice.exitCode, 1);
    EXPECT_EQ(Lines(twice.err), 2) << twice.err;
    EXPECT_NE(twice.err.find("a.pvr: same output name"), std::string::npos) << twice.err;
    EXPECT_EQ(Pixels(dir_.File("out/a.bmp")), ExpectedPixels(expected_["tree/a.pvr"], true));
    // An output subfolder that is a link is not written through.
    rename(dir_.File("out/sub").c_str(), dir_.File("old-sub").c_str());
    // out/sub was moved aside to make room for this link. Written through it, the output of
    // tree/sub/b.PVR would appear as elsewhere/b.bmp, which is what the last check looks for.
    ASSERT_EQ(symlink(dir_.File("elsewhere").c_str(), dir_.File("out/sub").c_str()), 0);
    const ProcessResult linked = Run({"-r", "-o", dir_.File("out"), dir_.File("tree")});
    EXPECT_EQ(linked.exitCode, 1);
    EXPECT_NE(linked.err.find("output folder cannot be made"), std::string::npos) << linked.err;
    EXPECT_FALSE(PathExists(dir_.File("elsewhere/b.bmp")));
    EXPECT_EQ(Run({"-r", dir_.File("tree")}).exitCode, 2);
}

// ---- Texels without a decoder ------------------------------------------------------

struct UndecodedCase {
    // The format pair put into the header, and the text the message uses for whichever of the two
    // it blames.
    int pf, df;
    const char* code;  // as the line names it
};
// Each writes an all-black picture: no colour and no key.
const UndecodedCase kUndecoded[] = {
    {PixelBlank4, DataTwiddled, "PixelFormat 4 (bump map)"},
    {PixelRgb565, DataStride, "DataFormat 11 (stride)"},
    {PixelIndex4, DataLinear, "PixelFormat 5 (4-bit index)"},
    {9, DataLinear, "PixelFormat 9 (unknown)"},
    {PixelRgb565, 10, "DataFormat 10 (unknown)"},
    {PixelArgb1555, 200, "DataFormat 200 (unknown)"},
};

// The full line with its newline, so tests can compare standard error exactly. The file part must
// be spelled as it was on the command line, or for a scan with the offset added.
std::string Warning(const std::string& file, const std::string& code) {
    return "kestrane-convert: " + file + ": warning: " + code + " is not decoded; the picture is black\n";
}

// What --strict prints in place of the warning: the same code, but no "warning:" and no word of a
// picture, as none is written.
std::string Refusal(const std::string& file, const std::string& code) {
    return "kestrane-convert: " + file + ": " + code + " is not decoded\n";
}

// A 4 by 4 texture of `pf` in `df`, its block length that of a real file.
Bytes UndecodedTexture(int pf, int df) {
    // 4 by 4 texels of two bytes make 32. The filler is not zero, so a black result can't simply
    // be the input copied through.
    Bytes file = TextureBytes(pf, df, 4, 4, Bytes(32, 0x5A));
    // At this size the length fits in the lowest of its four bytes, so one assignment is enough.
    file[4] = uint8_t(file.size() - 8);
    return file;
}

TEST_F(CliTest, TexelsWithoutADecoderAreSaidAndStrictRefusesThem) {
    for (const UndecodedCase& c : kUndecoded) {
        SCOPED_TRACE(c.code);
        const std::string in = dir_.File("u.pvr");
        WriteBytes(in, UndecodedTexture(c.pf, c.df));
        // Both output formats, since the warning must not depend on which writer is chosen.
        for (const char* output : {"u.bmp", "u.png"}) {
            const ProcessResult r = Run({in, dir_.File(output)});
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(r.err, Warning(in, c.code));
        }
        const Bytes pixels = Pixels(dir_.File("u.bmp"));
        EXPECT_EQ(pixels, Bytes(pixels.size(), 0));
        const ProcessResult thumbnail = Run({"--thumbnail", "2", in, dir_.File("t.png")});
        EXPECT_EQ(thumbnail.exitCode, 0);
        EXPECT_EQ(thumbnail.err, Warning(in, c.code));
        // Names that no earlier run has used: u.bmp and u.png exist by now, so checking those
        // would say nothing about --strict.
        for (const char* output : {"s.bmp", "s.png"}) {
            const ProcessResult strict = Run({"--strict", in, dir_.File(output)});
            EXPECT_EQ(strict.exitCode, 1);
            EXPECT_EQ(strict.err, Refusal(in, c.code));
            EXPECT_FALSE(PathExists(dir_.File(output)));
        }
        const ProcessResult strictThumbnail = Run({"--strict", "--thumbnail", "2", in, dir_.File("s.png")});
        EXPECT_EQ(strictThumbnail.exitCode, 1);
        EXPECT_FALSE(PathExists(dir_.File("s.png")));
    }
}

TEST_F(CliTest, YuvAndRectangularTexturesConvertWithoutAWord) {
    for (int df : {DataTwiddled, DataLinear, DataTwiddledRectangle}) {
        TextureSource s;
        s.pixelFormat = df == DataTwiddledRectangle ? PixelRgb565 : PixelYuv422;
        s.dataFormat = df, s.width = 16, s.height = 4;
        FillRandomImage(&s, uint32_t(df));
        WriteBytes(dir_.File("y.pvr"), EncodeTexture(s));
        // --strict turns a missing decoder into a failure, so status 0 shows that these formats
        // are really decoded, and the empty message that no warning was given.
        const ProcessResult r = Run({"--strict", dir_.File("y.pvr"), dir_.File("y.bmp")});
        EXPECT_EQ(r.exitCode, 0) << df;
        EXPECT_EQ(r.err, "") << df;
        EXPECT_EQ(Pixels(dir_.File("y.bmp")), ExpectedPixels(s, true)) << df;
    }
}

TEST_F(CliTest, BatchSaysCountsAndWithStrictFailsTexelsWithoutADecoder) {
    const std::string a = Texture("a.pvr"), bump = dir_.File("bump.pvr");
    WriteBytes(bump, UndecodedTexture(PixelBlank4, DataTwiddled));
    // Relies on the bump map pair being the first row of kUndecoded, since the texture above is
    // built from the same two formats.
    const std::string code = kUndecoded[0].code;
    for (const char* dir : {"out", "strict", "tree", "tree/in"}) mkdir(dir_.File(dir).c_str(), 0700);
    const ProcessResult r = Run({"-j", "2", "-o", dir_.File("out"), a, bump});
    EXPECT_EQ(r.exitCode, 0);
    // "Not decoded" is not a third group: the black picture is among the 2 converted. With
    // --strict below, the same file is among the failed instead, so converted plus failed equals
    // the number of inputs both times.
    EXPECT_EQ(r.err, Warning(bump, code) + "kestrane-convert: 2 converted, 0 failed, 1 not decoded\n");
    EXPECT_EQ(FilesUnder(dir_.File("out")), (std::set<std::string>{"a.bmp", "bump.bmp"}));

    const ProcessResult strict = Run({"--strict", "-o", dir_.File("strict"), a, bump});
    EXPECT_EQ(strict.exitCode, 1);
    EXPECT_EQ(strict.err, Refusal(bump, code) + "kestrane-convert: 1 converted, 1 failed, 1 not decoded\n");
    EXPECT_EQ(FilesUnder(dir_.File("strict")), (std::set<std::string>{"a.bmp"}));

    WriteBytes(dir_.File("tree/in/bump.pvr"), UndecodedTexture(PixelBlank4, DataTwiddled));
    const ProcessResult walked = Run({"-r", "-o", dir_.File("out"), dir_.File("tree/in")});
    EXPECT_EQ(walked.exitCode, 0);
    // Only the end of the line is compared, which leaves open how the walk spells the path of a
    // file it found itself.
    EXPECT_NE(walked.err.find(": warning: " + code + " is not decoded; the picture is black\n"),
              std::string::npos) << walked.err;

    // On a terminal the summary is the same.
    const std::string command = std::string(KESTRANE_CONVERT_PATH) + " -o " + dir_.File("out") + " " + a + " " + bump;
    // script runs the command on a pseudo-terminal, so the program sees a terminal and not a pipe;
    // /dev/null takes the recording. Both output streams arrive together in terminal.out, and the
    // terminal turns each newline into \r\n, which is why the expected text has that ending.
    const ProcessResult terminal = RunProgram({"/usr/bin/script", "-qec", command, "/dev/null"}, dir_.path);
    EXPECT_NE(terminal.out.find("kestrane-convert: 2 converted, 0 failed, 1 not decoded\r\n"),
              std::string::npos) << terminal.out;
}

TEST_F(CliTest, ScanSaysCountsAndWithStrictFailsTexelsWithoutADecoder) {
    Texture("a.pvr");
    Bytes disc = EncodeTexture(expected_["a.pvr"]);
    // The scan goes by the block length, so it has to be true here as well; for this small texture
    // the lowest byte holds it.
    disc[4] = uint8_t(disc.size() - 8);
    const size_t at = disc.size();
    // A texture the scan finds (its mask decodes) but whose colours do not.
    const Bytes found = UndecodedTexture(9, DataTwiddled);
    disc.insert(disc.end(), found.begin(), found.end());
    WriteBytes(dir_.File("disc.img"), disc);
    char name[64];
    std::snprintf(name, sizeof name, "%s: texture at %08zx", dir_.File("disc.img").c_str(), at);
    const std::string summary = "0 skipped (0 overlapping, 0 truncated, 0 not textures)\n";
    for (const char* dir : {"out", "strict"}) mkdir(dir_.File(dir).c_str(), 0700);

    const ProcessResult r = Run({"--scan", "--extract", "-o", dir_.File("out"), dir_.File("disc.img")});
    EXPECT_EQ(r.exitCode, 0);
    // A texture found by a scan is named in messages by its file and its offset in hex, since one
    // file may hold many.
    EXPECT_EQ(r.err, Warning(name, "PixelFormat 9 (unknown)") +
                         "kestrane-convert: 2 converted, 0 failed, 1 not decoded, " + summary);
    // Two textures with a .bmp and a .pvr each: the one without a decoder is extracted too.
    EXPECT_EQ(FilesUnder(dir_.File("out")).size(), 4u);

    const ProcessResult strict = Run({"--strict", "--scan", "--extract", "-o", dir_.File("strict"), dir_.File("disc.img")});
    EXPECT_EQ(strict.exitCode, 1);
    EXPECT_EQ(strict.err, Refusal(name, "PixelFormat 9 (unknown)") +
                              "kestrane-convert: 1 converted, 1 failed, 1 not decoded, " + summary);
    // Under --strict the refused texture leaves neither bitmap nor extracted copy, even though
    // copying its bytes needs no decoder.
    EXPECT_EQ(FilesUnder(dir_.File("strict")),
              (std::set<std::string>{"disc.00000000.bmp", "disc.00000000.pvr"}));
}

// The samples hold true block lengths, as real files do, so a scan of all
// of them in one file finds each, at its own offset, converted as the
// sample itself converts.
TEST_F(CliTest, ScanOfTheSamplesTogetherFindsEachOfThem) {
    std::vector<std::string> samples;
    DIR* dir = opendir(KESTRANE_EXAMPLES_DIR);
    ASSERT_NE(dir, nullptr);
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Longer than four characters, so that compare has a valid start and a file named just
        // ".pvr" is left out.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pvr") == 0) samples.push_back(name);
    }
    closedir(dir);
    // readdir gives no fixed order; sorting makes the offsets, and so the expected names, the same
    // on each run.
    std::sort(samples.begin(), samples.end());
    // Guards against an empty or wrong folder, for which the comparisons below would have little
    // or nothing to check.
    ASSERT_GE(samples.size(), 12u);
    Bytes all;
    std::set<std::string> want;
    mkdir(dir_.File("one").c_str(), 0700);
    mkdir(dir_.File("out").c_str(), 0700);
    std::vector<std::pair<std::string, std::string>> pairs;  // found, converted alone
    for (const std::string& name : samples) {
        const std::string path = std::string(KESTRANE_EXAMPLES_DIR) + "/" + name;
        char found[64];
        // The size before this sample is appended is the sample's offset, so the name has to be
        // built before the insert below.
        std::snprintf(found, sizeof found, "samples.%08zx.bmp", all.size());
        want.insert(found);
        const Bytes bytes = ReadBytes(path);
        all.insert(all.end(), bytes.begin(), bytes.end());
        // Converts the sample alone first, as the reference. Its output keeps the full name and
        // adds .bmp, and goes to a folder apart from the scan's.
        ASSERT_EQ(Run({path, dir_.File("one/" + name + ".bmp")}).exitCode, 0) << name;
        pairs.push_back({dir_.File("out/") + found, dir_.File("one/" + name + ".bmp")});
    }
    WriteBytes(dir_.File("samples.bin"), all);
    const ProcessResult r = Run({"--scan", "-o", dir_.File("out"), dir_.File("samples.bin")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "kestrane-convert: " + std::to_string(samples.size()) +
                         " converted, 0 failed, 0 skipped (0 overlapping, 0 truncated, 0 not textures)\n");
    // Comparing the whole set also catches extra finds, such as a false header inside a sample's
    // texels.
    EXPECT_EQ(FilesUnder(dir_.File("out")), want);
    for (const auto& pair : pairs) EXPECT_EQ(ReadBytes(pair.first), ReadBytes(pair.second)) << pair.first;
}

}  // namespace
