// kestrane-encode's lines on standard error: refusals naming their file,
// the outputs it will not write, and the note on the keyed viewer's
// see-through with the --match-key that silences it.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/encode_tool.h"
#include "convert/display.h"
#include "convert/read_files.h"
#include "platform/platform.h"

namespace encode_tool {
namespace {

void Say(const std::string& line) { std::fprintf(stderr, "kestrane-encode: %s\n", line.c_str()); }

}  // namespace

int WrongArguments(const std::string& fault) { return ::WrongArguments("kestrane-encode", fault); }

int Refuse(const std::string& name, const std::string& reason) {
    Say(name + ": " + reason);
    return 1;
}
int Refuse(const wchar_t* file, const std::string& reason) { return Refuse(Display(file), reason); }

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

}  // namespace encode_tool
