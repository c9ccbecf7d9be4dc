#include "cli/batch.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "convert/scan.h"
#include "convert/convert.h"

namespace {

std::string Display(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    out.resize(size_t(n) - 1);
    return out;
}

// DIR/STEM, STEM being the input's file name without its extension.
std::wstring Prefix(const wchar_t* dir, const std::wstring& input) {
    const size_t slash = input.find_last_of(L"/\\");
    std::wstring name = slash == std::wstring::npos ? input : input.substr(slash + 1);
    const size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos && dot != 0) name.resize(dot);
    std::wstring out = dir != nullptr ? dir : L".";
    if (!out.empty() && out.back() != L'/' && out.back() != L'\\') out += L'/';
    return out + name;
}

struct FileContext {
    const wchar_t* input;
};

void ReportFailed(uint64_t offset, ConvertResult result, const std::wstring& output, void* ctx) {
    const auto* file = static_cast<const FileContext*>(ctx);
    std::string line = "kestrane-convert: " + Display(file->input) + ": texture at ";
    char hex[24];
    std::snprintf(hex, sizeof hex, "%08" PRIx64, offset);
    line += std::string(hex) + ": " + ConvertResultText(result);
    if (result == ConvertCannotWrite) line += " (" + Display(output.c_str()) + ")";
    std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

int RunScan(const std::vector<const wchar_t*>& inputs, const ScanOptions& options) {
    uint64_t converted = 0, failed = 0;
    ScanCounts skipped = {};
    for (const wchar_t* input : inputs) {
        FileContext file = {input};
        const ScanRequest request = {input, Prefix(options.outputDir, input), ImageBmp,
                                     options.keyed, options.extract, 0};
        const ScanCallbacks callbacks = {ReportFailed, nullptr, &file};
        const ScanReport report = ScanFile(request, callbacks);
        if (report.fileResult != ConvertOk) {
            std::fprintf(stderr, "kestrane-convert: %s: %s\n", Display(input).c_str(),
                         ConvertResultText(report.fileResult));
            ++failed;
        }
        converted += report.converted, failed += report.failed;
        skipped.overlapping += report.counts.overlapping;
        skipped.truncated += report.counts.truncated;
        skipped.notTexture += report.counts.notTexture;
    }
    if (!options.quiet) {
        const uint64_t all = skipped.overlapping + skipped.truncated + skipped.notTexture;
        std::fprintf(stderr,
                     "kestrane-convert: %" PRIu64 " converted, %" PRIu64 " failed, %" PRIu64
                     " skipped (%" PRIu64 " overlapping, %" PRIu64 " truncated, %" PRIu64
                     " not textures)\n",
                     converted, failed, all, skipped.overlapping, skipped.truncated,
                     skipped.notTexture);
    }
    return failed == 0 ? 0 : 1;
}

namespace {

struct Batch {
    const std::vector<BatchJob>* jobs;
    bool keyed;
    std::atomic<size_t> next{0};
    std::vector<std::string> messages;  // one a job, empty when it converted
    std::vector<char> failed;
};

std::string ConvertJob(ConvertBlocks* blocks, const BatchJob& job, bool keyed) {
    if (!job.refusal.empty()) return job.refusal;
    const ConvertResult result = ConvertTextureFileWith(blocks, job.input, job.output.c_str(), keyed);
    if (result == ConvertOk) return std::string();
    std::string line = "kestrane-convert: " + Display(job.input) + ": " + ConvertResultText(result);
    if (result == ConvertCannotWrite) line += " (" + Display(job.output.c_str()) + ")";
    return line;
}

// Each worker takes the next job not yet taken; every job's result has its
// own slot, so no two workers write the same bytes.
DWORD WINAPI BatchWorker(LPVOID parameter) {
    auto* batch = static_cast<Batch*>(parameter);
    ConvertBlocks blocks;
    for (;;) {
        const size_t i = batch->next.fetch_add(1);
        if (i >= batch->jobs->size()) break;
        batch->messages[i] = ConvertJob(&blocks, (*batch->jobs)[i], batch->keyed);
        batch->failed[i] = !batch->messages[i].empty();
    }
    FreeConvertBlocks(&blocks);
    return 0;
}

}  // namespace

int ProcessorCount() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? int(info.dwNumberOfProcessors) : 1;
}

int RunBatch(const std::vector<BatchJob>& jobs, int threads, bool keyed) {
    Batch batch;
    batch.jobs = &jobs, batch.keyed = keyed;
    batch.messages.resize(jobs.size());
    batch.failed.resize(jobs.size());
    if (size_t(threads) > jobs.size()) threads = int(jobs.size());
    std::vector<HANDLE> workers;
    for (int t = 1; t < threads; ++t) {
        HANDLE worker = CreateThread(nullptr, 0, BatchWorker, &batch, 0, nullptr);
        if (worker == nullptr) break;  // fewer threads do the same work
        workers.push_back(worker);
    }
    BatchWorker(&batch);  // this thread works too
    for (HANDLE worker : workers) {
        WaitForSingleObject(worker, INFINITE);
        CloseHandle(worker);
    }
    bool anyFailed = false;
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (!batch.failed[i]) continue;
        anyFailed = true;
        std::fprintf(stderr, "%s\n", batch.messages[i].c_str());
    }
    return anyFailed ? 1 : 0;
}
