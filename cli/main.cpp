// kestrane-convert: the viewer's conversion without a window, for scripts.
//
//   kestrane-convert [OPTIONS] TEXTURE [OUTPUT]
//   kestrane-convert [OPTIONS] [-r] [-j N] [--quiet] -o DIR TEXTURE...
//   kestrane-convert [OPTIONS] [--quiet] --scan [--extract] [-o DIR] FILE...
//   kestrane-convert [OPTIONS] --scan --list [--json] FILE...
//   kestrane-convert --thumbnail SIZE TEXTURE OUTPUT
//
// Exit status 0 when every conversion succeeded, 1 when any failed (one line
// on standard error for each), 2 for wrong arguments. Never opens a box.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/batch.h"
#include "cli/messages.h"
#include "convert/display.h"
#include "convert/file_names.h"
#include "convert/pipeline.h"
#include "convert/replace_file.h"

#ifndef KESTRANE_VERSION
#define KESTRANE_VERSION "unknown"
#endif

namespace {

const char kProgram[] = "kestrane-convert";

const char kUsage[] =
    "usage: kestrane-convert [OPTIONS] TEXTURE [OUTPUT]\n"
    "       kestrane-convert [OPTIONS] TEXTURE -o OUTPUT\n"
    "       kestrane-convert [OPTIONS] [-r] [-j N] -o DIR TEXTURE...\n"
    "       kestrane-convert [OPTIONS] --scan [--extract] [-r] [-o DIR] FILE...\n"
    "       kestrane-convert --scan --list [--json] [-r] FILE...\n"
    "       kestrane-convert [--palette FILE] [--bank N] [--png-level N] [--format png]\n"
    "                        --thumbnail SIZE TEXTURE OUTPUT\n"
    "Converts PVR textures into uncompressed bitmaps, as the Kestrane viewer does,\n"
    "or into PNG with the texture's own alpha and index textures' palettes.\n"
    "  OUTPUT              the file to write (default: out.bmp in the current\n"
    "                      directory); .bmp or .png says the format; - writes to\n"
    "                      standard output (never to a terminal); TEXTURE - reads\n"
    "                      standard input\n"
    "  -o, --output PATH   one TEXTURE: the file to write, unless PATH is a folder\n"
    "                      or ends in /; several, -r or --scan: the folder to write\n"
    "                      each into as DIR/NAME.bmp (or .png); a folder ending in /\n"
    "                      is made when its parent exists\n"
    "  -r, --recursive     with -o, convert the *.pvr files in each folder TEXTURE and\n"
    "                      below it into the same relative folders under DIR; with\n"
    "                      --scan, scan every file below each folder FILE\n"
    "  -j, --jobs N        convert on N threads (default: one a processor, at most\n"
    "                      64); the outputs and messages are those of one thread\n"
    "  -n, --no-clobber    leave outputs that exist as they are (counted as skipped)\n"
    "  --scan              find the textures stored anywhere inside each FILE and\n"
    "                      write each as DIR/STEM.OFFSET.bmp (or .png; OFFSET: its\n"
    "                      position, in hexadecimal)\n"
    "  --extract           with --scan, also write each texture's own bytes as\n"
    "                      DIR/STEM.OFFSET.pvr\n"
    "  --list              with --scan, print every candidate block found, writing\n"
    "                      nothing; --json prints them as one JSON object a file\n"
    "  --mip N             convert mip level N (0: the full image, 1: half its side)\n"
    "  --all-mips          with -o DIR, write every level as DIR/NAME.mipN.bmp (or .png)\n"
    "  --strict            fail, writing nothing, for a texture whose texels are not\n"
    "                      decoded (else it is written black, with a warning)\n"
    "  -q, --quiet         print only failures, no summary\n"
    "  -v, --verbose       print a line for each file converted\n"
    "  --sync              make the outputs durable before exit (each file when\n"
    "                      there is one; a batch or scan in one flush at its end)\n"
    "  --format FMT        png or bmp, whatever OUTPUT's extension says\n"
    "  --opaque            bitmap: leave out the magenta colour key, as\n"
    "                      kestrane-opaque does; PNG: make every pixel opaque\n"
    "  --palette FILE      colours for index textures (PVPL, JASC or GIMP palette);\n"
    "                      default: the texture's name with .pvp, when it exists\n"
    "  --bank N            use palette entries from 16 N (4-bit) or 256 N (8-bit) on\n"
    "  --png-level N       PNG compression from 1 (fastest) to 12 (smallest; default\n"
    "                      6); the pixels are the same at every level\n"
    "  --thumbnail SIZE    write a PNG of TEXTURE no larger than SIZE on its longer\n"
    "                      side; OUTPUT ends in .png, or --format png is given\n"
    "  -h, --help          show this text\n"
    "  --version           show the version\n"
    "Options take their value as --name VALUE or --name=VALUE, -j 8 or -j8; -- ends\n"
    "the options.\n"
    "Exit status: 0 all converted, 1 a conversion failed, 2 wrong arguments.\n";

const std::vector<OptionRule> kOptions = {
    {L"-o", L'o', L"--output", true},      {L"-j", L'j', L"--jobs", true},
    {L"-r", L'r', L"--recursive", false},  {L"-n", L'n', L"--no-clobber", false},
    {L"--scan", 0, nullptr, false},        {L"--extract", 0, nullptr, false},
    {L"--quiet", L'q', nullptr, false},    {L"--verbose", L'v', nullptr, false},
    {L"--sync", 0, nullptr, false},        {L"--format", 0, nullptr, true},
    {L"--opaque", 0, nullptr, false},      {L"--palette", 0, nullptr, true},
    {L"--bank", 0, nullptr, true},         {L"--thumbnail", 0, nullptr, true},
    {L"--help", L'h', nullptr, false},     {L"--version", 0, nullptr, false},
    {L"--list", 0, nullptr, false},        {L"--json", 0, nullptr, false},
    {L"--mip", 0, nullptr, true},          {L"--all-mips", 0, nullptr, false},
    {L"--strict", 0, nullptr, false},      {L"--png-level", 0, nullptr, true},
};

struct Options {
    bool opaque = false;
    bool help = false;
    bool scan = false, extract = false, quiet = false, verbose = false, recursive = false, sync = false;
    bool noClobber = false;
    bool list = false, json = false, allMips = false, strict = false;
    int mipLevel = 0;
    int pngLevel = kPngLevelDefault;
    int threads = 0;  // 0: one a processor
    bool version = false;
    bool formatGiven = false;  // else OUTPUT's name says
    ImageFormat format = ImageBmp;
    const wchar_t* palette = nullptr;
    uint32_t bank = 0;
    int thumbnailSide = 0;
    const wchar_t* output = nullptr;  // -o
    bool outputIsFolder = false;      // -o names a folder, not the one output
    std::vector<const wchar_t*> inputs;
};

constexpr int kMaxThreads = 64;

// A whole decimal number from 0 to `most`, or -1.
long ParseCount(const std::wstring& text, long most) {
    if (text.empty() || text.size() > 9) return -1;
    long value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return -1;
        value = value * 10 + (c - L'0');
    }
    return value <= most ? value : -1;
}

