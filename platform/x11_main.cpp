// The process entry of the programs built on the X11 window layer: the
// arguments are recorded for GetCommandLineW, and WinMain's result is the
// exit status.
#include <malloc.h>

#include <string>

#include "platform/posix_text.h"
#include "platform/x11_internal.h"

namespace {

PlatformModule g_Module = {0};
const int kShowDefault = 10;

// The 8-bit command line after the program's own name, as Windows hands it
// to WinMain.
std::string CommandLineTail() {
    const std::wstring line = GetCommandLineW();
    bool quoted = false;
    size_t i = 0;
    for (; i < line.size() && (quoted || (line[i] != L' ' && line[i] != L'\t')); ++i)
        if (line[i] == L'"') quoted = !quoted;
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
    return Utf8FromWide(line.c_str() + i);
}

}  // namespace

int main(int argc, char** argv) {
    // Buffers of megabytes from the heap, kept when freed: the bitmap's
    // buffers then reuse the pages of the conversion's, which on a fresh
    // process each cost a page fault (some 1 ms a MiB here) when new.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    PlatformRecordArguments(argc, argv);
    std::string tail = CommandLineTail();
    return WinMain(&g_Module, nullptr, &tail[0], kShowDefault);
}
