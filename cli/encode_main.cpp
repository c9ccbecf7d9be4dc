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
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "convert/display.h"
#include "convert/file_bytes.h"
#include "convert/palette_file.h"
#include "convert/png.h"
#include "convert/read_files.h"
#include "convert/replace_file.h"
#include "decode/endian.h"
#include "encode/encode.h"
#include "kestrane/kestrane.h"
#include "platform/platform.h"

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

// A model texture (--like) is read as the converter reads one, only its
// own bytes; pictures up to the size ImageFileLimit allows.

struct Arguments {
    EncodeOptions options;
    bool pixelGiven = false;
    const wchar_t* like = nullptr;
    const wchar_t* paletteOut = nullptr;
    const wchar_t* paletteIn = nullptr;
    std::vector<const wchar_t*> mipImages;  // largest first
    uint32_t bank = 0;
    bool bankGiven = false, keepMips = false, matchKey = false;
    const wchar_t* output = nullptr;  // -o
    bool help = false, version = false, sync = false, noClobber = false;
    std::vector<const wchar_t*> operands;  // IMAGE and OUTPUT
};

void Say(const std::string& line) { std::fprintf(stderr, "kestrane-encode: %s\n", line.c_str()); }

// ---- Arguments -------------------------------------------------------------------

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

// ---- Files -----------------------------------------------------------------------

// OUTPUT with its extension (if its name has one) replaced by ".pvp".
std::wstring PaletteBeside(const std::wstring& output) {
    size_t name = output.size();
    while (name > 0 && !IsPathSeparator(output[name - 1])) --name;
    const size_t dot = output.find_last_of(L'.');
    const bool extension = dot != std::wstring::npos && dot > name;
    return (extension ? output.substr(0, dot) : output) + L".pvp";
}

struct InputFile {
    uint8_t* data = nullptr;  // std::malloc; std::free when done
    DWORD size = 0;
};

// The largest file to read whole, given its first bytes (`head`, up to
// kHeadBytes of them).
using FileLimit = DWORD (*)(const uint8_t* head, DWORD headSize);
const DWORD kHeadBytes = 32;

// A picture stream's bound: the limit its header allows, once kHeadBytes
// are read (or the stream ended), and a refusal as soon as they are of no
// kind ReadImage reads.
StreamHead PictureStreamHead(const uint8_t* head, size_t size, void* limitOf) {
    if (!StartsPicture(head, size)) return {ConvertNotTexture, ImageResultText(ImageUnknownFormat), 0, false};
    if (size < kHeadBytes) return {};
    return {ConvertOk, "", (*static_cast<FileLimit*>(limitOf))(head, kHeadBytes), false};
}

// Standard input ("-") read whole within the limit its first bytes allow.
std::string ReadStandardInputFile(FileLimit limitOf, InputFile* out) {
    uint8_t* bytes = nullptr;
    size_t size = 0;
    std::string detail;
    const ConvertResult read = ReadStandardInputWithin(0x7FFFFFFEu, "a picture", PictureStreamHead,
                                                       &limitOf, &bytes, &size, &detail);
    if (read != ConvertOk) return detail.empty() ? ConvertResultText(read) : detail;
    *out = {bytes, DWORD(size)};
    return "";
}

bool WriteWhole(const std::wstring& path, const std::vector<uint8_t>& bytes, bool sync) {
    if (path == L"-") return WriteStandardOutput(bytes.data(), bytes.size());
    const FilePart part = {bytes.data(), bytes.size()};
    return ReplaceFileWith(path.c_str(), &part, 1, sync ? ReplaceFlushed : ReplaceUnflushed);
}

// A picture's file holds its pixels at most twice over the RGBA size (16-bit
// RGBA stored without compression), and room is left for 32 MiB of chunks
// the reader skips. A larger file is refused before it is read. A PNG file
// is read as it is decoded, so only its pixels are held; a bitmap or TGA
// (4 bytes a pixel at most) whole beside them, within 2 x the RGBA size +
// 32 MiB. Without a size that the header states, 32 MiB is allowed, enough
// for ReadImage to say what is wrong.
DWORD ImageFileLimit(const uint8_t* head, DWORD headSize) {
    const DWORD room = DWORD{32} << 20;
    int w = 0, h = 0;
    if (!StatedImageSize(head, headSize, &w, &h)) return room;
    return DWORD(2 * 4 * uint64_t(w) * uint64_t(h)) + room;  // below 4 GiB: at most 64 Mi pixels
}

