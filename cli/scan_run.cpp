// The scan of many files, with its progress line and summary.
#include <cinttypes>
#include <cstdio>
#include <set>

#include "cli/batch.h"
#include "cli/messages.h"
#include "cli/progress.h"
#include "convert/display.h"
#include "convert/file_names.h"
#include "convert/palette_cache.h"
#include "convert/scan.h"

namespace {

// Scans the inputs one after another, adds up their reports, and ends with a summary line and an
// exit status. RunScan registers what the run reads before the first scan, then builds a request
// for each input and hands ScanFile two callbacks. Both get this context back as a void pointer,
// which leads them to the one progress line shared by the whole run. The status is 1 as soon as
// one texture or one whole file has failed.
struct FileContext {
    const wchar_t* input;
    Progress* progress;
};

void ReportProgress(uint64_t bytesDone, uint64_t fileBytes, void* ctx) {
    DrawProgress(static_cast<const FileContext*>(ctx)->progress, bytesDone, fileBytes, true);
}

void ReportMessage(const ScanMessage& message, void* ctx) {
    // The message goes where the progress line stands, so that line is cleared first; a later
    // progress report draws it again.
    WipeProgress(static_cast<const FileContext*>(ctx)->progress);
    Say(message.line);
}

// What the scan of every file adds up to.
struct ScanTotals {
    uint64_t converted = 0, failed = 0, undecoded = 0;
    ScanCounts skipped = {};
};

void AddReport(const ScanReport& report, ScanTotals* totals) {
    // The count of textures found is not carried over, since the summary speaks of converted and
    // failed ones instead.
    totals->converted += report.converted, totals->failed += report.failed;
    totals->undecoded += report.undecoded;
    totals->skipped.overlapping += report.counts.overlapping;
    totals->skipped.truncated += report.counts.truncated;
    totals->skipped.notTexture += report.counts.notTexture;
    totals->skipped.unknownLength += report.counts.unknownLength;
}

// Said only when there are any, so that the usual line stays as it was.
std::string UnknownLengths(const ScanCounts& s) {
    if (s.unknownLength == 0) return std::string();
    return "; " + std::to_string(s.unknownLength) + " found with a block length of 0 (taken as unknown)";
}

void PrintSummary(const ScanTotals& t) {
    const ScanCounts& s = t.skipped;
    // The unknown lengths share the struct with the skip reasons but are no reason to skip, so
    // they stay out of this sum.
    const uint64_t all = s.overlapping + s.truncated + s.notTexture;
    std::fprintf(stderr,
                 "kestrane-convert: %" PRIu64 " converted, %" PRIu64 " failed, %s%" PRIu64
                 " skipped (%" PRIu64 " overlapping, %" PRIu64 " truncated, %" PRIu64
                 " not textures)%s\n",
                 t.converted, t.failed, NotDecodedCount(t.undecoded).c_str(), all, s.overlapping,
                 s.truncated, s.notTexture, UnknownLengths(s).c_str());
}

// DIR/STEM, STEM being the input's file name without its extension, and
// "stdin" for standard input.
std::wstring Prefix(const wchar_t* dir, const std::wstring& input) {
    return InFolder(dir != nullptr ? dir : L".", IsStandardStream(input.c_str()) ? L"stdin" : FileStem(input));
}

ScanRequest RequestFor(const wchar_t* input, const ScanOptions& options, const ReadFiles* reads,
                       PaletteCache* palettes) {
    ScanRequest request = {input, Prefix(options.outputDir, input), options.format.image,
                           options.format.keyed, options.extract, 0};
    request.palette = options.format.palette;
    request.bank = options.format.bank;
    // Only pointers are stored here and in the next line; both objects belong to RunScan and
    // outlive every request.
    request.reads = reads;
    request.palettes = palettes;
    request.flushEach = options.format.flushEach;
    request.pngLevel = options.format.pngLevel;
    request.strictDecoding = options.format.strict;
    return request;
}

}  // namespace

int RunScan(const std::vector<const wchar_t*>& inputs, const ScanOptions& options) {
    ScanTotals totals;
    Progress progress = StartProgress(options.quiet);
    std::set<std::wstring> prefixes;
    // An output may bear the name of a later input, still to be scanned:
    // every file of the scan is known before the first is read.
    ReadFiles reads;
    for (const wchar_t* input : inputs)
        if (!IsStandardStream(input)) AddReads(input, options.format, &reads);
    PaletteCache palettes;
    for (const wchar_t* input : inputs) {
        FileContext file = {input, &progress};
        const ScanRequest request = RequestFor(input, options, &reads, &palettes);
        // Two files of one stem would write over each other's textures.
        if (!prefixes.insert(request.prefix).second) {
            WipeProgress(&progress);
            Say(ReadName(input) + ": same output name as an earlier file (" +
                Display(request.prefix.c_str()) + ")");
            ++totals.failed;
            continue;
        }
        const ScanCallbacks callbacks = {ReportMessage, ReportProgress, &file};
        const ScanReport report = ScanFile(request, callbacks);
        if (report.fileResult != ConvertOk) {
            WipeProgress(&progress);
            Say(FailureLine(ConvertFailure{report.fileResult, ReadName(input), report.fileDetail}));
            ++totals.failed;
        }
        else if (report.converted == 0 && report.failed == 0 && report.counts.overlapping == 0 &&
                 report.counts.truncated == 0 && report.counts.notTexture == 0 && !options.quiet)
            Say(ReadName(input) + ": note: no texture found");
        AddReport(report, &totals);
    }
    WipeProgress(&progress);
    if (!options.quiet) PrintSummary(totals);
    return totals.failed == 0 ? 0 : 1;
}
