#include "cli/batch.h"

#include <atomic>
#include <cinttypes>
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "convert/palette_cache.h"
#include "convert/png_output.h"
#include "convert/scan.h"
#include "convert/convert.h"

namespace {

// The progress line: on a terminal only, from half a second on, redrawn in
// place at most ten times a second, and wiped before anything else is
// printed.
struct Progress {
    bool terminal;
    DWORD started, drawn;
    bool shown;
};

Progress StartProgress(bool quiet) {
    DWORD mode = 0;
    const bool terminal = !quiet && GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode);
    return Progress{terminal, GetTickCount(), 0, false};
}

void DrawProgress(Progress* p, uint64_t done, uint64_t total, bool bytes) {
    const DWORD now = GetTickCount(), elapsed = now - p->started;
    if (!p->terminal || elapsed < 500 || (p->shown && now - p->drawn < 100)) return;
    const double seconds = elapsed / 1000.0;
    const double scale = bytes ? 1.0 / (1 << 20) : 1.0;
    const double rate = double(done) * scale / seconds;
    const double left = rate > 0 ? double(total - done) * scale / rate : 0;
    std::fprintf(stderr, "\r%.0f of %.0f %s, %.1f %s/s, %.0f s left   ", double(done) * scale,
                 double(total) * scale, bytes ? "MiB" : "files", rate, bytes ? "MiB" : "files",
                 left);
    std::fflush(stderr);
    p->drawn = now, p->shown = true;
}

void WipeProgress(Progress* p) {
    if (!p->shown) return;
    std::fprintf(stderr, "\r%60s\r", "");
    p->shown = false;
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
    Progress* progress;
    const ReadFiles* reads;
};

void ReportProgress(uint64_t bytesDone, uint64_t fileBytes, void* ctx) {
    DrawProgress(static_cast<const FileContext*>(ctx)->progress, bytesDone, fileBytes, true);
}

void ReportMessage(const ScanMessage& message, void* ctx) {
    WipeProgress(static_cast<const FileContext*>(ctx)->progress);
    std::fprintf(stderr, "kestrane-convert: %s\n", message.line.c_str());
}

}  // namespace

int RunScan(const std::vector<const wchar_t*>& inputs, const ScanOptions& options) {
    uint64_t converted = 0, failed = 0;
    ScanCounts skipped = {};
    Progress progress = StartProgress(options.quiet);
    std::set<std::wstring> prefixes;
    // An output may bear the name of a later input, still to be scanned:
    // every file of the scan is known before the first is read.
    ReadFiles reads;
    for (const wchar_t* input : inputs) AddReads(input, options.format, &reads);
    PaletteCache palettes;
    for (const wchar_t* input : inputs) {
        FileContext file = {input, &progress, &reads};
        ScanRequest request = {input, Prefix(options.outputDir, input),
                               options.format.png ? ImagePng : ImageBmp, options.format.keyed,
                               options.extract, 0};
        request.palette = options.format.palette;
        request.bank = options.format.bank;
        request.reads = &reads;
        request.palettes = &palettes;
        // Two files of one stem would write over each other's textures.
        if (!prefixes.insert(request.prefix).second) {
            WipeProgress(&progress);
            std::fprintf(stderr, "kestrane-convert: %s: same output name as an earlier file (%s)\n",
                         Display(input).c_str(), Display(request.prefix.c_str()).c_str());
            ++failed;
            continue;
        }
        const ScanCallbacks callbacks = {ReportMessage, ReportProgress, &file};
        const ScanReport report = ScanFile(request, callbacks);
        if (report.fileResult != ConvertOk) {
            WipeProgress(&progress);
            std::fprintf(stderr, "kestrane-convert: %s: %s\n", Display(input).c_str(),
                         ConvertResultText(report.fileResult));
            ++failed;
        }
        converted += report.converted, failed += report.failed;
        skipped.overlapping += report.counts.overlapping;
        skipped.truncated += report.counts.truncated;
        skipped.notTexture += report.counts.notTexture;
    }
    WipeProgress(&progress);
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
    BatchFormat format;
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    std::vector<std::string> messages;  // one a job, empty when it converted
    std::vector<char> failed;
    PaletteCache palettes;  // shared by the workers
};

// The lines a PNG conversion prints: its notes, then any failure.
// `file` holds the texture's bytes when it has been read already, else it
// is read by its name.
std::string PngJob(const BatchJob& job, const BatchFormat& format, PaletteCache* palettes,
                   const uint8_t* file, DWORD length, bool* failed) {
    PngRequest request;
    request.input = job.input.c_str();
    request.output = job.output.c_str();
    request.palette = format.palette;
    request.bank = format.bank;
    request.opaque = !format.keyed;
    request.palettes = palettes;
    PngReport report;
    *failed = file != nullptr ? !ConvertTextureBytesToPng(request, file, length, &report)
                              : !ConvertTextureToPng(request, &report);
    std::string lines;
    for (const std::string& note : report.notes) lines += "kestrane-convert: " + note + "\n";
    if (!report.failure.empty()) lines += "kestrane-convert: " + report.failure + "\n";
    if (!lines.empty()) lines.pop_back();
    return lines;
}

