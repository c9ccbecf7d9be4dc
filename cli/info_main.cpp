// kestrane-info: what each texture file holds, without converting it.
//
//   kestrane-info [--json] FILE...
//
// Exit status 0 when every file was read and is a texture (whether it
// decodes or not), 1 when any could not be read or is not a texture (it is
// still described, with its reason), 2 for wrong arguments.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/info.h"
#include "convert/display.h"
#include "platform/platform.h"

#ifndef KESTRANE_VERSION
#define KESTRANE_VERSION "unknown"
#endif

namespace {

const char kUsage[] =
    "usage: kestrane-info [--json] FILE...\n"
    "Describes PVR textures: the GBIX block, PixelFormat and DataFormat, the size\n"
    "and every mip level, the bytes needed and present, the palette an index\n"
    "texture needs, and whether it decodes (and if not, why).\n"
    "  --json     one JSON object a file, one a line (see kestrane-info(1))\n"
    "  --version  show the version\n"
    "  -h, --help show this text\n"
    "Exit status: 0 all described as textures, 1 a file could not be read or is\n"
    "not a texture, 2 wrong arguments.\n";

struct Options {
    bool json = false, help = false, version = false;
    std::vector<const wchar_t*> files;
};

const std::vector<OptionRule> kOptions = {
    {L"--json", 0, nullptr, false}, {L"--help", L'h', nullptr, false}, {L"--version", 0, nullptr, false}};

void Say(const std::string& line) { std::fprintf(stderr, "kestrane-info: %s\n", line.c_str()); }

// "" when the arguments make a command, else the fault.
std::string ParseArguments(int argc, wchar_t** argv, Options* options) {
    CommandLine line;
    if (!ParseCommandLine(argc, argv, kOptions, &line)) return line.fault;
    for (const OptionUse& use : line.options) {
        if (use.name == L"--json") options->json = true;
        else if (use.name == L"--help") options->help = true;
        else options->version = true;
    }
    options->files = line.operands;
    return options->help || options->version || !options->files.empty() ? "" : "no FILE given";
}

// Describes one file on standard output; false, with its line said, when it
// is not a texture that was read.
bool Describe(const wchar_t* path, bool json, bool first) {
    const TextureFacts facts = DescribeFile(path);
    if (json) std::printf("%s\n", FactsJson(facts).c_str());
    else std::printf("%s%s", first ? "" : "\n", FactsTable(facts).c_str());
    if (facts.Texture()) return true;
    Say(facts.file + ": " + ReasonOf(facts));
    return false;
}

int Run(int argc, wchar_t** argv) {
    Options options;
    const std::string fault = ParseArguments(argc, argv, &options);
    if (!fault.empty()) return WrongArguments("kestrane-info", fault);
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("kestrane-info %s\n", KESTRANE_VERSION);
        return 0;
    }
    int status = 0;
    for (size_t i = 0; i < options.files.size(); ++i)
        if (!Describe(options.files[i], options.json, i == 0)) status = 1;
    return status;
}

}  // namespace

int ToolMain(int count, LPWSTR* args) { return Run(count, args); }
