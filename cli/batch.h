// kestrane-convert's many-file work: batches on several threads, folder
// trees, and the scan of any files for the textures stored in them. One
// section for each file that does the work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/pipeline.h"
#include "convert/read_files.h"
#include "platform/platform.h"

// What every file of a batch or scan is written as.
struct BatchFormat {
    ImageFormat image;       // PNG has the texels' own alpha
    bool keyed;              // bitmap: the colour key; PNG: false makes it opaque
    const wchar_t* palette;  // PNG of index textures: null, the .pvp beside each
    uint32_t bank;
    bool flushEach = false;  // --sync where the file system cannot be flushed at the end
    int mipLevel = 0;        // the level each texture is written from (--mip)
    int pngLevel = kPngLevelDefault;
    bool strict = false;     // --strict: texels without a decoder fail (ConvertNotDecoded)
};

// The request of one conversion in `format`, from `input` to `output`.
ConvertRequest FormatRequest(const BatchFormat& format, LPCWSTR input, LPCWSTR output);

// ---- The scan runner (cli/scan_run.cpp) --------------------------------------------

struct ScanOptions {
    const wchar_t* outputDir;  // null: the current directory
    BatchFormat format;
    bool extract;
    bool quiet;  // failures only, no summary
};

// Scans every input in order, writing what it finds under the directory.
// One line on standard error for each file that cannot be scanned and each
// texture that cannot be converted or written, then (unless quiet) one
// summary line. Returns the exit status: 0, or 1 when anything failed.
int RunScan(const std::vector<const wchar_t*>& inputs, const ScanOptions& options);

// ---- The scan's list (cli/scan_list.cpp) -------------------------------------------------

// --scan --list: every candidate block of each input on standard output,
// a table or (json) one JSON object a file (docs/man/kestrane-convert.1);
// nothing is written. Returns 0, or 1 when a file could not be scanned.
int ListScan(const std::vector<const wchar_t*>& inputs, bool json);

// ---- The jobs of a batch (cli/batch_jobs.cpp) ----------------------------------------

// One file of a batch: its output, or the reason it is refused before any
// conversion (a second input of the same output name).
struct BatchJob {
    std::wstring input;
    std::wstring output;
    std::string refusal;  // the whole message line; empty when it converts
    // A file of a walked tree: the folder it was listed in, that folder's
    // identity then, and the file's name in it. Empty for a file given by
    // name, which is opened by its name.
    std::wstring folder;
    FileIdentity folderIdentity;
    std::wstring name;
    int mipLevel = -1;  // the level this job writes; -1: the format's
    // Left as it is, its output being there already (--no-clobber).
    bool skipped = false;
};

// A job of a file given by name: DIR/STEM.EXT.
BatchJob NamedJob(const wchar_t* input, const wchar_t* outputDir, ImageFormat image);

// --all-mips: each job becomes one job a stored level, written as
// DIR/STEM.mipN.EXT (cli/mip_jobs.cpp). Levels that the layout cannot decode
// alone (the 1 x 1 level of a vector-quantised chain, a 4-bit level 1 wide)
// or that are not the image's own texels are left out; a file whose header
// cannot be read keeps one job, whose conversion says why.
void ExpandMipJobs(std::vector<BatchJob>* jobs);

// Refuses every job whose output an earlier job already writes.
void RefuseSameOutputs(std::vector<BatchJob>* jobs);

// Records `texture` and the palettes its conversion in `format` may read.
void AddReads(const std::wstring& texture, const BatchFormat& format, ReadFiles* reads);

// Refuses every job whose output would replace a file that the batch reads
// (an input, a palette), with one line naming both; the file system is
// asked on `threads` threads.
void RefuseReplacingReads(std::vector<BatchJob>* jobs, const BatchFormat& format, int threads);

// Converts one job, its buffers kept in *blocks and its palettes in
// *palettes. The lines it prints (ToolLine, cli/messages.h), notes before a
// failure; *failed tells whether it failed, *undecoded whether its texels
// have no decoder (written black, or failed when strict).
std::string ConvertJob(ConvertBlocks* blocks, const BatchJob& job, const BatchFormat& format,
                       PaletteCache* palettes, bool* failed, bool* undecoded);

// ---- The folder walk (cli/folder_walk.cpp) -------------------------------------------

// The jobs of the textures in the folder tree `root` (files named *.pvr in
// any letter case, in name order, folders first to last), each written to
// the same relative place under outputDir, whose subfolders are made here,
// only those that will hold an output.
// Links are never followed, depth is bounded, and a folder that cannot be
// read or made becomes a job refused with one line (its output folder is
// not made). Each folder is opened relative to its parent's handle; the
// output folder, where it lies inside the tree, is left out.
void AddTreeJobs(const std::wstring& root, const wchar_t* outputDir, ImageFormat image,
                 std::vector<BatchJob>* jobs);

// A walked file, opened from its folder's handle without following a link,
// once that folder is found to be still the one listed: a file or folder
// swapped for a link after the listing leads nowhere else.
// INVALID_HANDLE_VALUE when it cannot be.
HANDLE OpenWalkedFile(const BatchJob& job);

// The files a --scan -r reads: each input that is a folder stands for every
// file below it (in name order, links left out, as the walk above), held
// in *names; the others stand for themselves. A folder that cannot be read
// is said and counted in *unreadable.
std::vector<const wchar_t*> ScanTreeInputs(const std::vector<const wchar_t*>& inputs,
                                           std::vector<std::wstring>* names, int* unreadable);

// True when `path` names a folder itself, not a link to one.
bool IsFolder(const wchar_t* path);

// ---- The thread pool (cli/thread_pool.cpp) -----------------------------------------

// Converts the jobs on `threads` threads (each with its own buffers), taking
// them in order; the messages are printed in the jobs' order and the status
// is that of a run on one thread: 0, or 1 when any job failed.
// Unless quiet, a progress line is drawn while it runs (on a terminal) and
// a summary line ends it; verbose adds a line for each file converted.
struct BatchReport {
    bool quiet, verbose;
};
int RunBatch(const std::vector<BatchJob>& jobs, int threads, const BatchFormat& format,
             const BatchReport& report);

// Calls work(i, context) for every i below count on `threads` threads (this
// one among them), each taking the next i not yet taken; returns when all
// are done.
void ForEachOnThreads(size_t count, int threads, void (*work)(size_t i, void* context), void* context);

// The processors there are, for the default thread count.
int ProcessorCount();