bool Opaque(const RgbaImage& image) {
    const size_t count = size_t(image.width) * size_t(image.height);
    for (size_t i = 0; i < count; ++i)
        if (image.rgba[4 * i + 3] != 255) return false;
    return true;
}

// Red, green and blue widths of the encoding the colours end up in: the
// texels', or for index formats the palette's (its default as the encoder
// picks it).
void ChannelBits(const EncodeOptions& o, bool opaque, int bits[3]) {
    // The pixel and palette codes agree for 1-5-5-5, 5-6-5 and 4-4-4-4.
    int encoding = IsIndexPixelFormat(o.pixelFormat) ? o.paletteEncoding : o.pixelFormat;
    if (encoding == kPaletteAuto && IsIndexPixelFormat(o.pixelFormat)) encoding = kPalette8888;
    if (encoding == kPaletteAuto) encoding = opaque ? kPalette565 : kPalette4444;
    // YUV texels decode to any 8-bit colour, as 8-8-8-8 entries do.
    if (encoding == PixelYuv422) encoding = kPalette8888;
    const int redBlue = encoding == kPalette4444 ? 4 : encoding == kPalette8888 ? 8 : 5;
    bits[0] = bits[2] = redBlue;
    bits[1] = encoding == kPalette565 ? 6 : redBlue;
}

// kestrane-convert's bitmaps hold each channel of a texel as its top bits
// with the low bits 0 (a 5-bit 31 as 248), and the encoder reads channels
// at full range (31 as 255), where 248 is nearer to 30. So a 24-bit
// bitmap's channels are filled out first, the top bits copied into the low
// ones as the full-range expansion does: texels come back as they were, and
// a channel that is already at full range stays as it is.
void FillOutTopBits(const EncodeOptions& o, RgbaImage* image) {
    int bits[3];
    ChannelBits(o, Opaque(*image), bits);
    const size_t count = size_t(image->width) * size_t(image->height);
    for (size_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c) {
            uint8_t& v = image->rgba[4 * i + size_t(c)];
            v = uint8_t(v | v >> bits[c]);
        }
}

// ---- The run -------------------------------------------------------------------

struct Job {
    EncodeOptions options;
    bool pixelByPicture = false;          // 565, 1555 or 4444, once the picture is read
    std::wstring image, output, palette;  // palette: empty when none is written
    bool sync = false;
    bool like = false, keepMips = false;
    bool matchKey = false;
    kestrane_key_counts keyCounts{};      // of the texture written, before --match-key
    TextureLikeness likeness;             // with --like
    std::vector<uint8_t> givenPalette;    // RGBA entries to map to; empty: trained
    std::wstring givenPaletteFile;        // where they come from, for the reads
};

int WrongArguments(const std::string& fault) { return ::WrongArguments("kestrane-encode", fault); }

int Refuse(const std::string& name, const std::string& reason) {
    Say(name + ": " + reason);
    return 1;
}
int Refuse(const wchar_t* file, const std::string& reason) { return Refuse(Display(file), reason); }


