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
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/messages.h"
#include "convert/display.h"
#include "convert/file_names.h"
#include "convert/pipeline.h"

#ifndef KESTRANE_VERSION
#define KESTRANE_VERSION "unknown"
#endif

namespace {

const char kUsage[] =
    "usage: kestrane-convert [OPTIONS] TEXTURE [OUTPUT]\n"
    "       kestrane-convert [OPTIONS] [-r] [-j N] [--quiet] -o DIR TEXTURE...\n"
    "       kestrane-convert [OPTIONS] [--quiet] --scan [--extract] [-o DIR] FILE...\n"
    "       kestrane-convert --scan --list [--json] FILE...\n"
    "       kestrane-convert [--palette FILE] [--bank N] [--png-level N] --thumbnail SIZE\n"
    "                        TEXTURE OUTPUT\n"
    "Converts PVR textures into uncompressed bitmaps, as the Kestrane viewer does,\n"
    "or into PNG with the texture's own alpha and index textures' palettes.\n"
    "  OUTPUT          the file to write (default: out.bmp in the current directory);\n"
    "                  a name ending in .png writes PNG; - writes to standard output\n"
    "  -o DIR          write each TEXTURE as DIR/NAME.bmp (or .png); a bad file is\n"
    "                  reported and the rest still convert\n"
    "  -r              with -o, convert the *.pvr files in each folder TEXTURE and\n"
    "                  below it into the same relative folders under DIR\n"
    "  -j N            convert on N threads (default: one a processor, at most 64);\n"
    "                  the outputs and messages are those of one thread\n"
    "  --scan          find the textures stored anywhere inside each FILE and write\n"
    "                  each as DIR/STEM.OFFSET.bmp (or .png; OFFSET: its position,\n"
    "                  in hexadecimal)\n"
    "  --extract       with --scan, also write each texture's own bytes as\n"
    "                  DIR/STEM.OFFSET.pvr\n"
    "  --list          with --scan, print every candidate block found, writing\n"
    "                  nothing; --json prints them as one JSON object a file\n"
    "  --mip N         convert mip level N (0: the full image, 1: half its side)\n"
    "  --all-mips      with -o DIR, write every level as DIR/NAME.mipN.bmp (or .png)\n"
    "  --quiet         print only failures, no summary\n"
    "  --strict        fail, writing nothing, for a texture whose texels are not\n"
    "                  decoded (else it is written black, with a warning)\n"
    "  --sync          make the outputs durable before exit (each file when there\n"
    "                  is one; a batch or scan in one flush at its end)\n"
    "  --format FMT    png or bmp, whatever OUTPUT's extension says\n"
    "  --opaque        bitmap: leave out the magenta colour key, as kestrane-opaque\n"
    "                  does; PNG: make every pixel opaque\n"
    "  --palette FILE  colours for index textures (PVPL, JASC or GIMP palette);\n"
    "                  default: the texture's name with .pvp, when it exists\n"
    "  --bank N        use palette entries from 16 N (4-bit) or 256 N (8-bit) on\n"
    "  --png-level N   PNG compression from 1 (fastest) to 12 (smallest; default 6);\n"
    "                  the pixels are the same at every level\n"
    "  --thumbnail SIZE\n"
    "                  write a PNG of TEXTURE no larger than SIZE on its longer side\n"
    "  --version       show the version\n"
    "  --help          show this text\n"
    "Exit status: 0 all converted, 1 a conversion failed, 2 wrong arguments.\n";

struct Options {
    bool opaque = false;
    bool help = false;
    bool scan = false, extract = false, quiet = false, recursive = false, sync = false;
    bool list = false, json = false, allMips = false;
    int mipLevel = 0;
    bool strict = false;
    int threads = 0;  // 0: one a processor
    bool version = false;
    bool formatGiven = false;  // else OUTPUT's name says
    ImageFormat format = ImageBmp;
    const wchar_t* palette = nullptr;
    uint32_t bank = 0;
    int thumbnailSide = 0;
    int pngLevel = kPngLevelDefault;
    const wchar_t* outputDir = nullptr;
    std::vector<const wchar_t*> inputs;
    std::string fault;  // why the arguments do not make a command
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

// The options that take a value; false with options->fault set for a bad one.
bool ParseValueOption(const std::wstring& arg, const wchar_t* value, Options* options) {
    const std::string name = Display(arg.c_str());
    if (value == nullptr) {
        options->fault = name + " needs a value";
        return false;
    }
    const std::wstring v = value;
    if (arg == L"--format") {
        options->formatGiven = true;
        if (v == L"png") options->format = ImagePng;
        else if (v == L"bmp") options->format = ImageBmp;
        else options->fault = "--format must be png or bmp, not " + Display(value);
    } else if (arg == L"--palette") {
        options->palette = value;
    } else if (arg == L"--bank") {
        const long bank = ParseCount(v, 65535);
        if (bank < 0) options->fault = "--bank must be a number from 0 to 65535";
        else options->bank = uint32_t(bank);
    } else if (arg == L"-j") {
        const long threads = ParseCount(v, kMaxThreads);
        if (threads < 1) options->fault = "-j must be a number from 1 to " + std::to_string(kMaxThreads);
        else options->threads = int(threads);
    } else if (arg == L"--thumbnail") {
        const long side = ParseCount(v, 32767);
        if (side < 1) options->fault = "--thumbnail SIZE must be a number from 1 to 32767";
        else options->thumbnailSide = int(side);
    } else if (arg == L"--mip") {
        const long level = ParseCount(v, 65535);
        if (level < 0) options->fault = "--mip must be a number from 0 to 65535";
        else options->mipLevel = int(level);
    } else if (arg == L"--png-level") {
        const long level = ParseCount(v, kPngLevelSmallest);
        if (level < kPngLevelFastest) options->fault = "--png-level must be a number from 1 to 12";
        else options->pngLevel = int(level);
    } else if (arg == L"-o") {
        if (options->outputDir != nullptr) options->fault = "-o given twice";
        options->outputDir = value;
    }
    return options->fault.empty();
}

bool TakesValue(const std::wstring& arg) {
    return arg == L"-o" || arg == L"-j" || arg == L"--format" || arg == L"--palette" || arg == L"--bank" ||
           arg == L"--thumbnail" || arg == L"--mip" || arg == L"--png-level";
}

// The options that go only with others; false with the fault set.
bool ModesFit(Options* options) {
    if (options->list && !options->scan) options->fault = "--list goes with --scan";
    else if (options->json && !options->list) options->fault = "--json goes with --scan --list";
    else if (options->list && (options->extract || options->outputDir))
        options->fault = "--list writes nothing: no --extract or -o";
    else if ((options->allMips || options->mipLevel != 0) && (options->scan || options->thumbnailSide > 0))
        options->fault = "--mip and --all-mips go with textures, not --scan or --thumbnail";
    else if (options->allMips && options->mipLevel != 0)
        options->fault = "--all-mips writes every level: no --mip";
    else if (options->allMips && !options->outputDir) options->fault = "--all-mips goes with -o DIR";
    return options->fault.empty();
}

// Returns false for arguments that do not make a command.
bool ParseArguments(int argc, wchar_t** argv, Options* options) {
    bool endOfOptions = false;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (endOfOptions || arg.empty() || arg[0] != L'-' || arg == L"-") {
            options->inputs.push_back(argv[i]);
        } else if (arg == L"--") {
            endOfOptions = true;
        } else if (arg == L"--opaque") {
            options->opaque = true;
        } else if (arg == L"-r") {
            options->recursive = true;
        } else if (arg == L"--scan") {
            options->scan = true;
        } else if (arg == L"--extract") {
            options->extract = true;
        } else if (arg == L"--list") {
            options->list = true;
        } else if (arg == L"--json") {
            options->json = true;
        } else if (arg == L"--all-mips") {
            options->allMips = true;
        } else if (arg == L"--quiet") {
            options->quiet = true;
        } else if (arg == L"--sync") {
            options->sync = true;
        } else if (arg == L"--strict") {
            options->strict = true;
        } else if (arg == L"--help" || arg == L"-h") {
            options->help = true;
        } else if (arg == L"--version") {
            options->version = true;
        } else if (TakesValue(arg)) {
            if (!ParseValueOption(arg, i + 1 < argc ? argv[++i] : nullptr, options)) return false;
        } else {
            options->fault = "unknown option " + Display(argv[i]);
            return false;
        }
    }
    if (options->help || options->version) return true;
    if (!ModesFit(options)) return false;
    if (options->thumbnailSide > 0) {
        if (options->outputDir == nullptr && options->inputs.size() == 2 && !options->scan) return true;
        options->fault = "--thumbnail takes SIZE TEXTURE OUTPUT";
        return false;
    }
    if (options->extract && !options->scan) {
        options->fault = "--extract goes with --scan";
        return false;
    }
    if (options->scan) return !options->inputs.empty();
    if (options->recursive && !options->outputDir) {
        options->fault = "-r goes with -o DIR";
        return false;
    }
    if (options->outputDir) return !options->inputs.empty();
    return options->inputs.size() == 1 || options->inputs.size() == 2;
}

ImageFormat OutputImage(const Options& options, const std::wstring& output) {
    if (options.formatGiven) return options.format;
    return output != L"-" && EndsWithAnyCase(output, L".png") ? ImagePng : ImageBmp;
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
    const wchar_t* folder = options.outputDir != nullptr ? options.outputDir : L".";
    if (FlushFileSystemOf(folder)) return status;
    Say(Display(folder) + ": cannot be flushed to the disk");
    return 1;
}

// True, with the line said, when writing `output` would replace the
// texture or a palette that the conversion reads.
bool ReplacesRead(const Options& options, const wchar_t* input, const std::wstring& output) {
    if (output == L"-") return false;
    ReadFiles reads;
    AddReads(input, FormatOf(options, OutputImage(options, output)), &reads);
    const std::wstring read = reads.Replaced(output);
    if (!read.empty()) Say(ReplacesReadFileText(output, read));
    return !read.empty();
}

bool ConvertOne(ConvertBlocks* blocks, const Options& options, const wchar_t* input,
                const std::wstring& output) {
    // A folder would otherwise read as a file that cannot be read.
    if (IsFolder(input)) {
        Say(Display(input) + ": is a folder, not a texture");
        return false;
    }
    if (ReplacesRead(options, input, output)) return false;
    ConvertRequest request = FormatRequest(FormatOf(options, OutputImage(options, output)), input,
                                           output.c_str());
    request.thumbnailSide = options.thumbnailSide;
    request.blocks = blocks;
    request.flushOutput = options.sync;
    if (output == L"-") request.sink = SinkStandardOutput;
    ConvertOutcome outcome;
    const bool converted = RunConversion(request, &outcome) == ConvertOk;
    const std::string lines = OutcomeLines(outcome);
    if (!lines.empty()) std::fprintf(stderr, "%s\n", lines.c_str());
    return converted;
}

int Run(int argc, wchar_t** argv) {
    Options options;
    if (!ParseArguments(argc, argv, &options)) {
        if (!options.fault.empty()) Say(options.fault);
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("kestrane-convert %s\n", KESTRANE_VERSION);
        return 0;
    }
    if (options.thumbnailSide > 0) {
        ConvertBlocks unused;
        // --thumbnail writes PNG whatever the output's name.
        options.formatGiven = true;
        options.format = ImagePng;
        return ConvertOne(&unused, options, options.inputs[0], options.inputs[1]) ? 0 : 1;
    }
    const BatchFormat format = FormatOf(options, options.format);
    // A missing folder is one error, not one for every file or texture.
    // A link in its place is not followed, as nowhere in a batch.
    if (options.outputDir && !IsFolder(options.outputDir)) {
        Say(Display(options.outputDir) + ": no such folder");
        return 1;
    }
    if (options.list) return ListScan(options.inputs, options.json);
    if (options.scan)
        return FlushedAtEnd(options,
                            RunScan(options.inputs, {options.outputDir, format, options.extract, options.quiet}));
    // The buffers go from one file to the next (see ConvertBlocks).
    ConvertBlocks blocks;
    if (!options.outputDir) {
        const std::wstring output = options.inputs.size() == 2 ? options.inputs[1] : L"out.bmp";
        const bool converted = ConvertOne(&blocks, options, options.inputs[0], output);
        FreeConvertBlocks(&blocks);
        return converted ? 0 : 1;
    }
    std::vector<BatchJob> jobs;
    for (const wchar_t* input : options.inputs) {
        if (options.recursive && IsFolder(input))
            AddTreeJobs(input, options.outputDir, format.image, &jobs);
        else
            jobs.push_back(NamedJob(input, options.outputDir, format.image));
    }
    if (options.allMips) ExpandMipJobs(&jobs);
    RefuseSameOutputs(&jobs);
    const int threads = options.threads != 0 ? options.threads : ProcessorCount();
    RefuseReplacingReads(&jobs, format, threads);
    FreeConvertBlocks(&blocks);
    return FlushedAtEnd(options, RunBatch(jobs, threads, format, options.quiet));
}

}  // namespace

int ToolMain(int count, LPWSTR* args) { return Run(count, args); }
