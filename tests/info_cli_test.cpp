// kestrane-info and kestrane-convert --scan --list as a user runs them: the
// JSON of each (parsed strictly, field by field) and the table, on textures
// made in code, malformed ones among them, with the expected facts worked
// out from the format's rules in the tests' model.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "cli/json.h"
#include "tests/json_reader.h"
#include "tests/model/format_model.h"
#include "tests/model/palette_writer.h"
#include "tests/model/texture_writer.h"
#include "tests/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Overwrites four bytes in place, low byte first, so 3 becomes 03 00 00 00. The indexing is
// unchecked: the vector must already hold at + 4 bytes.
void PutLe32(Bytes* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// With gbix set the "PVRT" header starts at byte 16 instead of 0, which Concatenation counts on
// when it patches the length field.
Bytes Made(int pixelFormat, int dataFormat, int width, int height, bool gbix = false, uint32_t seed = 1) {
    TextureSource s;
    s.pixelFormat = pixelFormat, s.dataFormat = dataFormat, s.width = width, s.height = height, s.gbix = gbix;
    FillRandomImage(&s, seed);
    return EncodeTexture(s);
}

// `texture` says that a header is found, not that the picture decodes. Where it is false the two
// format names stay empty and ExpectTextureFacts is not run. Names need a four-character
// extension, because the tests cut four characters off to get the palette's name.
struct InfoCase {
    const char* name;  // also the file's name
    Bytes file;
    bool texture;
    const char* pixelName;
    const char* dataName;
    bool palette;  // a .pvp beside it
};

std::vector<InfoCase> InfoCases() {
    Bytes honest = Made(1, 9, 6, 4);
    // The length field counts what follows the tag and the field itself: 6 x 4 texels of 2 bytes
    // and a 16-byte header make 64 bytes, so it holds 56.
    PutLe32(&honest, 4, uint32_t(honest.size() - 8));
    Bytes lying = Made(2, 1, 4, 4);
    // The field now claims 3 bytes where 40 follow it, so a report that mixes up the stated length
    // and the real one fails.
    PutLe32(&lying, 4, 3);
    const Bytes mips = Made(1, 2, 8, 8, true);
    // Losing five bytes at the end leaves the GBIX block and the header whole, so this is still
    // described as a texture, with a reason for not decoding.
    const Bytes cut(mips.begin(), mips.end() - 5);
    return {
        {"mips-gbix.pvr", mips, true, "rgb565", "twiddled-mips16", false},
        {"index4.pvr", Made(5, 6, 8, 8), true, "index4", "twiddled-mips4", true},
        {"index8.pvr", Made(6, 1, 4, 4), true, "index8", "twiddled", false},
        {"vq-mips.pvr", Made(2, 4, 8, 8), true, "argb4444", "vq-mips", false},
        {"honest-length.pvr", honest, true, "rgb565", "linear", false},
        {"bad-block-length.pvr", lying, true, "argb4444", "twiddled", false},
        {"truncated.pvr", cut, true, "rgb565", "twiddled-mips16", false},
        {"unknown-codes.pvr", TextureBytes(200, 77, 2, 2, Bytes(8, 1)), true, "unknown", "unknown", false},
        {"too-wide.pvr", TextureBytes(0, 1, 2048, 2, {}), true, "argb1555", "twiddled", false},
        {"gbix-only.pvr", Bytes{'G', 'B', 'I', 'X', 8, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0}, false, "", "", false},
        {"empty.pvr", Bytes{}, false, "", "", false},
        {"not-texture.pvr", Bytes(40, 'x'), false, "", "", false},
    };
}

// The reason the converter would give, from the model's verdict.
std::string ModelReason(const Bytes& file) {
    // The empty string doubles as "it decodes": the table test derives the expected `decodes` flag
    // from it. There is no default label, so a compiler that warns about unhandled enumerators can
    // point out a verdict added later.
    switch (model::Plan(file.data(), file.size()).verdict) {
    case model::Converts: return "";
    case model::NotTexture: return "not a PVR texture";
    case model::TooLarge: return "too large";
    case model::Unsupported: return "dimensions not supported by its layout";
    case model::Truncated: return "data ends before the texture does";
    }
    return "?";
}

// Levels stored: 1 + log2 W behind a chain (every chain of a side of 4 or
// more takes bytes), else 1.
int ModelLevels(int dataFormat, int width) {
    if (model::MipChainBytes(dataFormat, uint32_t(width)) == 0) return 1;
    int levels = 1;
    // A width of 8 halves to 4, 2 and 1, three steps, which gives 4 levels. Height plays no part.
    for (int side = width; side > 1; side /= 2) ++levels;
    return levels;
}

// Both tools run in the scratch folder, so tests pass bare file names and messages show them the
// same way. GoogleTest builds a new fixture for each test, so files written by one are not seen by
// another.
class InfoCliTest : public testing::Test {
protected:
    ProcessResult Info(std::vector<std::string> args) {
        // The program's path has to come first in the list. `args` is taken by value because
        // callers also pass const vectors.
        args.insert(args.begin(), KESTRANE_INFO_PATH);
        return RunProgram(args, dir_.path);
    }
    ProcessResult Convert(std::vector<std::string> args) {
        args.insert(args.begin(), KESTRANE_CONVERT_PATH);
        return RunProgram(args, dir_.path);
    }
    std::vector<JsonValue> Lines(const std::string& out) {
        std::string error;
        std::vector<JsonValue> lines = ParseJsonLines(out, &error);
        // An ASSERT macro cannot be used in a function that returns a value, so a parse error is
        // only recorded here. Callers therefore assert the number of lines before they index them.
        EXPECT_EQ(error, "") << out;
        return lines;
    }
    ScratchDir dir_;
};

// Call this only for a case that holds a header: HeaderOffset gives -1 otherwise, and the reads
// below start from that offset. A field absent from the JSON reads as a Null value, whose
// Unsigned() is the largest 64-bit number, so it shows up as a failed comparison.
void ExpectTextureFacts(const InfoCase& c, const JsonValue& j) {
    const int64_t at = model::HeaderOffset(c.file.data(), c.file.size());
    const model::Header h = model::ReadHeader(c.file.data() + at);
    EXPECT_EQ(j["header_offset"].Unsigned(), uint64_t(at));
    EXPECT_EQ(j["pixel_format"]["code"].Unsigned(), uint64_t(h.pixelFormat));
    EXPECT_EQ(j["pixel_format"]["name"].text, c.pixelName);
    EXPECT_EQ(j["data_format"]["code"].Unsigned(), uint64_t(h.dataFormat));
    EXPECT_EQ(j["data_format"]["name"].text, c.dataName);
    EXPECT_EQ(j["width"].Unsigned(), h.width);
    EXPECT_EQ(j["height"].Unsigned(), h.height);
    const JsonValue& levels = j["mip_levels"];
    // A failed ASSERT leaves this function but not the test, so the remaining facts of this
    // texture are skipped and the loop goes on to the next case.
    ASSERT_EQ(levels.kind, JsonValue::Array);
    EXPECT_EQ(levels.items.size(), size_t(ModelLevels(h.dataFormat, int(h.width))));
    // Level 0 is the full image, where the layout keeps it (behind the
    // header for a code without a layout).
    const model::Layout layout = model::LayoutOf(h.dataFormat, h.width);
    // The model's offsets count from the header, the tool's from the start of the file, hence the
    // added `at`.
    EXPECT_EQ(levels[0]["offset"].Unsigned(), uint64_t(at) + (layout.kind == model::None ? 16 : layout.data));
    EXPECT_EQ(j["block_length"]["field"].Unsigned(), model::U32(c.file.data() + at + 4));
    EXPECT_EQ(j["block_length"]["present"].Unsigned(), c.file.size() - uint64_t(at) - 8);
    const model::Conversion plan = model::Plan(c.file.data(), c.file.size());
    // For the other verdicts the byte count is not compared. The floor of 16 stands for the
    // header, which is needed even when the picture takes nothing.
    if (plan.verdict == model::Converts || plan.verdict == model::Truncated) {
        EXPECT_EQ(j["bytes_needed"].Unsigned(), uint64_t(at) + std::max<uint64_t>(16, plan.bytesNeeded));
    }
    // A header away from byte 0 was reached through a GBIX block at the file's start, with its
    // length at byte 4 and its index at byte 8.
    if (at == 0) {
        EXPECT_EQ(j["gbix"].kind, JsonValue::Null);
    } else {
        EXPECT_EQ(j["gbix"]["index"].Unsigned(), model::U32(c.file.data() + 8));
        EXPECT_EQ(j["gbix"]["length"].Unsigned(), model::U32(c.file.data() + 4));
    }
    const bool index = h.pixelFormat == 5 || h.pixelFormat == 6;
    EXPECT_EQ(j["palette"].kind, index ? JsonValue::Object : JsonValue::Null);
    if (!index) return;
    EXPECT_EQ(j["palette"]["bits"].Unsigned(), h.pixelFormat == 5 ? 4u : 8u);
    EXPECT_EQ(j["palette"]["entries"].Unsigned(), h.pixelFormat == 5 ? 16u : 256u);
    if (c.palette) {
        // The expected value is a bare name with the extension swapped: index4.pvr gives
        // index4.pvp.
        EXPECT_EQ(j["palette"]["file"].text, std::string(c.name).substr(0, std::string(c.name).size() - 4) + ".pvp");
    } else {
        EXPECT_EQ(j["palette"]["file"].kind, JsonValue::Null);
    }
}

TEST_F(InfoCliTest, JsonFieldByFieldOnATableOfTextures) {
    std::vector<std::string> args = {"--json"};
    const std::vector<InfoCase> cases = InfoCases();
    for (const InfoCase& c : cases) {
        WriteBytes(dir_.File(c.name), c.file);
        if (c.palette) {
            // The palette must be on disk before the tool runs, as it is found by its name beside
            // the texture and not by an argument.
            const std::string stem(c.name, std::string(c.name).size() - 4);
            WriteBytes(dir_.File(stem + ".pvp"), EncodePvplPalette(6, std::vector<uint32_t>(16, 0xFF102030u)));
        }
        args.push_back(c.name);
    }
    // One run takes the whole table, so line i of the output must belong to case i: this checks
    // the order as well as the facts.
    const ProcessResult r = Info(args);
    EXPECT_EQ(r.exitCode, 1);  // three are not textures
    const std::vector<JsonValue> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const InfoCase& c = cases[i];
        const JsonValue& j = lines[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(j["file"].text, c.name);
        // `read` is about getting at the bytes, not about what they hold, so it is true even for
        // the empty file.
        EXPECT_TRUE(j["read"].boolean);
        EXPECT_EQ(j["texture"].boolean, c.texture);
        EXPECT_EQ(j["bytes_present"].Unsigned(), c.file.size());
        const std::string reason = ModelReason(c.file);
        EXPECT_EQ(j["decodes"].boolean, reason.empty());
        if (reason.empty()) {
            EXPECT_EQ(j["reason"].kind, JsonValue::Null);
        } else {
            EXPECT_EQ(j["reason"].text, reason);
        }
        if (c.texture) {
            ExpectTextureFacts(c, j);
        } else {
            // The field must be left out altogether; a null written for it would not set
            // `missing`.
            EXPECT_TRUE(j["width"].missing);
        }
        // A message on standard error goes with "not a texture" alone. A texture that is cut short
        // or too large gets its reason in the JSON and no message.
        const bool said = r.err.find("kestrane-info: " + std::string(c.name) + ": ") != std::string::npos;
        EXPECT_EQ(said, !c.texture);
    }
}

TEST_F(InfoCliTest, ExitStatusAndTheTable) {
    Bytes cut = Made(1, 9, 4, 2);
    // 4 x 2 texels take 32 bytes with the header; dropping one leaves 31, the smallest possible
    // shortfall.
    cut.pop_back();
    WriteBytes(dir_.File("cut.pvr"), cut);
    WriteBytes(dir_.File("mips.pvr"), Made(6, 8, 4, 4));
    ProcessResult r = Info({"cut.pvr", "mips.pvr"});
    EXPECT_EQ(r.exitCode, 0) << r.err;  // a texture that does not decode is still described
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("  DataFormat     9 linear\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  decodes        no: data ends before the texture does\n"), std::string::npos);
    EXPECT_NE(r.out.find("  palette        8-bit indices, 256 entries a bank, none found beside it (grey levels)\n"),
              std::string::npos);
    // A side of 4 has levels of 4, 2 and 1, numbered from the full image, so the 1 x 1 one is
    // level 2.
    EXPECT_NE(r.out.find("    level 2      1 x 1     offset 17"), std::string::npos) << r.out;
    r = Info({"missing.pvr"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "kestrane-info: missing.pvr: cannot be opened: " + ErrnoText(ENOENT) + "\n");
    ASSERT_EQ(mkdir(dir_.File("folder.pvr").c_str(), 0700), 0);
    // One bad argument sets the exit status to 1 even though the texture before it is fine, and
    // standard error holds the folder's message and nothing else.
    r = Info({"mips.pvr", "folder.pvr"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "kestrane-info: folder.pvr: is a folder, not a texture\n");
    // Wrong usage gives 2, apart from the 1 for files that fail. The first element spells out its
    // type because the list's type could not be deduced from bare braces.
    for (const std::vector<std::string>& wrong : {std::vector<std::string>{}, {"--bogus", "mips.pvr"}}) {
        r = Info(wrong);
        EXPECT_EQ(r.exitCode, 2);
        // Two newlines: one line for the reason and one for the hint, which the next check wants
        // at the start of its own line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        EXPECT_NE(r.err.find("\nTry 'kestrane-info --help'.\n"), std::string::npos) << r.err;
    }
    EXPECT_EQ(Info({"--version"}).out, std::string("kestrane-info ") + KESTRANE_VERSION + "\n");
}

// Quotes, backslashes, control characters and bytes that are not UTF-8 in
// a name: the JSON stays valid and holds the name as messages show it.
TEST_F(InfoCliTest, NamesOfAnyBytesStayValidJson) {
    // A hex escape takes in every hex digit after it, so a changed name must not put one of 0-9 or
    // a-f straight behind an escape.
    const std::string name = "q\"b\\s\x01t\xff\xc3\xa9.pvr";
    WriteBytes(dir_.File(name), Made(1, 1, 2, 2));
    const ProcessResult r = Info({"--json", name, "missing\x7f.pvr"});
    const std::vector<JsonValue> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u);
    // The quote and the valid UTF-8 pair come back unchanged, the backslash is doubled, and the
    // bytes 01 and FF turn into visible \x01 and \xff.
    EXPECT_EQ(lines[0]["file"].text, "q\"b\\\\s\\x01t\\xff\xc3\xa9.pvr");
    EXPECT_TRUE(lines[0]["decodes"].boolean);
    EXPECT_EQ(lines[1]["file"].text, "missing\\x7f.pvr");
    EXPECT_FALSE(lines[1]["read"].boolean);
    EXPECT_EQ(lines[1]["reason"].text, "cannot be opened: " + ErrnoText(ENOENT));
}

// ---- --scan --list ---------------------------------------------------------------------

std::set<std::string> FilesIn(const std::string& dir) {
    std::set<std::string> names;
    // A folder that cannot be opened gives an empty set, which differs from the one name the scan
    // test expects, so it cannot pass as "nothing written". Names starting with a dot are left
    // out, "." and ".." among them.
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// `start` is where the whole piece begins, its GBIX block included, and is compared with the
// scan's `offset`; the header itself may lie 16 bytes further on.
struct Planted {
    size_t start;
    const char* verdict;  // "found", "truncated", "not a texture"
    uint32_t blockLength;
};

// Textures with junk between them: one with an honest length, one whose
// length is 0 (unknown, so found), one of a layout without a decoder, a
// "PVRT" in junk, one cut by its own length, and one cut by the file's end.
Bytes Concatenation(std::vector<Planted>* planted) {
    Bytes file(37, 'j');
    auto add = [&](Bytes t, const char* verdict, uint32_t length, size_t headerAt) {
        // The start must be noted before the piece is appended, while the file's size is still its
        // offset. The piece is a copy, so patching its length leaves the caller's bytes alone.
        planted->push_back({file.size(), verdict, length});
        PutLe32(&t, headerAt + 4, length);
        file.insert(file.end(), t.begin(), t.end());
        file.insert(file.end(), 11, 'j');
    };
    Bytes a = Made(1, 1, 4, 4, true);
    // From 64 bytes, 16 go for the GBIX block and 8 for the tag and length field, leaving 40. With
    // 37 bytes of junk before it and 11 after, the next piece starts at 112.
    add(a, "found", uint32_t(a.size() - 16 - 8), 16);
    add(Made(0, 9, 2, 2), "found", 0, 0);
    add(TextureBytes(1, 200, 9, 9, {}), "not a texture", 8, 0);  // in a scan, a layout must decode
    // A whole 16-byte header with known format codes, but sides of 32767 (FF 7F, low byte first)
    // by 4. The verdict must be "not a texture", not "truncated", although its length of 1 is too
    // short as well.
    Bytes junk = {'P', 'V', 'R', 'T', 1, 0, 0, 0, 1, 1, 0, 0, 0xFF, 0x7F, 4, 0};
    add(junk, "not a texture", 1, 0);
    Bytes shortOne = Made(2, 1, 4, 4);
    // All 48 bytes are in the file, but the length says 38 where 40 are needed, so only the
    // block's own length cuts this one.
    add(shortOne, "truncated", uint32_t(shortOne.size() - 8 - 2), 0);
    Bytes last = Made(1, 1, 8, 8);
    // Ten bytes go and the seven of the last piece follow, so the texels still run three bytes
    // past the file's end. With fewer than ten removed than follow, the scan could take the next
    // piece's bytes for texels.
    last.resize(last.size() - 10);  // more than the bytes after it
    planted->push_back({file.size(), "truncated", 0});
    file.insert(file.end(), last.begin(), last.end());
    planted->push_back({file.size(), "truncated", 0});
    file.insert(file.end(), {'P', 'V', 'R', 'T', 9, 0, 0});  // a header the file cuts
    return file;
}

TEST_F(InfoCliTest, ScanListJsonAndLines) {
    std::vector<Planted> planted;
    const Bytes file = Concatenation(&planted);
    WriteBytes(dir_.File("disc.img"), file);
    ProcessResult r = Convert({"--scan", "--list", "--json", "disc.img"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<JsonValue> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 1u);
    const JsonValue& j = lines[0];
    EXPECT_EQ(j["file"].text, "disc.img");
    EXPECT_EQ(j["bytes"].Unsigned(), file.size());
    ASSERT_EQ(j["candidates"].items.size(), planted.size());
    for (size_t i = 0; i < planted.size(); ++i) {
        SCOPED_TRACE(i);
        const JsonValue& c = j["candidates"][i];
        EXPECT_EQ(c["offset"].Unsigned(), planted[i].start);
        EXPECT_EQ(c["verdict"].text, planted[i].verdict);
        EXPECT_EQ(c["status"].text, std::string(planted[i].verdict) == "found" ? "found" : "skipped");
        // The last piece is 7 bytes long, too short for a header, so the scan has no fields to
        // report for it.
        const bool headerCut = i + 1 == planted.size();
        EXPECT_EQ(c["header"].boolean, !headerCut);
        if (headerCut) {
            EXPECT_TRUE(c["block_length"].missing);
            continue;
        }
        EXPECT_EQ(c["block_length"].Unsigned(), planted[i].blockLength);
        EXPECT_EQ(c["block_length_unknown"].boolean, planted[i].blockLength == 0);
        // The header is read where the tool says it is, so a wrong `header_offset` shows as codes
        // that do not match. For the first piece that is 37 + 16 = 53.
        const model::Header h = model::ReadHeader(file.data() + c["header_offset"].Unsigned());
        EXPECT_EQ(c["pixel_format"]["code"].Unsigned(), uint64_t(h.pixelFormat));
        EXPECT_EQ(c["data_format"]["code"].Unsigned(), uint64_t(h.dataFormat));
        EXPECT_EQ(c["width"].Unsigned(), h.width);
    }
    // The counts must add up to the seven planted pieces: 2 found, 3 truncated and 2 not textures.
    EXPECT_EQ(j["found"].Unsigned(), 2u);
    EXPECT_EQ(j["skipped"]["truncated"].Unsigned(), 3u);
    EXPECT_EQ(j["skipped"]["not_textures"].Unsigned(), 2u);
    // Two pieces with a header have a length of 0, but the one cut by the file's end is skipped,
    // and this counts found ones only.
    EXPECT_EQ(j["unknown_block_length"].Unsigned(), 1u);
    EXPECT_EQ(j["candidates"][5]["reason"].text, "its data runs past the file's end");
    EXPECT_EQ(j["candidates"][6]["reason"].text, "its data runs past the file's end");
    EXPECT_EQ(j["candidates"][4]["reason"].text, "its data runs past its block's length");

    r = Convert({"--scan", "--list", "disc.img"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), long(planted.size()) + 3);
    char line[96];
    // The second piece starts at 112, printed as 00000070. The leading newline ties the match to
    // the start of a line.
    std::snprintf(line, sizeof line, "\n  %08zx  0 (unknown)   0 argb1555, 9 linear", planted[1].start);
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  2 found, 5 skipped (0 overlapping, 3 truncated, 2 not textures), 1 found with a block "
                         "length of 0 (taken as unknown)\n"),
              std::string::npos);
    EXPECT_EQ(FilesIn(dir_.path), std::set<std::string>{"disc.img"});  // nothing written
}

TEST_F(InfoCliTest, ScanListRefusesWhatWouldWrite) {
    WriteBytes(dir_.File("a.bin"), Bytes(8, 0));
    // The file exists, so a status of 2 can only come from the options: --list without --scan,
    // --list with --extract, --json without --list, and --list with an output folder.
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"--list", "a.bin"}, {"--scan", "--list", "--extract", "a.bin"},
          {"--scan", "--json", "a.bin"}, {"--scan", "--list", "-o", ".", "a.bin"}}) {
        EXPECT_EQ(Convert(wrong).exitCode, 2);
    }
    const ProcessResult r = Convert({"--scan", "--list", "--json", "gone.bin"});
    EXPECT_EQ(r.exitCode, 1);
    std::string error;
    JsonValue j;
    // A file that cannot be opened still gets its JSON record on standard output. The closing
    // newline is dropped before parsing; were the output empty, the length would wrap round,
    // substr would give an empty string and the parse would fail.
    ASSERT_TRUE(ParseJson(r.out.substr(0, r.out.size() - 1), &j, &error)) << error;
    EXPECT_FALSE(j["scanned"].boolean);
    EXPECT_EQ(j["error"].text, "cannot be opened");
}

}  // namespace

