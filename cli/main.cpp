// kestrane-convert: the viewer's conversion without a window, for scripts.
//
//   kestrane-convert [--opaque] TEXTURE [OUTPUT]
//   kestrane-convert [--opaque] [-r] [-j N] [--quiet] -o DIR TEXTURE...
//   kestrane-convert [--opaque] [--quiet] --scan [--extract] [-o DIR] FILE...
//
// Exit status 0 when every conversion succeeded, 1 when any failed (one line
// on standard error for each), 2 for wrong arguments. Never opens a box.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "convert/convert.h"

namespace {

const char kUsage[] =
    "usage: kestrane-convert [--opaque] TEXTURE [OUTPUT]\n"
    "       kestrane-convert [--opaque] [-r] [-j N] [--quiet] -o DIR TEXTURE...\n"
    "       kestrane-convert [--opaque] [--quiet] --scan [--extract] [-o DIR] FILE...\n"
    "Converts PVR textures into uncompressed bitmaps, as the Kestrane viewer does.\n"
    "  OUTPUT     the bitmap to write (default: out.bmp in the current directory)\n"
    "  -o DIR     write each TEXTURE as DIR/NAME.bmp; a bad file is reported and\n"
    "             the rest still convert\n"
    "  --scan     find the textures stored anywhere inside each FILE and write each\n"
    "             as DIR/STEM.OFFSET.bmp (OFFSET: its position, in hexadecimal)\n"
    "  --extract  with --scan, also write each texture's own bytes as\n"
    "             DIR/STEM.OFFSET.pvr\n"
    "  --quiet    print only failures, no summary\n"
    "  -r         with -o, convert the *.pvr files in each folder TEXTURE and\n"
    "             below it into the same relative folders under DIR\n"
    "  -j N       convert on N threads (default: one a processor, at most 64);\n"
    "             the outputs and messages are those of one thread\n"
    "  --opaque   leave out the magenta colour key, as kestrane-opaque does\n"
    "  --help     show this text\n"
    "Exit status: 0 all converted, 1 a conversion failed, 2 wrong arguments.\n";

struct Options {
    bool opaque = false;
    bool help = false;
    bool scan = false, extract = false, quiet = false, recursive = false;
    int threads = 0;  // 0: one a processor
    const wchar_t* outputDir = nullptr;
    std::vector<const wchar_t*> inputs;
};

std::string Display(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    out.resize(size_t(n) - 1);
    return out;
}

// 1 to kMaxThreads, or 0 for anything else.
constexpr int kMaxThreads = 64;
int ParseThreads(const wchar_t* text) {
    int n = 0;
    for (const wchar_t* p = text; *p != 0; ++p) {
        if (*p < L'0' || *p > L'9' || n > kMaxThreads) return 0;
        n = n * 10 + int(*p - L'0');
    }
    return n >= 1 && n <= kMaxThreads ? n : 0;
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
        } else if (arg == L"-j" && i + 1 < argc && options->threads == 0) {
            options->threads = ParseThreads(argv[++i]);
            if (options->threads == 0) return false;
        } else if (arg == L"-r") {
            options->recursive = true;
        } else if (arg == L"--scan") {
            options->scan = true;
        } else if (arg == L"--extract") {
            options->extract = true;
        } else if (arg == L"--quiet") {
            options->quiet = true;
        } else if (arg == L"--help" || arg == L"-h") {
            options->help = true;
        } else if (arg == L"-o" && i + 1 < argc && options->outputDir == nullptr) {
            options->outputDir = argv[++i];
        } else {
            return false;
        }
    }
    if (options->help) return true;
    if (options->extract && !options->scan) return false;
    if (options->scan) return !options->inputs.empty();
    if (options->recursive && !options->outputDir) return false;
    if (options->outputDir) return !options->inputs.empty();
    return options->inputs.size() == 1 || options->inputs.size() == 2;
}

// DIR/NAME.bmp, NAME being the input's file name without its extension.
std::wstring OutputInDirectory(const wchar_t* dir, const std::wstring& input) {
    const size_t slash = input.find_last_of(L"/\\");
    std::wstring name = slash == std::wstring::npos ? input : input.substr(slash + 1);
    const size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos && dot != 0) name.resize(dot);
    std::wstring out = dir;
    if (!out.empty() && out.back() != L'/' && out.back() != L'\\') out += L'/';
    return out + name + L".bmp";
}

bool ConvertOne(ConvertBlocks* blocks, const wchar_t* input, const std::wstring& output,
                bool opaque) {
    const ConvertResult result = ConvertTextureFileWith(blocks, input, output.c_str(), !opaque);
    if (result == ConvertOk) return true;
    std::string line = "kestrane-convert: " + Display(input) + ": " + ConvertResultText(result);
    if (result == ConvertCannotWrite) line += " (" + Display(output.c_str()) + ")";
    std::fprintf(stderr, "%s\n", line.c_str());
    return false;
}

int Run(int argc, wchar_t** argv) {
    Options options;
    if (!ParseArguments(argc, argv, &options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.scan)
        return RunScan(options.inputs,
                       {options.outputDir, !options.opaque, options.extract, options.quiet});
    // The buffers go from one file to the next (see ConvertBlocks).
    ConvertBlocks blocks;
    if (!options.outputDir) {
        const std::wstring output = options.inputs.size() == 2 ? options.inputs[1] : L"out.bmp";
        const bool converted = ConvertOne(&blocks, options.inputs[0], output, options.opaque);
        FreeConvertBlocks(&blocks);
        return converted ? 0 : 1;
    }
    std::vector<BatchJob> jobs;
    for (const wchar_t* input : options.inputs) {
        if (options.recursive && IsFolder(input))
            AddTreeJobs(input, options.outputDir, &jobs);
        else
            jobs.push_back({input, OutputInDirectory(options.outputDir, input), std::string()});
    }
    RefuseSameOutputs(&jobs);
    FreeConvertBlocks(&blocks);
    const int threads = options.threads != 0 ? options.threads : ProcessorCount();
    return RunBatch(jobs, threads, !options.opaque, options.quiet);
}

}  // namespace

int ToolMain(int count, LPWSTR* args) { return Run(count, args); }
