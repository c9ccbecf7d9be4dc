// The plan of a kestrane-encode run, made before any picture is read: the
// options the texture is encoded with (given, or taken from --like's
// texture) and the files it writes, the palette among them.
#include <algorithm>
#include <string>
#include <vector>

#include "cli/encode_tool.h"
#include "convert/display.h"
#include "convert/file_names.h"
#include "convert/palette_file.h"
#include "platform/platform.h"

namespace encode_tool {
namespace {

// OUTPUT with its extension (if its name has one) replaced by ".pvp", by
// the rule every output name follows.
std::wstring PaletteBeside(const std::wstring& output) { return WithoutExtension(output) + L".pvp"; }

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

}  // namespace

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

}  // namespace encode_tool