// A folder by its path, following no link at its last step.
HANDLE OpenFolder(const std::wstring& path) {
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                       nullptr);
}

// A file of a walked tree, opened from its folder's handle without
// following a link, once that folder is found to be still the one listed:
// a file or folder swapped for a link after the listing leads nowhere else.
HANDLE OpenWalkedFile(const BatchJob& job) {
    HANDLE folder = OpenFolder(job.folder);
    if (folder == INVALID_HANDLE_VALUE) return folder;
    FileIdentity now;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (IdentifyHandle(folder, &now) && now == job.folderIdentity)
        file = OpenInFolder(folder, job.folder.c_str(), job.name.c_str(), 0);
    CloseHandle(folder);
    return file;
}

// The line of a bitmap conversion's result, or of a file that could not be
// read; empty when it converted.
std::string ResultLine(const BatchJob& job, ConvertResult result, bool* failed) {
    *failed = result != ConvertOk;
    if (result == ConvertOk) return std::string();
    std::string line =
        "kestrane-convert: " + Display(job.input.c_str()) + ": " + ConvertResultText(result);
    if (result == ConvertCannotWrite) line += " (" + Display(job.output.c_str()) + ")";
    return line;
}

// A walked file, converted from the handle OpenWalkedFile gives.
std::string WalkedJob(ConvertBlocks* blocks, const BatchJob& job, const BatchFormat& format,
                      PaletteCache* palettes, bool* failed) {
    HANDLE file = OpenWalkedFile(job);
    if (file == INVALID_HANDLE_VALUE) return ResultLine(job, ConvertCannotOpen, failed);
    ConvertResult result = ConvertOk;
    std::string lines;
    if (format.png) {
        DWORD length = 0;
        result = ReadTextureHandle(file, &blocks->file, &blocks->fileBytes, &length);
        if (result == ConvertOk) lines = PngJob(job, format, palettes, blocks->file, length, failed);
    } else {
        result = ConvertTextureHandleWith(blocks, file, job.output.c_str(), format.keyed);
    }
    CloseHandle(file);
    return format.png && result == ConvertOk ? lines : ResultLine(job, result, failed);
}

std::string ConvertJob(ConvertBlocks* blocks, const BatchJob& job, const BatchFormat& format,
                       PaletteCache* palettes, bool* failed) {
    *failed = true;
    if (!job.refusal.empty()) return job.refusal;
    if (!job.folder.empty()) return WalkedJob(blocks, job, format, palettes, failed);
    if (format.png) return PngJob(job, format, palettes, nullptr, 0, failed);
    return ResultLine(job, ConvertTextureFileWith(blocks, job.input.c_str(), job.output.c_str(), format.keyed),
                      failed);
}

