// The jobs of a batch: naming, refusing and converting each.
#include <unordered_set>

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
    request.mipLevel = format.mipLevel;
    request.pngLevel = format.pngLevel;
    request.strictDecoding = format.strict;
    return request;
}

BatchJob NamedJob(const wchar_t* input, const wchar_t* outputDir, ImageFormat image) {
    const std::wstring output =
        InFolder(outputDir, FileStem(input) + L"." + ImageExtension(image));
    return BatchJob{input, output, std::string(), std::wstring(), FileIdentity(), std::wstring()};
}

void RefuseSameOutputs(std::vector<BatchJob>* jobs) {
    std::unordered_set<std::wstring> written(jobs->size());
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
    std::vector<char> outputFolderEmpty;
    const ReadFiles* reads;
};

void AskJobNames(size_t i, void* context) {
    auto* asking = static_cast<Asking*>(context);
    const BatchJob& job = (*asking->jobs)[i];
    JobNames& names = asking->names[i];
    names.texture = AskName(job.input);
    if (!asking->outputFolderEmpty[i]) names.output = AskName(job.output);
    if (asking->format->image != ImagePng) return;  // a bitmap takes no palette
    names.besidePath = PaletteBesideTexture(job.input);
    if (!names.besidePath.empty()) names.beside = AskName(names.besidePath);
}

// How much of `path` names its folder, the last separator included.
size_t FolderLength(const std::wstring& path) {
    size_t end = path.size();
    while (end > 0 && !IsPathSeparator(path[end - 1])) --end;
    return end;
}

// A folder found empty holds nothing that an output could replace, under
// any spelling of its name, so its outputs need not be asked for one by one:
// in a fresh folder each such question makes a negative entry under the
// folder's lock, and the batch's threads wait on one another for it. Any
// other answer (a listing that fails, Windows' "." and "..") asks them all.
bool FolderFoundEmpty(const std::wstring& path) {
    const size_t folder = FolderLength(path);
    const std::wstring pattern = (folder == 0 ? std::wstring(L"./") : path.substr(0, folder)) + L"*";
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(pattern.c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
    return find == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND;
}

// Whether two paths lie in one folder, as they are spelled.
bool SameFolder(const std::wstring& a, const std::wstring& b) {
    const size_t folder = FolderLength(a);
    return FolderLength(b) == folder && a.compare(0, folder, b, 0, folder) == 0;
}

// Each output folder is listed once; a batch's outputs share few, in runs.
std::vector<char> OutputFoldersEmpty(const std::vector<BatchJob>& jobs) {
    std::vector<char> empty(jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
        const bool same = i > 0 && SameFolder(jobs[i].output, jobs[i - 1].output);
        empty[i] = same ? empty[i - 1] : FolderFoundEmpty(jobs[i].output);
    }
    return empty;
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
    Asking asking{jobs, &format, std::vector<JobNames>(jobs->size()), OutputFoldersEmpty(*jobs), nullptr};
    ForEachOnThreads(jobs->size(), threads, AskJobNames, &asking);
    const bool palette = format.image == ImagePng && format.palette != nullptr;
    const AskedName given = palette ? AskName(format.palette) : AskedName();
    ReadFiles reads;
    for (size_t i = 0; i < jobs->size(); ++i) {
        const JobNames& names = asking.names[i];
        reads.AddAsked((*jobs)[i].input, names.texture);
        if (palette) reads.AddAsked(format.palette, given);
        if (!names.besidePath.empty()) reads.AddAsked(names.besidePath, names.beside);
        if (i == 0 || !SameFolder((*jobs)[i].output, (*jobs)[i - 1].output)) reads.KnowFolderOf((*jobs)[i].output);
    }
    asking.reads = &reads;
    // Lookups alone, no file system: quicker on one thread than shared.
    for (size_t i = 0; i < jobs->size(); ++i) JudgeJobOutput(i, &asking);
}

std::string ConvertJob(ConvertBlocks* blocks, const BatchJob& job, const BatchFormat& format,
                       PaletteCache* palettes, bool* failed, bool* undecoded) {
    *failed = !job.skipped;
    *undecoded = false;
    if (job.skipped) return std::string();
    if (!job.refusal.empty()) return job.refusal;
    ConvertRequest request = FormatRequest(format, job.input.c_str(), job.output.c_str());
    request.palettes = palettes;
    request.blocks = blocks;
    if (job.mipLevel >= 0) request.mipLevel = job.mipLevel;
    ConvertOutcome outcome;
    // A walked file is read from the handle its folder gives, not by its name.
    if (!job.folder.empty()) {
        request.handle = OpenWalkedFile(job);
        if (request.handle == INVALID_HANDLE_VALUE) {
            const std::string why = SystemDetail(ConvertCannotOpen, GetLastError());
            return ToolLine(FailureLine(ConvertFailure{ConvertCannotOpen, Display(job.input.c_str()), why}));
        }
    }
    *failed = RunConversion(request, &outcome) != ConvertOk;
    *undecoded = outcome.undecoded;
    if (request.handle != INVALID_HANDLE_VALUE) CloseHandle(request.handle);
    return OutcomeLines(outcome);
}
