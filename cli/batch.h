// kestrane-convert's many-file work: the scan of any files for the
// textures stored in them.
#pragma once

#include <vector>

#include "platform/platform.h"

struct ScanOptions {
    const wchar_t* outputDir;  // null: the current directory
    bool keyed;
    bool extract;
    bool quiet;  // failures only, no summary
};

// Scans every input in order, writing what it finds under the directory.
// One line on standard error for each file that cannot be scanned and each
// texture that cannot be converted or written, then (unless quiet) one
// summary line. Returns the exit status: 0, or 1 when anything failed.
int RunScan(const std::vector<const wchar_t*>& inputs, const ScanOptions& options);