// Each worker takes the next job not yet taken; every job's result has its
// own slot, so no two workers write the same bytes.
DWORD WINAPI BatchWorker(LPVOID parameter) {
    auto* batch = static_cast<Batch*>(parameter);
    ConvertBlocks blocks;
    for (;;) {
        const size_t i = batch->next.fetch_add(1);
        if (i >= batch->jobs->size()) break;
        bool failed = false;
        batch->messages[i] =
            ConvertJob(&blocks, (*batch->jobs)[i], batch->format, &batch->palettes, &failed);
        batch->failed[i] = failed;
        batch->done.fetch_add(1);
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
    return BatchJob{path, std::wstring(), "kestrane-convert: " + Display(path.c_str()) + ": " + reason,
                    std::wstring(), FileIdentity(), std::wstring()};
}

// Makes the folder unless it is there; a link in its place does not count.
bool MakeFolder(const std::wstring& path) {
    CreateDirectoryW(path.c_str(), nullptr);
    return IsFolder(path.c_str());
}

struct Walk {
    bool outputKnown;
    FileIdentity output;  // the output folder, never walked into
    bool png;
    std::vector<BatchJob>* jobs;
};

typedef std::vector<std::pair<std::wstring, bool>> Entries;  // name, is a folder

// The folder's entries in name order, links left out; false when it cannot
// be read to the end (no right to search it, say).
bool ListFolder(HANDLE folder, const std::wstring& path, Entries* entries) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstInFolder(folder, path.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;  // empty
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const DWORD a = found.dwFileAttributes;
        if (a & FILE_ATTRIBUTE_REPARSE_POINT) continue;  // never through a link
        entries->push_back({name, (a & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(find, &found));
    const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(find);
    std::sort(entries->begin(), entries->end());
    return complete;
}

void WalkFolder(const Walk& walk, HANDLE folder, const std::wstring& path, const std::wstring& outFolder,
                int depth);

// A subfolder, opened from its parent's handle without following a link.
void WalkSubfolder(const Walk& walk, HANDLE parent, const std::wstring& parentPath,
                   const std::wstring& name, const std::wstring& outFolder, int depth) {
    const std::wstring path = Joined(parentPath, name);
    HANDLE folder = OpenInFolder(parent, parentPath.c_str(), name.c_str(), FILE_FLAG_BACKUP_SEMANTICS);
    if (folder == INVALID_HANDLE_VALUE) {
        walk.jobs->push_back(Refused(path, "folder cannot be read"));
        return;
    }
    FileIdentity identity;
    // The run's own output folder holds what the walk writes, not textures.
    if (!walk.outputKnown || !IdentifyHandle(folder, &identity) || !(identity == walk.output))
        WalkFolder(walk, folder, path, Joined(outFolder, name), depth);
    CloseHandle(folder);
}

void WalkFolder(const Walk& walk, HANDLE folder, const std::wstring& path, const std::wstring& outFolder,
                int depth) {
    if (depth > kMaxTreeDepth) {
        walk.jobs->push_back(Refused(path, "folder nested too deep, left out"));
        return;
    }
    Entries entries;
    FileIdentity identity;
    if (!IdentifyHandle(folder, &identity) || !ListFolder(folder, path, &entries)) {
        walk.jobs->push_back(Refused(path, "folder cannot be read"));
        return;
    }
    if (!MakeFolder(outFolder)) {
        walk.jobs->push_back(Refused(outFolder, "output folder cannot be made"));
        return;
    }
    for (const auto& entry : entries) {
        if (entry.second) {
            WalkSubfolder(walk, folder, path, entry.first, outFolder, depth + 1);
        } else if (EndsWithPvr(entry.first)) {
            const std::wstring stem = entry.first.substr(0, entry.first.size() - 4);
            walk.jobs->push_back(BatchJob{Joined(path, entry.first),
                                          Joined(outFolder, stem + (walk.png ? L".png" : L".bmp")),
                                          std::string(), path, identity, entry.first});
        }
    }
}

}  // namespace

bool IsFolder(const wchar_t* path) {
    const DWORD a = GetFileAttributesW(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) &&
           !(a & FILE_ATTRIBUTE_REPARSE_POINT);
}

void AddTreeJobs(const std::wstring& root, const wchar_t* outputDir, bool png,
                 std::vector<BatchJob>* jobs) {
    Walk walk = {false, FileIdentity(), png, jobs};
    HANDLE folder = OpenFolder(root);
    if (folder == INVALID_HANDLE_VALUE) {
        jobs->push_back(Refused(root, "folder cannot be read"));
        return;
    }
    walk.outputKnown = IdentifyFile(outputDir, true, &walk.output);
    WalkFolder(walk, folder, root, outputDir, 0);
    CloseHandle(folder);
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

void AddReads(const std::wstring& texture, const BatchFormat& format, ReadFiles* reads) {
    reads->Add(texture);
    if (!format.png) return;  // a bitmap takes no palette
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
        if (!read.empty()) job.refusal = "kestrane-convert: " + ReplacesReadFileText(job.output, read);
    }
}

int ProcessorCount() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? int(info.dwNumberOfProcessors) : 1;
}

int RunBatch(const std::vector<BatchJob>& jobs, int threads, const BatchFormat& format, bool quiet) {
    Batch batch;
    batch.jobs = &jobs, batch.format = format;
    batch.messages.resize(jobs.size());
    batch.failed.resize(jobs.size());
    if (size_t(threads) > jobs.size()) threads = int(jobs.size());
    // On a terminal this thread draws the progress line; elsewhere it works too.
    Progress progress = StartProgress(quiet);
    std::vector<HANDLE> workers;
    for (int t = progress.terminal ? 0 : 1; t < threads; ++t) {
        HANDLE worker = CreateThread(nullptr, 0, BatchWorker, &batch, 0, nullptr);
        if (worker == nullptr) break;  // fewer threads do the same work
        workers.push_back(worker);
    }
    if (progress.terminal && !workers.empty()) {
        while (batch.done.load() < jobs.size()) {
            DrawProgress(&progress, batch.done.load(), jobs.size(), false);
            Sleep(50);
        }
    } else {
        BatchWorker(&batch);
    }
    WipeProgress(&progress);
    for (HANDLE worker : workers) {
        WaitForSingleObject(worker, INFINITE);
        CloseHandle(worker);
    }
    size_t failed = 0, refused = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
        // A PNG that converted can still carry notes (no palette found).
        if (!batch.messages[i].empty()) std::fprintf(stderr, "%s\n", batch.messages[i].c_str());
        if (!batch.failed[i]) continue;
        ++failed, refused += !jobs[i].refusal.empty();
    }
    // Scripts read the failures alone; a person at a terminal gets the sum.
    if (progress.terminal)
        std::fprintf(stderr, "kestrane-convert: %zu converted, %zu failed, %zu skipped\n",
                     jobs.size() - failed, failed - refused, refused);
    return failed != 0 ? 1 : 0;
}
