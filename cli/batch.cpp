#include "cli/batch.h"

#include <atomic>
#include <cinttypes>
#include <algorithm>
#include <cstdio>
#include <set>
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
    const ConvertResult result =
        ConvertTextureFileWith(blocks, job.input.c_str(), job.output.c_str(), keyed);
    if (result == ConvertOk) return std::string();
    std::string line =
        "kestrane-convert: " + Display(job.input.c_str()) + ": " + ConvertResultText(result);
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

namespace {

// Deeper trees are left out: no real collection nests this far, and a
// made one could otherwise exhaust the stack.
constexpr int kMaxTreeDepth = 48;

bool EndsWithPvr(const std::wstring& name) {
    if (name.size() < 5) return false;
    std::wstring ext = name.substr(name.size() - 4);
    for (wchar_t& ch : ext)
        if (ch >= L'A' && ch <= L'Z') ch = wchar_t(ch - L'A' + L'a');
    return ext == L".pvr";
}

std::wstring Joined(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty() || folder.back() == L'/' || folder.back() == L'\\') return folder + name;
    return folder + L"/" + name;
}

BatchJob Refused(const std::wstring& path, const char* reason) {
    return BatchJob{path, std::wstring(), "kestrane-convert: " + Display(path.c_str()) + ": " + reason};
}

// Makes the folder unless it is there; a link in its place does not count.
bool MakeFolder(const std::wstring& path) {
    CreateDirectoryW(path.c_str(), nullptr);
    return IsFolder(path.c_str());
}

void WalkFolder(const std::wstring& folder, const std::wstring& outFolder, int depth,
                std::vector<BatchJob>* jobs) {
    if (depth > kMaxTreeDepth) {
        jobs->push_back(Refused(folder, "folder nested too deep, left out"));
        return;
    }
    if (!MakeFolder(outFolder)) {
        jobs->push_back(Refused(outFolder, "output folder cannot be made"));
        return;
    }
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(Joined(folder, L"*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) {
        if (!IsFolder(folder.c_str())) jobs->push_back(Refused(folder, "folder cannot be read"));
        return;  // else empty
    }
    std::vector<std::pair<std::wstring, bool>> entries;  // name, is a folder
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const DWORD a = found.dwFileAttributes;
        if (a & FILE_ATTRIBUTE_REPARSE_POINT) continue;  // never through a link
        entries.push_back({name, (a & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(find, &found));
    FindClose(find);
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        const std::wstring path = Joined(folder, entry.first);
        if (entry.second) {
            WalkFolder(path, Joined(outFolder, entry.first), depth + 1, jobs);
        } else if (EndsWithPvr(entry.first)) {
            std::wstring stem = entry.first.substr(0, entry.first.size() - 4);
            jobs->push_back(BatchJob{path, Joined(outFolder, stem + L".bmp"), std::string()});
        }
    }
}

}  // namespace

bool IsFolder(const wchar_t* path) {
    const DWORD a = GetFileAttributesW(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) &&
           !(a & FILE_ATTRIBUTE_REPARSE_POINT);
}

void AddTreeJobs(const std::wstring& root, const wchar_t* outputDir, std::vector<BatchJob>* jobs) {
    WalkFolder(root, outputDir, 0, jobs);
}

void RefuseSameOutputs(std::vector<BatchJob>* jobs) {
    std::set<std::wstring> written;
    for (BatchJob& job : *jobs) {
        if (!job.refusal.empty()) continue;
        // Two inputs of the same name would silently overwrite each other.
        if (!written.insert(job.output).second)
            job.refusal = "kestrane-convert: " + Display(job.input.c_str()) +
                          ": same output name as an earlier file (" +
                          Display(job.output.c_str()) + ")";
    }
}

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
