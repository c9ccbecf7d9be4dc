// The progress line of a batch or scan: on a terminal only, from half a
// second on, redrawn in place at most ten times a second, and wiped before
// anything else is printed.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct Progress {
    bool terminal;
    DWORD started, drawn;
    bool shown;
};

// Draws nothing when `quiet` or when standard error is not a terminal.
Progress StartProgress(bool quiet);
// "DONE of TOTAL files" (or MiB, when `bytes`), the rate and the time left.
void DrawProgress(Progress* p, uint64_t done, uint64_t total, bool bytes);
void WipeProgress(Progress* p);