// One option with a value; "" or the fault.
std::string TakeValue(const OptionUse& use, Options* options) {
    const std::wstring v = use.value;
    const std::string shown = use.shown, quoted = "\"" + Display(use.value) + "\"";
    if (use.name == L"--format") {
        options->formatGiven = true;
        if (v == L"png") options->format = ImagePng;
        else if (v == L"bmp") options->format = ImageBmp;
        else return "--format must be png or bmp, not " + quoted;
    } else if (use.name == L"--palette") {
        options->palette = use.value;
    } else if (use.name == L"--bank") {
        const long bank = ParseCount(v, 65535);
        if (bank < 0) return "--bank must be a number from 0 to 65535, not " + quoted;
        options->bank = uint32_t(bank);
    } else if (use.name == L"-j") {
        const long threads = ParseCount(v, kMaxThreads);
        if (threads < 1) return shown + " must be a number from 1 to " + std::to_string(kMaxThreads) + ", not " + quoted;
        options->threads = int(threads);
    } else if (use.name == L"--thumbnail") {
        const long side = ParseCount(v, 32767);
        if (side < 1) return "--thumbnail SIZE must be a number from 1 to 32767, not " + quoted;
        options->thumbnailSide = int(side);
    } else if (use.name == L"--mip") {
        const long level = ParseCount(v, 65535);
        if (level < 0) return "--mip must be a number from 0 to 65535, not " + quoted;
        options->mipLevel = int(level);
    } else if (use.name == L"--png-level") {
        const long level = ParseCount(v, kPngLevelSmallest);
        if (level < kPngLevelFastest) return "--png-level must be a number from 1 to 12, not " + quoted;
        options->pngLevel = int(level);
    } else if (use.name == L"-o") {
        if (options->output != nullptr) return shown + " given twice";
        options->output = use.value;
    }
    return "";
}

