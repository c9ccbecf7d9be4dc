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

void RefuseReplacingReads(std::vector<BatchJob>* jobs, const BatchFormat& format) {
    ReadFiles reads;
    for (const BatchJob& job : *jobs) AddReads(job.input, format, &reads);
    for (BatchJob& job : *jobs) {
        if (!job.refusal.empty()) continue;
        const std::wstring read = reads.Replaced(job.output);
        if (!read.empty()) job.refusal = ToolLine(ReplacesReadFileText(job.output, read));
    }
}

std::string ConvertJob(ConvertBlocks* blocks, const BatchJob& job, const BatchFormat& format,
                       PaletteCache* palettes, bool* failed) {
    *failed = !job.skipped;
    if (job.skipped) return std::string();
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