// The model texture's options and bytes; 0, or the exit status of a refusal.
// Only the model's own bytes are read, to where its data ends.
int TakeLikeness(const wchar_t* like, Job* job) {
    HANDLE file = CreateFileW(like, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Refuse(like, SystemDetail(ConvertCannotOpen, GetLastError()));
    ConvertBlocks model;
    DWORD length = 0;
    std::string reason;
    const ConvertResult read = ReadTextureWithBlocks(file, &model.file, &model.fileBytes, &length, &reason);
    CloseHandle(file);
    if (read != ConvertOk) {
        FreeConvertBlocks(&model);
        return Refuse(like, reason.empty() ? ConvertResultText(read) : reason);
    }
    job->likeness = OptionsLikeTexture(model.file, length, job->options);
    FreeConvertBlocks(&model);
    if (!job->likeness.ok) return Refuse(like, job->likeness.reason);
    job->options = job->likeness.options;
    // The model's own block goes in front, byte for byte (DressLike).
    job->options.gbix = false;
    job->like = true;
    return 0;
}

// The entries of `path` from the bank on, as many as the index format
// addresses; 0, or the exit status of a refusal.
int TakeGivenPalette(const std::wstring& path, uint32_t bank, Job* job) {
    Palette palette;
    std::string reason;
    if (!ReadPaletteFile(path.c_str(), &palette, &reason)) return Refuse(path.c_str(), reason);
    const size_t codes = job->options.pixelFormat == PixelIndex4 ? 16 : 256;
    const size_t first = size_t(bank) * codes;
    if (first >= palette.entries.size())
        return Refuse(path.c_str(), "bank " + std::to_string(bank) + " lies past the palette's " +
                                        std::to_string(palette.entries.size()) + " entries");
    const size_t used = std::min(codes, palette.entries.size() - first);
    for (size_t e = first; e < first + used; ++e)
        job->givenPalette.insert(job->givenPalette.end(),
                                 {palette.entries[e].r, palette.entries[e].g, palette.entries[e].b,
                                  palette.entries[e].a});
    job->givenPaletteFile = path;
    return 0;
}

// An index texture is mapped to a palette given, or its model's found
// beside it, and then only the texture is written.
int PlanPalette(const Arguments& a, Job* job) {
    if (!IsIndexPixelFormat(job->options.pixelFormat)) {
        if (a.paletteOut) return WrongArguments("--palette-out: applies to the index formats only");
        if (a.paletteIn) return WrongArguments("--palette-in: applies to the index formats only");
        return 0;
    }
    std::wstring given = a.paletteIn ? std::wstring(a.paletteIn) : std::wstring();
    if (given.empty() && a.like) given = PaletteBesideTexture(a.like);
    if (!given.empty() && a.paletteOut)
        return WrongArguments("--palette-out: the picture is mapped to " + Display(given.c_str()) +
                              ", and no palette is written");
    if (!given.empty()) return TakeGivenPalette(given, a.bank, job);
    if (a.bankGiven) return Refuse(a.like, "no palette is found beside it, so --bank has none to start in");
    if (job->output == L"-" && !a.paletteOut)
        return WrongArguments("an index texture written to standard output needs --palette-out FILE");
    job->palette = a.paletteOut ? std::wstring(a.paletteOut) : PaletteBeside(job->output);
    if (job->palette == job->output)
        return WrongArguments("the palette would be written over " + Display(job->output.c_str()) +
                              " itself: name it with --palette-out");
    return 0;
}

// The options and the names to write; 0, or the exit status of a refusal.
int PlanJob(const Arguments& a, Job* job) {
    job->options = a.options;
    job->pixelByPicture = !a.pixelGiven && !a.like;
    // 565 stands in for 1555 and 4444 until the picture says which: all
    // three take the same sides in every layout.
    if (job->pixelByPicture) job->options.pixelFormat = PixelRgb565;
    if (a.like) {
        const int refused = TakeLikeness(a.like, job);
        if (refused) return refused;
    } else if (!a.mipImages.empty()) {
        job->options.mips = true;
    }
    job->keepMips = a.keepMips;
    job->matchKey = a.matchKey;
    const std::string problem = CheckEncodeOptions(job->options);
    if (!problem.empty()) return WrongArguments(problem);
    // Until the picture is read the pixel format may stand in for another,
    // but always for a 16-bit one.
    if (a.matchKey && (job->options.layout != EncodeTwiddled || IsIndexPixelFormat(job->options.pixelFormat)))
        return WrongArguments("--match-key: applies to twiddled 16-bit textures, the only ones the keyed "
                              "viewer keys");
    job->image = a.operands[0];
    job->output = a.operands[1];
    job->sync = a.sync;
    return PlanPalette(a, job);
}

// No file written may replace one read (the picture itself as the output,
// say): 0, or the exit status of a refusal naming both.
int RefuseReplacingInputs(const Arguments& a, const Job& job) {
    ReadFiles reads;
    if (job.image != L"-") reads.Add(job.image);
    if (a.like) reads.Add(a.like);
    for (const wchar_t* level : a.mipImages) reads.Add(level);
    if (!job.givenPaletteFile.empty()) reads.Add(job.givenPaletteFile);
    for (const std::wstring* output : {&job.palette, &job.output}) {
        if (output->empty() || *output == L"-") continue;
        const std::wstring read = reads.Replaced(*output);
        if (!read.empty()) {
            Say(ReplacesReadFileText(*output, read));
            return 1;
        }
    }
    return 0;
}

std::vector<uint8_t> TakeBytes(kestrane_buffer* buffer) {
    std::vector<uint8_t> bytes(buffer->data, buffer->data + buffer->size);
    kestrane_free(buffer->data);
    *buffer = kestrane_buffer{nullptr, 0};
    return bytes;
}

// The encoding goes through libkestrane, as any other caller's does.
EncodedTexture EncodeThroughLibrary(const EncodeOptions& o, const RgbaImage& picture) {
    kestrane_encode_options options;
    kestrane_encode_options_init(&options);
    options.layout = int(o.layout);
    options.pixel_format = o.pixelFormat;
    options.mips = o.mips;
    options.gbix = o.gbix;
    options.global_index = o.globalIndex;
    options.palette_encoding = o.paletteEncoding;
    options.dither = o.dither;
    options.effort = int(o.effort);
    std::vector<kestrane_picture> levels;
    for (const PictureView& level : o.mipImages)
        levels.push_back({level.pixels, size_t(level.width) * size_t(level.height) * 4, level.width,
                          level.height});
    options.mip_images = levels.data();
    options.mip_image_count = int(levels.size());
    options.palette_rgba = o.givenPalette;
    options.palette_entries = o.givenPaletteEntries;
    const size_t bytes = size_t(picture.width) * size_t(picture.height) * 4;
    kestrane_encoded result;
    const kestrane_status status = kestrane_encode(&options, picture.rgba, bytes, picture.width,
                                                   picture.height, nullptr, &result);
    EncodedTexture out;
    out.ok = status == KESTRANE_OK;
    if (!out.ok)
        out.reason = status == KESTRANE_ERROR_REFUSED ? result.reason : kestrane_strerror(status);
    out.texture = TakeBytes(&result.texture);
    out.palette = TakeBytes(&result.palette);
    return out;
}

// 5-6-5 for an opaque picture, 1-5-5-5 when every alpha is 0 or 255, which
// that one bit holds exactly, else 4-4-4-4.
int PixelFormatFor(const RgbaImage& image) {
    const size_t count = size_t(image.width) * size_t(image.height);
    bool binary = true, opaque = true;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t alpha = image.rgba[4 * i + 3];
        opaque = opaque && alpha == 255;
        binary = binary && (alpha == 0 || alpha == 255);
    }
    return opaque ? PixelRgb565 : binary ? PixelArgb1555 : PixelArgb4444;
}