void TakeFlag(const std::wstring& name, Options* options) {
    bool* flags[] = {&options->opaque,  &options->recursive, &options->scan,    &options->extract,
                     &options->quiet,   &options->verbose,   &options->sync,    &options->help,
                     &options->version, &options->noClobber, &options->list,    &options->json,
                     &options->allMips, &options->strict};
    const wchar_t* names[] = {L"--opaque",  L"-r",         L"--scan",  L"--extract", L"--quiet",
                              L"--verbose", L"--sync",     L"--help",  L"--version", L"-n",
                              L"--list",    L"--json",     L"--all-mips", L"--strict"};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        if (name == names[i]) *flags[i] = true;
}

bool EndsInSeparator(const wchar_t* path) {
    const std::wstring p = path;
    return !p.empty() && IsPathSeparator(p.back());
}

// The options that go only with others; "" or the fault.
std::string CheckModes(const Options* o) {
    if (o->list && !o->scan) return "--list goes with --scan";
    if (o->json && !o->list) return "--json goes with --scan --list";
    if (o->list && (o->extract || o->output)) return "--list writes nothing: no --extract or -o";
    if ((o->allMips || o->mipLevel != 0) && (o->scan || o->thumbnailSide > 0))
        return "--mip and --all-mips go with textures, not --scan or --thumbnail";
    if (o->allMips && o->mipLevel != 0) return "--all-mips writes every level: no --mip";
    if (o->allMips && !o->output) return "--all-mips goes with -o DIR";
    return "";
}

// What the operands and -o make; "" or the fault.
std::string CheckOperands(Options* o) {
    const size_t n = o->inputs.size();
    const std::string modes = CheckModes(o);
    if (!modes.empty()) return modes;
    if (o->extract && !o->scan) return "--extract goes with --scan";
    if (o->recursive && !o->output && !o->scan) return "-r goes with -o DIR";
    if (n == 0) return o->scan ? "--scan needs a FILE to scan" : "no TEXTURE given";
    if (o->output)
        o->outputIsFolder =
            o->scan || o->recursive || o->allMips || n > 1 || IsFolder(o->output) || EndsInSeparator(o->output);
    if (o->thumbnailSide > 0) {
        const bool named = (!o->output && n == 2) || (o->output && !o->outputIsFolder && n == 1);
        return named && !o->scan ? "" : "--thumbnail takes SIZE TEXTURE OUTPUT";
    }
    if (o->scan || o->output) return "";
    if (n > 2)
        return "\"" + Display(o->inputs[2]) +
               "\": one argument too many (several textures go into a folder: -o DIR)";
    return "";
}

// "" when the arguments make a command, else the fault.
std::string ParseArguments(int argc, wchar_t** argv, Options* options) {
    CommandLine line;
    if (!ParseCommandLine(argc, argv, kOptions, &line)) return line.fault;
    for (const OptionUse& use : line.options) {
        if (use.value == nullptr) {
            TakeFlag(use.name, options);
            continue;
        }
        const std::string fault = TakeValue(use, options);
        if (!fault.empty()) return fault;
    }
    options->inputs = line.operands;
    if (options->help || options->version) return "";
    return CheckOperands(options);
}

// The format an output's name claims: its extension's, or bmp for a name
// without one (as out.bmp is the default) and for standard output. False
// for an extension that no format claims.
bool FormatOfName(const std::wstring& output, ImageFormat* format) {
    *format = ImageBmp;
    if (output == L"-") return true;
    size_t start = output.size();
    while (start > 0 && !IsPathSeparator(output[start - 1])) --start;
    const std::wstring name = output.substr(start);
    const size_t dot = name.find_last_of(L'.');
    if (dot == std::wstring::npos || dot == 0) return true;
    if (EndsWithAnyCase(name, L".png")) *format = ImagePng;
    return EndsWithAnyCase(name, L".png") || EndsWithAnyCase(name, L".bmp");
}

ImageFormat OutputImage(const Options& options, const std::wstring& output) {
    ImageFormat format = options.format;
    if (!options.formatGiven) FormatOfName(output, &format);
    return format;
}

