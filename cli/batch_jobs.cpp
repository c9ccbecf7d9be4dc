// The jobs of a batch: naming, refusing and converting each.
#include <set>

#include "cli/batch.h"
#include "cli/messages.h"
#include "convert/display.h"
#include "convert/file_names.h"
#include "convert/palette_file.h"

ConvertRequest FormatRequest(const BatchFormat& format, LPCWSTR input, LPCWSTR output) {
    ConvertRequest request;
    request.input = input;
    request.format = format.image;
    request.opaque = !format.keyed;
    request.palette = format.palette;
    request.bank = format.bank;
    request.output = output;
    request.flushOutput = format.flushEach;
    return request;
}

BatchJob NamedJob(const wchar_t* input, const wchar_t* outputDir, ImageFormat image) {
    const std::wstring output =
        InFolder(outputDir, FileStem(input) + L"." + ImageExtension(image));
    return BatchJob{input, output, std::string(), std::wstring(), FileIdentity(), std::wstring()};
}

void RefuseSameOutputs(std::vector<BatchJob>* jobs) {
    std::set<std::wstring> written;
    for (BatchJob& job : *jobs) {
        if (!job.refusal.empty()) continue;
        // Two inputs of the same name would silently overwrite each other.
        if (!written.insert(job.output).second)
            job.refusal = ToolLine(Display(job.input.c_str()) + ": same output name as an earlier file (" +
                                   Display(job.output.c_str()) + ")");
    }
}

void AddReads(const std::wstring& texture, const BatchFormat& format, ReadFiles* reads) {
    reads->Add(texture);
    if (format.image != ImagePng) return;  // a bitmap takes no palette
    if (format.palette != nullptr) reads->Add(format.palette);
    const std::wstring beside = PaletteBesideTexture(texture);
    if (!beside.empty()) reads->Add(beside);
}

namespace {

// What one job reads (its texture, the palette beside it) and its output
// stand for, asked on the batch's threads: a batch of small files would
// otherwise spend much of its time asking on one.
struct JobNames {
    AskedName texture, output;
    std::wstring besidePath;
    AskedName beside;
};

struct Asking {
    std::vector<BatchJob>* jobs;
    const BatchFormat* format;
    std::vector<JobNames> names;
    const ReadFiles* reads;
};

void AskJobNames(size_t i, void* context) {
    auto* asking = static_cast<Asking*>(context);
    const BatchJob& job = (*asking->jobs)[i];
    JobNames& names = asking->names[i];
    names.texture = AskName(job.input);
    names.output = AskName(job.output);
    if (asking->format->image != ImagePng) return;  // a bitmap takes no palette
    names.besidePath = PaletteBesideTexture(job.input);
    if (!names.besidePath.empty()) names.beside = AskName(names.besidePath);
}

void JudgeJobOutput(size_t i, void* context) {
    auto* asking = static_cast<Asking*>(context);
    BatchJob& job = (*asking->jobs)[i];
    if (!job.refusal.empty()) return;
    const std::wstring read = asking->reads->ReplacedAsked(job.output, asking->names[i].output);
    if (!read.empty()) job.refusal = ToolLine(ReplacesReadFileText(job.output, read));
}

}  // namespace

// Recorded in AddReads' order, so that of two names of one file the same
// one is named.
void RefuseReplacingReads(std::vector<BatchJob>* jobs, const BatchFormat& format, int threads) {
    Asking asking{jobs, &format, std::vector<JobNames>(jobs->size()), nullptr};
    ForEachOnThreads(jobs->size(), threads, AskJobNames, &asking);
    const bool palette = format.image == ImagePng && format.palette != nullptr;
    const AskedName given = palette ? AskName(format.palette) : AskedName();
    ReadFiles reads;
    for (size_t i = 0; i < jobs->size(); ++i) {
        const JobNames& names = asking.names[i];
        reads.AddAsked((*jobs)[i].input, names.texture);
        if (palette) reads.AddAsked(format.palette, given);
        if (!names.besidePath.empty()) reads.AddAsked(names.besidePath, names.beside);
        reads.KnowFolderOf((*jobs)[i].output);
    }
    asking.reads = &reads;
    // Lookups alone, no file system: quicker on one thread than shared.
    for (size_t i = 0; i < jobs->size(); ++i) JudgeJobOutput(i, &asking);
}

std::string ConvertJob(ConvertBlocks* blocks, const BatchJob& job, const BatchFormat& format,
                       PaletteCache* palettes, bool* failed) {
    *failed = true;
    if (!job.refusal.empty()) return job.refusal;
    ConvertRequest request = FormatRequest(format, job.input.c_str(), job.output.c_str());
    request.palettes = palettes;
    request.blocks = blocks;
    ConvertOutcome outcome;
    // A walked file is read from the handle its folder gives, not by its name.
    if (!job.folder.empty()) {
        request.handle = OpenWalkedFile(job);
        if (request.handle == INVALID_HANDLE_VALUE)
            return ToolLine(FailureLine(ConvertFailure{ConvertCannotOpen, Display(job.input.c_str()), ""}));
    }
    *failed = RunConversion(request, &outcome) != ConvertOk;
    if (request.handle != INVALID_HANDLE_VALUE) CloseHandle(request.handle);
    return OutcomeLines(outcome);
}