// The rest of a picture file, read as the reader asks for it; a failure of
// the system's is kept for the message.
struct FileRest {
    HANDLE file;
    DWORD error = 0;
};

bool NextOfFile(void* context, uint8_t* out, size_t count) {
    FileRest* rest = static_cast<FileRest*>(context);
    while (count > 0) {
        DWORD read = 0;
        SetLastError(0);  // a short read is no failure of the system's
        const DWORD want = DWORD(std::min<size_t>(count, size_t{1} << 30));
        if (!ReadFile(rest->file, out, want, &read, nullptr) || read == 0) {
            rest->error = GetLastError();
            return false;
        }
        out += read, count -= read;
    }
    return true;
}

// The first bytes a picture file's kind and sides are read from.
const DWORD kPictureHeadBytes = 4096;

// A picture file within ImageFileLimit, its first bytes held and the rest
// read as ReadImageStream decodes them: a PNG's file is never held beside
// its pixels. "" or the reason.
std::string ReadPictureFile(const wchar_t* path, const EncodeOptions* check, RgbaImage* picture, bool* bitmap) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return SystemDetail(ConvertCannotOpen, GetLastError());
    DWORD high = 0;
    SetLastError(0);
    const DWORD size = GetFileSize(file, &high);
    uint8_t head[kPictureHeadBytes];
    const DWORD headSize = high != 0 || size > kPictureHeadBytes ? kPictureHeadBytes : size;
    const DWORD judged = std::min(headSize, kHeadBytes);
    DWORD read = 0;
    std::string reason;
    // INVALID_FILE_SIZE is also a real low half; only with high 0 is it both.
    if ((size == INVALID_FILE_SIZE && high == 0) || !ReadFile(file, head, headSize, &read, nullptr) ||
        read != headSize)
        reason = SystemDetail(ConvertCannotRead, GetLastError());
    else if (high != 0 || size > ImageFileLimit(head, judged))
        reason = FileSizeDetail("a picture file", uint64_t{high} << 32 | size, ImageFileLimit(head, judged));
    int w = 0, h = 0;
    if (reason.empty() && check && StatedImageSize(head, headSize, &w, &h)) reason = CheckEncodable(*check, w, h);
    FileRest rest{file};
    if (reason.empty()) {
        const ImageResult result = ReadImageStream(head, headSize, size, ImageStream{NextOfFile, &rest}, picture);
        if (result != ImageOk)
            reason = rest.error != 0 ? SystemDetail(ConvertCannotRead, rest.error) : ImageResultText(result);
    }
    CloseHandle(file);
    *bitmap = reason.empty() && head[0] == 'B' && head[1] == 'M' && picture->indexBits == 0;
    return reason;
}