// What every file is written as; OUTPUT's name decides for a single file.
BatchFormat FormatOf(const Options& options, ImageFormat image) {
    BatchFormat format{image, !options.opaque, options.palette, options.bank,
                       options.sync && !CanFlushFileSystem()};
    format.mipLevel = options.mipLevel;
    format.pngLevel = options.pngLevel;
    format.strict = options.strict;
    return format;
}

// A batch's or scan's outputs made durable in one step: syncfs of the file
// system they are on, cheaper than a flush of each file and its folder
// (which where it is the only way, FormatOf asks for instead).
int FlushedAtEnd(const Options& options, int status) {
    if (!options.sync || !CanFlushFileSystem()) return status;
    const wchar_t* folder = options.output != nullptr ? options.output : L".";
    if (FlushFileSystemOf(folder)) return status;
    Say(Display(folder) + ": cannot be flushed to the disk");
    return 1;
}

// True, with the line said, when writing `output` would replace the
// texture or a palette that the conversion reads.
bool ReplacesRead(const Options& options, const wchar_t* input, const std::wstring& output) {
    if (output == L"-" || std::wstring(input) == L"-") return false;
    ReadFiles reads;
    AddReads(input, FormatOf(options, OutputImage(options, output)), &reads);
    const std::wstring read = reads.Replaced(output);
    if (!read.empty()) Say(ReplacesReadFileText(output, read));
    return !read.empty();
}

// Standard input's bytes as the request's texture (*bytes: std::malloc,
// the caller's to free); false, with the line said, when they cannot be had.
bool TakeStandardInput(uint8_t** bytes, ConvertRequest* request) {
    size_t size = 0;
    std::string detail;
    const ConvertResult read = ReadStandardInputWithin(kMaxTextureFileBytes, "a texture", TextureStreamHead,
                                                       nullptr, bytes, &size, &detail);
    if (read != ConvertOk) {
        Say(FailureLine({read, kStandardInputName, detail}));
        return false;
    }
    request->input = nullptr;
    request->name = kStandardInputName;
    request->bytes = *bytes;
    request->length = DWORD(size);
    return true;
}

bool ConvertOne(ConvertBlocks* blocks, const Options& options, const wchar_t* input,
                const std::wstring& output) {
    // A folder would otherwise read as a file that cannot be read.
    if (IsFolder(input)) {
        Say(Display(input) + ": is a folder, not a texture");
        return false;
    }
    ConvertRequest request = FormatRequest(FormatOf(options, OutputImage(options, output)), input,
                                           output.c_str());
    uint8_t* piped = nullptr;
    if (std::wstring(input) == L"-" && !TakeStandardInput(&piped, &request)) return false;
    request.thumbnailSide = options.thumbnailSide;
    request.blocks = blocks;
    request.flushOutput = options.sync;
    if (output == L"-") request.sink = SinkStandardOutput;
    ConvertOutcome outcome;
    const bool converted = RunConversion(request, &outcome) == ConvertOk;
    std::free(piped);
    const std::string lines = OutcomeLines(outcome);
    if (!lines.empty()) std::fprintf(stderr, "%s\n", lines.c_str());
    return converted;
}

// A thumbnail is a PNG (as the desktop's thumbnails are), and its name says
// so unless --format png does; "" or the argument fault.
std::string CheckThumbnailFormat(const Options& options, const std::wstring& output) {
    if (options.formatGiven && options.format != ImagePng)
        return "--thumbnail writes PNG only, not --format bmp";
    ImageFormat format = ImageBmp;
    if (options.formatGiven || (FormatOfName(output, &format) && format == ImagePng && output != L"-")) return "";
    return (output == L"-" ? std::string("standard output") : Display(output.c_str())) +
           ": a thumbnail is a PNG; name it .png, or give --format png to write one whatever the name";
}

// An output name whose extension no format claims; "" or the argument fault
// that refuses it (exit status 2).
std::string CheckExtension(const Options& options, const std::wstring& output) {
    ImageFormat format;
    if (options.thumbnailSide > 0) return CheckThumbnailFormat(options, output);
    if (!options.formatGiven && !FormatOfName(output, &format))
        return Display(output.c_str()) +
               ": no format writes this extension (the formats are bmp and png; --format FMT writes one "
               "whatever the name)";
    return "";
}

// Standard output for pictures and textures only when it is no terminal.
bool RefusesTerminal(const std::wstring& output) {
    if (output != L"-" || !StandardOutputIsTerminal()) return false;
    Say("standard output is a terminal; redirect it to a file or a pipe, or name an OUTPUT");
    return true;
}

