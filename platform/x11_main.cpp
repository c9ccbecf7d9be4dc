// The process entry of the programs built on the X11 window layer: the
// arguments are recorded for GetCommandLineW, and WinMain's result is the
// exit status.
#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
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

// A fresh process pays a page fault for every 4 KiB it first touches, some
// 1 ms a MiB on a virtual machine, and the conversion and the bitmap touch
// about 20 MiB of buffers. Here they come from the heap and stay there when
// freed, so the bitmap's reuse the conversion's pages, and the first 24 MiB
// of heap ask for huge pages (one fault a 2 MiB, where the system offers
// them). Nothing is touched here: an unused reserve costs no memory.
void PrepareHeap() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    const size_t reserve = size_t{24} << 20;
    void* block = std::malloc(reserve);
    if (block == nullptr) return;
    const uintptr_t huge = uintptr_t{2} << 20;
    const uintptr_t start = (uintptr_t(block) + huge - 1) & ~(huge - 1);
    const uintptr_t end = (uintptr_t(block) + reserve) & ~(huge - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    std::free(block);
}

}  // namespace

int main(int argc, char** argv) {
    PrepareHeap();
    PlatformRecordArguments(argc, argv);
    std::string tail = CommandLineTail();
    return WinMain(&g_Module, nullptr, &tail[0], kShowDefault);
}
