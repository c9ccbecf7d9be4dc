// The batch's threads: each takes the next job not yet taken.
#include <atomic>
#include <cstdio>

#include "cli/batch.h"
#include "cli/messages.h"
#include "cli/progress.h"
#include "convert/display.h"
#include "convert/palette_cache.h"

namespace {

struct Batch {
    const std::vector<BatchJob>* jobs;
    BatchFormat format;
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    std::vector<std::string> messages;  // one a job, empty when it converted
    std::vector<char> failed;
    std::vector<char> undecoded;
    PaletteCache palettes;  // shared by the workers
};

// Each worker takes the next job not yet taken; every job's result has its
// own slot, so no two workers write the same bytes.
DWORD WINAPI BatchWorker(LPVOID parameter) {
    auto* batch = static_cast<Batch*>(parameter);
    ConvertBlocks blocks;
    for (;;) {
        const size_t i = batch->next.fetch_add(1);
        if (i >= batch->jobs->size()) break;
        bool failed = false, undecoded = false;
        batch->messages[i] = ConvertJob(&blocks, (*batch->jobs)[i], batch->format, &batch->palettes,
                                        &failed, &undecoded);
        batch->failed[i] = failed;
        batch->undecoded[i] = undecoded;
        batch->done.fetch_add(1);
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

namespace {

// The workers beside this thread; fewer than asked when a thread cannot be
// had, as fewer threads do the same work.
std::vector<HANDLE> StartWorkers(Batch* batch, int count) {
    std::vector<HANDLE> workers;
    for (int t = 0; t < count; ++t) {
        HANDLE worker = CreateThread(nullptr, 0, BatchWorker, batch, 0, nullptr);
        if (worker == nullptr) break;
        workers.push_back(worker);
    }
    return workers;
}

void JoinWorkers(const std::vector<HANDLE>& workers) {
    for (HANDLE worker : workers) {
        WaitForSingleObject(worker, INFINITE);
        CloseHandle(worker);
    }
}

struct Loop {
    size_t count;
    void (*work)(size_t i, void* context);
    void* context;
    std::atomic<size_t> next{0};
};

DWORD WINAPI LoopWorker(LPVOID parameter) {
    auto* loop = static_cast<Loop*>(parameter);
    for (size_t i; (i = loop->next.fetch_add(1)) < loop->count;) loop->work(i, loop->context);
    return 0;
}

struct Tally {
    size_t converted = 0, failed = 0, skipped = 0, undecoded = 0;
};

// Prints every job's lines in the jobs' order, and counts them. A job
// refused before converting (a second input of the same output) failed.
Tally PrintResults(const Batch& batch, bool verbose) {
    Tally tally;
    for (size_t i = 0; i < batch.jobs->size(); ++i) {
        const BatchJob& job = (*batch.jobs)[i];
        // A job that converted can still carry notes (no palette found, not decoded).
        if (!batch.messages[i].empty()) std::fprintf(stderr, "%s\n", batch.messages[i].c_str());
        tally.undecoded += batch.undecoded[i] != 0;
        if (job.skipped) {
            ++tally.skipped;
            if (verbose) Say(Display(job.output.c_str()) + ": exists; left as it is");
        } else if (batch.failed[i]) {
            ++tally.failed;
        } else {
            ++tally.converted;
            if (verbose) Say(Display(job.input.c_str()) + ": converted to " + Display(job.output.c_str()));
        }
    }
    return tally;
}

// The batch's one summary line: what converted and failed, then the other
// counts it has.
void PrintSummary(const Tally& tally) {
    std::string line = std::to_string(tally.converted) + " converted, " + std::to_string(tally.failed) + " failed";
    if (tally.undecoded != 0) line += ", " + std::to_string(tally.undecoded) + " not decoded";
    if (tally.skipped != 0) line += ", " + std::to_string(tally.skipped) + " skipped";
    Say(line);
}

}  // namespace

void ForEachOnThreads(size_t count, int threads, void (*work)(size_t i, void* context), void* context) {
    Loop loop;
    loop.count = count, loop.work = work, loop.context = context;
    std::vector<HANDLE> workers;
    for (int t = 1; t < threads && size_t(t) < count; ++t) {
        HANDLE worker = CreateThread(nullptr, 0, LoopWorker, &loop, 0, nullptr);
        if (worker == nullptr) break;  // fewer threads do the same work
        workers.push_back(worker);
    }
    LoopWorker(&loop);
    JoinWorkers(workers);
}

int RunBatch(const std::vector<BatchJob>& jobs, int threads, const BatchFormat& format,
             const BatchReport& report) {
    Batch batch;
    batch.jobs = &jobs, batch.format = format;
    batch.messages.resize(jobs.size());
    batch.failed.resize(jobs.size());
    batch.undecoded.resize(jobs.size());
    if (size_t(threads) > jobs.size()) threads = int(jobs.size());
    // On a terminal this thread draws the progress line; elsewhere it works too.
    Progress progress = StartProgress(report.quiet);
    const std::vector<HANDLE> workers = StartWorkers(&batch, progress.terminal ? threads : threads - 1);
    if (progress.terminal && !workers.empty()) {
        while (batch.done.load() < jobs.size()) {
            DrawProgress(&progress, batch.done.load(), jobs.size(), false);
            Sleep(50);
        }
    } else {
        BatchWorker(&batch);
    }
    WipeProgress(&progress);
    JoinWorkers(workers);
    const Tally tally = PrintResults(batch, report.verbose);
    if (!report.quiet) PrintSummary(tally);
    return tally.failed != 0 ? 1 : 0;
}