// ---- the JSON writer itself ------------------------------------------------------------

namespace {

struct EscapeCase {
    const char* name;
    std::string in, decoded;  // the string, and what a JSON reader makes of its JSON
};

TEST(JsonString, EveryByteStringIsValidJson) {
    // Valid UTF-8, quotes, backslashes and control characters must come back exactly. A byte that
    // is not part of valid UTF-8 becomes four visible characters, so 80 reads as \x80. The string
    // with a zero byte needs its length given, or it would end there.
    const EscapeCase cases[] = {
        {"plain and UTF-8", "a\xc3\xa9\xf0\x9f\x98\x80", "a\xc3\xa9\xf0\x9f\x98\x80"},
        {"quote and backslash", "\"\\", "\"\\"},
        {"controls and DEL", std::string("\x00\x1f\n\x7f", 4), std::string("\x00\x1f\n\x7f", 4)},
        {"a stray continuation byte", "\x80z", "\\x80z"},
        {"an overlong form", "\xc0\xaf", "\\xc0\\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"cut short at the end", "ok\xe2\x82", "ok\\xe2\\x82"},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        JsonWriter w;
        // The number is 2^64 - 1, the largest a 64-bit unsigned value holds. It is compared as
        // text below, since a detour through a double would round it.
        w.Open('{').Key("s").Text(c.in).Key("n").Number(18446744073709551615ull).Key("b").Bool(false);
        // A zero and an empty string in the array check that such values are still written as
        // items, with a comma between them.
        w.Key("z").Null().Key("a").Open('[').Number(0).Text("").Close(']').Close('}');
        JsonValue v;
        std::string error;
        ASSERT_TRUE(ParseJson(w.Result(), &v, &error)) << error << " in " << w.Result();
        EXPECT_EQ(v["s"].text, c.decoded);
        EXPECT_EQ(v["n"].text, "18446744073709551615");
        EXPECT_EQ(v["a"].items.size(), 2u);
        EXPECT_EQ(v["z"].kind, JsonValue::Null);
    }
}

}  // namespace