// Reads one picture; "" or the reason. `check`, when set, judges the
// stated sides before the pixels are unpacked. *bitmap: a 24-bit bitmap.
std::string ReadPicture(const wchar_t* path, const EncodeOptions* check, RgbaImage* picture, bool* bitmap) {
    if (std::wstring(path) != L"-") return ReadPictureFile(path, check, picture, bitmap);
    InputFile file;
    std::string reason = ReadStandardInputFile(ImageFileLimit, &file);
    int w = 0, h = 0;
    if (reason.empty() && check && StatedImageSize(file.data, file.size, &w, &h))
        reason = CheckEncodable(*check, w, h);
    if (reason.empty()) {
        const ImageResult result = ReadImage(file.data, file.size, picture);
        if (result != ImageOk) reason = ImageResultText(result);
    }
    *bitmap = reason.empty() && file.data[0] == 'B' && file.data[1] == 'M' && picture->indexBits == 0;
    std::free(file.data);
    return reason;
}

// The hand-made levels, read after the picture: the options then name their
// pixels. 0, or the exit status of a refusal.
int ReadMipImages(const Arguments& a, Job* job, std::vector<RgbaImage>* levels) {
    for (const wchar_t* path : a.mipImages) {
        RgbaImage level;
        bool bitmap = false;
        const std::string reason = ReadPicture(path, nullptr, &level, &bitmap);
        if (!reason.empty()) return Refuse(ReadName(path), reason);
        if (bitmap) FillOutTopBits(job->options, &level);
        levels->push_back(level);
    }
    for (const RgbaImage& level : *levels)
        job->options.mipImages.push_back({level.rgba, level.width, level.height});
    return 0;
}

// The refusals that need the picture's size beside the model.
std::string CheckLikeness(const Job& job, int w, int h) {
    if (!job.keepMips) return "";
    const std::string refusal = KeepMipsRefusal(job.likeness, w, h);
    return refusal.empty() ? refusal : "--keep-mips: " + refusal;
}

// Counts the texels of the texture to be written whose see-through in the
// keyed viewer differs from their alpha, and with --match-key changes them;
// 0, or the exit status of a texture that cannot be matched (none that the
// encoder writes). A count that fails only leaves the note out.
int MatchViewerKey(Job* job, std::vector<uint8_t>* texture) {
    kestrane_key_counts_init(&job->keyCounts);
    if (!job->matchKey) {
        kestrane_count_key_mismatches(texture->data(), texture->size(), &job->keyCounts);
        return 0;
    }
    const kestrane_status status = kestrane_match_key(texture->data(), texture->size(), &job->keyCounts);
    return status == KESTRANE_OK ? 0 : Refuse(job->output.c_str(), kestrane_strerror(status));
}

