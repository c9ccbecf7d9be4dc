// kestrane-encode: a picture (PNG, TGA, or a bitmap as kestrane-convert
// writes it) back into a PVR texture.
//
//   kestrane-encode [options] IMAGE OUTPUT
//
// Whatever can be judged before the pixels are unpacked is judged first:
// the option values and how they combine, the names of the files to write,
// and the sides the image's header states against the layout's limits. A
// refusal writes nothing. A 24-bit bitmap's channels are read as
// kestrane-convert writes them, as a texel's top bits (FillOutTopBits).
// Every file is replaced whole (ReplaceFileWith), and none that the run
// reads (the pictures, the --like texture, a palette) is written.
// Index formats write two files, and no rename makes two files appear at
// once: the palette is written first, then the texture, so that a texture
// on the disk always has its palette; a texture that then cannot be written
// is reported together with the palette that was.
//
// Exit status 0 when the texture was written, 1 when the input was refused
// or a file could not be read or written (one line on standard error, naming
// the file), 2 for wrong arguments (the fault and a usage line).
#include <cstdio>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/encode_tool.h"
#include "convert/display.h"
#include "convert/replace_file.h"
#include "encode/encode.h"
#include "platform/platform.h"

namespace encode_tool {
namespace {

const char kHelp[] =
    "usage: kestrane-encode [options] IMAGE OUTPUT\n"
    "       kestrane-encode [options] IMAGE -o OUTPUT\n"
    "Turns a picture (PNG, TGA, or a bitmap as kestrane-convert writes it) into a\n"
    "PVR texture that the Kestrane viewer and kestrane-convert read back.\n"
    "  --layout L            twiddled (default), vq, small-vq or linear; twiddled,\n"
    "                        vq and small-vq need sides that are powers of two\n"
    "  --pixel P             1555, 565, 4444, yuv422, index4 or index8 (default:\n"
    "                        565 for an opaque picture, 1555 for one whose alpha\n"
    "                        is only 0 and 255, 4444 for one with other alpha)\n"
    "  --mips                store mip levels too (square power-of-two pictures)\n"
    "  --mip-image FILE      a hand-made mip level, once per level below the full\n"
    "                        size, largest first, each half the one before; implies\n"
    "                        --mips, and the levels not given are box-filtered\n"
    "  --gbix N              put a GBIX block with global index N first (decimal,\n"
    "                        or hex after 0x; 0 to 4294967295)\n"
    "  --like TEXTURE        take layout, pixel format, mips and the GBIX block (byte\n"
    "                        for byte) from TEXTURE; --layout, --pixel, --mips and\n"
    "                        --gbix then cannot be given; an index TEXTURE's .pvp,\n"
    "                        when found, is the palette the picture is mapped to\n"
    "  --keep-mips           with --like: keep TEXTURE's stored mip levels (16-bit\n"
    "                        twiddled textures of the same size)\n"
    "  --palette-in FILE     index formats: map the picture to this palette (PVPL,\n"
    "                        JASC or GIMP); only the texture is written\n"
    "  --bank N              with --palette-in or --like: start at entry 16 N\n"
    "                        (index4) or 256 N (index8)\n"
    "  --palette-out FILE    index formats: where the palette goes (default: OUTPUT\n"
    "                        with the extension .pvp)\n"
    "  --palette-encoding E  index formats: 1555, 565, 4444 or 8888 (default)\n"
    "  --dither              index formats: Floyd-Steinberg dithering\n"
    "  --effort E            codebook and palette training: fast, normal (default)\n"
    "                        or max\n"
    "  --match-key           twiddled 16-bit textures: move the colour of each texel\n"
    "                        whose see-through in the keyed viewer differs from its\n"
    "                        alpha by the smallest step that makes them agree\n"
    "  --sync                make the files durable (on the disk) before exit\n"
    "  -o, --output FILE     the texture to write, in place of OUTPUT\n"
    "  -n, --no-clobber      write nothing when the texture or its palette exists\n"
    "  -h, --help            show this text\n"
    "  --version             show the program's version\n"
    "IMAGE - reads standard input; OUTPUT - writes standard output (never a\n"
    "terminal). Options take values as --name VALUE or --name=VALUE; -- ends them.\n"
    "A picture the layout cannot hold is refused and nothing is written. Index\n"
    "formats write the palette first, then the texture.\n"
    "Exit status: 0 written, 1 refused or a file failed, 2 wrong arguments.\n";

// Decimal, or hexadecimal after "0x", of at most 32 bits; nothing else.
bool ParseGlobalIndex(const std::wstring& text, uint32_t* out) {
    const bool hex = text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
    const uint64_t base = hex ? 16 : 10;
    uint64_t value = 0;
    if (text.empty()) return false;
    for (size_t i = hex ? 2 : 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        uint64_t digit = 16;
        if (c >= L'0' && c <= L'9') digit = uint64_t(c - L'0');
        else if (hex && c >= L'a' && c <= L'f') digit = uint64_t(c - L'a' + 10);
        else if (hex && c >= L'A' && c <= L'F') digit = uint64_t(c - L'A' + 10);
        if (digit >= base) return false;
        value = value * base + digit;
        if (value > 0xFFFFFFFFu) return false;
    }
    *out = uint32_t(value);
    return true;
}

// What each option does to the arguments, given its value (null for an
// option without one); "" or the fault.
using ApplyOption = std::string (*)(const wchar_t* value, Arguments* a);

std::string Quoted(const wchar_t* value) { return "\"" + Display(value) + "\""; }

std::string SetLayout(const wchar_t* value, Arguments* a) {
    if (ParseEncodeLayout(Display(value), &a->options.layout)) return "";
    return Quoted(value) + " is not one of twiddled, vq, small-vq, linear";
}

std::string SetPixel(const wchar_t* value, Arguments* a) {
    a->pixelGiven = true;
    if (ParseEncodePixel(Display(value), &a->options.pixelFormat)) return "";
    return Quoted(value) + " is not one of 1555, 565, 4444, yuv422, index4, index8";
}

std::string SetGlobalIndex(const wchar_t* value, Arguments* a) {
    a->options.gbix = true;
    if (ParseGlobalIndex(value, &a->options.globalIndex)) return "";
    return Quoted(value) + " is not a 32-bit number (0 to 4294967295, or 0x0 to 0xFFFFFFFF)";
}

std::string SetPaletteEncoding(const wchar_t* value, Arguments* a) {
    if (ParsePaletteEncoding(Display(value), &a->options.paletteEncoding)) return "";
    return Quoted(value) + " is not one of 1555, 565, 4444, 8888";
}

std::string SetEffort(const wchar_t* value, Arguments* a) {
    if (ParseEncodeEffort(Display(value), &a->options.effort)) return "";
    return Quoted(value) + " is not one of fast, normal, max";
}

std::string SetBank(const wchar_t* value, Arguments* a) {
    a->bankGiven = true;
    // Past bank 4095 no 16-entry bank lies inside a palette of 65,536.
    if (ParseGlobalIndex(value, &a->bank) && a->bank <= 4095) return "";
    return Quoted(value) + " is not a bank from 0 to 4095";
}

std::string SetOutput(const wchar_t* value, Arguments* a) {
    if (a->output) return "given twice";
    a->output = value;
    return "";
}

// A row of the table: the option as the parser reads it, what it does, and
// whether --like's texture gives what it says, so that the two exclude each
// other.
struct EncodeOption {
    OptionRule rule;
    ApplyOption apply;
    bool givenByLike = false;
};

// Each option's name is here and nowhere else the program matches it; an
// option without a row is no option of the parser's.
const EncodeOption kOptions[] = {
    {{L"--layout", 0, nullptr, true}, SetLayout, true},
    {{L"--pixel", 0, nullptr, true}, SetPixel, true},
    {{L"--mips", 0, nullptr, false}, [](const wchar_t*, Arguments* a) { a->options.mips = true; return std::string(); },
     true},
    {{L"--gbix", 0, nullptr, true}, SetGlobalIndex, true},
    {{L"--like", 0, nullptr, true}, [](const wchar_t* v, Arguments* a) { a->like = v; return std::string(); }},
    {{L"--keep-mips", 0, nullptr, false}, [](const wchar_t*, Arguments* a) { a->keepMips = true; return std::string(); }},
    {{L"--palette-in", 0, nullptr, true}, [](const wchar_t* v, Arguments* a) { a->paletteIn = v; return std::string(); }},
    {{L"--mip-image", 0, nullptr, true},
     [](const wchar_t* v, Arguments* a) { a->mipImages.push_back(v); return std::string(); }},
    {{L"--bank", 0, nullptr, true}, SetBank},
    {{L"--palette-out", 0, nullptr, true},
     [](const wchar_t* v, Arguments* a) { a->paletteOut = v; return std::string(); }},
    {{L"--palette-encoding", 0, nullptr, true}, SetPaletteEncoding},
    {{L"--dither", 0, nullptr, false},
     [](const wchar_t*, Arguments* a) { a->options.dither = true; return std::string(); }},
    {{L"--effort", 0, nullptr, true}, SetEffort},
    {{L"--sync", 0, nullptr, false}, [](const wchar_t*, Arguments* a) { a->sync = true; return std::string(); }},
    {{L"--match-key", 0, nullptr, false}, [](const wchar_t*, Arguments* a) { a->matchKey = true; return std::string(); }},
    {{L"-o", L'o', L"--output", true}, SetOutput},
    {{L"-n", L'n', L"--no-clobber", false},
     [](const wchar_t*, Arguments* a) { a->noClobber = true; return std::string(); }},
    {{L"--help", L'h', nullptr, false}, [](const wchar_t*, Arguments* a) { a->help = true; return std::string(); }},
    {{L"--version", 0, nullptr, false}, [](const wchar_t*, Arguments* a) { a->version = true; return std::string(); }},
};

// The parser's rules, in the table's order: a use's rule index is its row.
const std::vector<OptionRule>& Rules() {
    static const std::vector<OptionRule> rules = [] {
        std::vector<OptionRule> out;
        for (const EncodeOption& option : kOptions) out.push_back(option.rule);
        return out;
    }();
    return rules;
}

// The options that need or exclude one another; "" or the fault.
std::string CheckCombinations(const Arguments& a) {
    if (a.keepMips && !a.like) return "--keep-mips: needs --like, whose mip levels it keeps";
    if (a.keepMips && !a.mipImages.empty())
        return "--mip-image: cannot be given with --keep-mips, which keeps the texture's levels";
    if (a.keepMips && a.matchKey)
        return "--match-key: cannot be given with --keep-mips, which keeps the texture's levels byte for byte";
    if (a.bankGiven && !a.paletteIn && !a.like) return "--bank: needs --palette-in or --like";
    if (a.paletteIn && a.paletteOut)
        return "--palette-out: cannot be given with --palette-in, whose palette is used as it is";
    return "";
}

// The first option, in the table's order, given beside --like when the
// texture gives what it says; "" or the fault. Which of two answers would
// win is not for the program to guess.
std::string CheckLike(const Arguments& a, const std::vector<bool>& given) {
    if (!a.like) return "";
    for (size_t row = 0; row < given.size(); ++row)
        if (given[row] && kOptions[row].givenByLike)
            return Display(kOptions[row].rule.name) + ": cannot be given with --like, which takes it from the texture";
    return "";
}

// The operands and -o as IMAGE and OUTPUT; "" or the fault.
std::string OperandsAsImageAndOutput(Arguments* a) {
    if (a->output) a->operands.push_back(a->output);
    if (a->operands.empty()) return "no IMAGE given";
    if (a->operands.size() < 2) return "no OUTPUT given (the texture to write, or -o FILE)";
    if (a->operands.size() > 2)
        return "\"" + Display(a->operands[2]) + "\": one argument too many (one IMAGE makes one texture)";
    return "";
}

// "" when the arguments make a command, else the fault.
std::string ParseArguments(int argc, wchar_t** argv, Arguments* a) {
    CommandLine line;
    if (!ParseCommandLine(argc, argv, Rules(), &line)) return line.fault;
    std::vector<bool> given(Rules().size());
    for (const OptionUse& use : line.options) {
        given[use.rule] = true;
        const std::string fault = kOptions[use.rule].apply(use.value, a);
        if (!fault.empty()) return use.shown + ": " + fault;
    }
    a->operands = line.operands;
    if (a->help || a->version) return "";
    std::string fault = CheckLike(*a, given);
    if (fault.empty()) fault = CheckCombinations(*a);
    return fault.empty() ? OperandsAsImageAndOutput(a) : fault;
}

int Run(int argc, wchar_t** argv) {
    Arguments a;
    const std::string fault = ParseArguments(argc, argv, &a);
    if (!fault.empty()) return WrongArguments(fault);
    if (a.help) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (a.version) {
        std::printf("kestrane-encode %s\n", KESTRANE_VERSION);
        return 0;
    }
    Job job;
    EncodedTexture encoded;
    int status = PlanJob(a, &job);
    if (status == 0) status = RefuseTerminalOrExisting(a, job);
    if (status == 3) return 0;
    if (status == 0) status = RefuseReplacingInputs(a, job);
    if (status == 0) status = EncodePicture(a, &job, &encoded);
    if (status == 0) status = WriteFiles(job, encoded);
    if (status == 0) SayKeyNote(job);
    return status;
}

}  // namespace
}  // namespace encode_tool

// Each folder a run writes is rid of what killed runs left there.
int ToolMain(int count, LPWSTR* args) {
    RemoveTemporariesOfEndedRuns();
    return encode_tool::Run(count, args);
}
