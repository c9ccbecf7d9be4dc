// The progress line.
#include "cli/progress.h"

#include <cstdio>

// Keeps one status line up to date on standard error. The state made here goes to each draw, which
// returns early when it is too soon for another, and a wipe clears the line.
Progress StartProgress(bool quiet) {
    DWORD mode = 0;
    const bool terminal = !quiet && GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode);
    return Progress{terminal, GetTickCount(), 0, false};
}

void DrawProgress(Progress* p, uint64_t done, uint64_t total, bool bytes) {
    // Unsigned subtraction keeps elapsed right even when GetTickCount wraps to 0, after about 49.7
    // days.
    const DWORD now = GetTickCount(), elapsed = now - p->started;
    if (!p->terminal || elapsed < 500 || (p->shown && now - p->drawn < 100)) return;
    const double seconds = elapsed / 1000.0;
    const double scale = bytes ? 1.0 / (1 << 20) : 1.0;
    const double rate = double(done) * scale / seconds;
    // With nothing done yet the rate is 0, and the division is skipped.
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