// The note on the keyed viewer's see-through, when there is one to give.
void SayKeyNote(const Job& job) {
    const uint64_t shown = job.keyCounts.shown_transparent, keyed = job.keyCounts.keyed_opaque;
    if (!job.matchKey && shown + keyed == 0) return;
    const std::string name = job.output == L"-" ? "standard output" : Display(job.output.c_str());
    const std::string counts = std::to_string(shown) + " transparent texels that showed and " +
                               std::to_string(keyed) + " opaque ones that were see-through";
    if (job.matchKey)
        Say(name + ": note: --match-key changed " + std::to_string(shown + keyed) + " texels (" + counts +
            " in the keyed viewer), each by the smallest step of its high byte");
    else
        Say(name + ": note: in the keyed viewer " + std::to_string(shown) + " transparent texels show and " +
            std::to_string(keyed) + " opaque ones are see-through (it keys a texel by its high byte, not its "
            "alpha); --match-key changes them");
}

// Reads and encodes the picture; 0, or the exit status of a refusal.
int EncodePicture(const Arguments& a, Job* job, EncodedTexture* encoded) {
    RgbaImage picture;
    bool bitmap = false;
    std::string reason = ReadPicture(job->image.c_str(), &job->options, &picture, &bitmap);
    if (reason.empty()) reason = CheckLikeness(*job, picture.width, picture.height);
    if (!reason.empty()) {
        FreeRgbaImage(&picture);
        return Refuse(ReadName(job->image.c_str()), reason);
    }
    if (job->pixelByPicture) job->options.pixelFormat = PixelFormatFor(picture);
    if (bitmap) FillOutTopBits(job->options, &picture);
    std::vector<RgbaImage> levels;
    int status = ReadMipImages(a, job, &levels);
    job->options.givenPalette = job->givenPalette.empty() ? nullptr : job->givenPalette.data();
    job->options.givenPaletteEntries = int(job->givenPalette.size() / 4);
    if (status == 0) *encoded = EncodeThroughLibrary(job->options, picture);
    FreeRgbaImage(&picture);
    for (RgbaImage& level : levels) FreeRgbaImage(&level);
    if (status != 0) return status;
    if (!encoded->ok) return Refuse(ReadName(job->image.c_str()), encoded->reason);
    if (job->like) DressLike(job->likeness, job->keepMips, &encoded->texture);
    return MatchViewerKey(job, &encoded->texture);
}

int WriteFiles(const Job& job, const EncodedTexture& encoded) {
    if (!job.palette.empty() && !WriteWhole(job.palette, encoded.palette, job.sync))
        return Refuse(job.palette.c_str(),
                      SystemDetail(ConvertCannotWrite, GetLastError()) + "; nothing was written");
    if (!WriteWhole(job.output, encoded.texture, job.sync)) {
        const std::string why = SystemDetail(ConvertCannotWrite, GetLastError());
        if (job.palette.empty()) return Refuse(WrittenName(job.output.c_str()), why);
        return Refuse(WrittenName(job.output.c_str()), why + "; its palette " + Display(job.palette.c_str()) + " was");
    }
    return 0;
}

// 0 to go on; 1 for a texture bound for a terminal; 3 for an output left
// as it is (--no-clobber), which is no failure.
int RefuseTerminalOrExisting(const Arguments& a, const Job& job) {
    if (job.output == L"-" && StandardOutputIsTerminal()) {
        Say("standard output is a terminal; redirect it to a file or a pipe, or name an OUTPUT");
        return 1;
    }
    if (!a.noClobber || job.output == L"-") return 0;
    for (const std::wstring* output : {&job.output, &job.palette}) {
        if (output->empty() || GetFileAttributesW(output->c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        Say(Display(output->c_str()) + ": note: exists; nothing written (--no-clobber)");
        return 3;
    }
    return 0;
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

// Each folder a run writes is rid of what killed runs left there.
int ToolMain(int count, LPWSTR* args) {
    RemoveTemporariesOfEndedRuns();
    return Run(count, args);
}