int RunSingle(Options& options, ConvertBlocks* blocks) {
    const bool operand = !options.output && options.inputs.size() == 2;
    const std::wstring output = options.output   ? options.output
                                : options.inputs.size() == 2 ? options.inputs[1]
                                                             : L"out.bmp";
    // Writing over what the run reads is the worse mistake, and said first.
    if (operand && IsFolder(output.c_str()))
        return WrongArguments(kProgram, Display(output.c_str()) + ": is a folder; to write into it, use -o " +
                                            Display(output.c_str()));
    if (ReplacesRead(options, options.inputs[0], output)) return 1;
    const std::string fault = CheckExtension(options, output);
    if (!fault.empty()) return WrongArguments(kProgram, fault);
    if (RefusesTerminal(output)) return 1;
    if (options.noClobber && output != L"-" && GetFileAttributesW(output.c_str()) != INVALID_FILE_ATTRIBUTES) {
        if (!options.quiet) Say(Display(output.c_str()) + ": note: exists; left as it is (--no-clobber)");
        return 0;
    }
    // A thumbnail's name or --format said PNG (CheckThumbnailFormat).
    if (options.thumbnailSide > 0) options.formatGiven = true, options.format = ImagePng;
    return ConvertOne(blocks, options, options.inputs[0], output) ? 0 : 1;
}

// The folder -o names: made when its name ends in a separator and its
// parent exists. False, with the line said, when there is none.
bool HaveOutputFolder(const wchar_t* folder) {
    if (IsFolder(folder)) return true;
    if (EndsInSeparator(folder) && CreateDirectoryW(folder, nullptr) && IsFolder(folder)) return true;
    Say(Display(folder) + ": no such folder" +
        (EndsInSeparator(folder) ? " (nor its parent)" : "; end its name with / to make it"));
    return false;
}

// Leaves the jobs whose outputs exist as they are, counted as skipped.
void SkipExisting(std::vector<BatchJob>* jobs) {
    for (BatchJob& job : *jobs)
        if (job.refusal.empty() && GetFileAttributesW(job.output.c_str()) != INVALID_FILE_ATTRIBUTES)
            job.skipped = true;
}

int RunMany(const Options& options) {
    const BatchFormat format = FormatOf(options, options.format);
    // A missing folder is one error, not one for every file or texture.
    // A link in its place is not followed, as nowhere in a batch.
    if (options.output && !HaveOutputFolder(options.output)) return 1;
    const BatchReport report = {options.quiet, options.verbose};
    if (options.scan) {
        std::vector<const wchar_t*> inputs = options.inputs;
        std::vector<std::wstring> walked;
        int unreadable = 0;
        if (options.recursive) inputs = ScanTreeInputs(options.inputs, &walked, &unreadable);
        if (options.list) return unreadable != 0 ? 1 : ListScan(inputs, options.json);
        const int status = RunScan(inputs, {options.output, format, options.extract, options.quiet});
        return FlushedAtEnd(options, unreadable != 0 ? 1 : status);
    }
    std::vector<BatchJob> jobs;
    for (const wchar_t* input : options.inputs) {
        if (options.recursive && IsFolder(input))
            AddTreeJobs(input, options.output, format.image, &jobs);
        else
            jobs.push_back(NamedJob(input, options.output, format.image));
    }
    if (options.allMips) ExpandMipJobs(&jobs);
    RefuseSameOutputs(&jobs);
    const int threads = options.threads != 0 ? options.threads : ProcessorCount();
    RefuseReplacingReads(&jobs, format, threads);
    if (options.noClobber) SkipExisting(&jobs);
    return FlushedAtEnd(options, RunBatch(jobs, threads, format, report));
}

int Run(int argc, wchar_t** argv) {
    Options options;
    const std::string fault = ParseArguments(argc, argv, &options);
    if (!fault.empty()) return WrongArguments(kProgram, fault);
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("kestrane-convert %s\n", KESTRANE_VERSION);
        return 0;
    }
    if (options.scan || options.outputIsFolder) return RunMany(options);
    // The buffers go from one file to the next (see ConvertBlocks).
    ConvertBlocks blocks;
    const int status = RunSingle(options, &blocks);
    FreeConvertBlocks(&blocks);
    return status;
}

}  // namespace

// Each folder a run writes is rid of what killed runs left there.
int ToolMain(int count, LPWSTR* args) {
    RemoveTemporariesOfEndedRuns();
    return Run(count, args);
}
