// The programs' few Windows-only ways (platform/platform.h).
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>

#include "platform/platform.h"

namespace {

uint64_t FolderHash(const WCHAR* path) {
    uint64_t hash = 0xCBF29CE484222325u;  // FNV-1a
    for (; *path; ++path) {
        WCHAR c = *path;
        if (c >= L'a' && c <= L'z') c = WCHAR(c - L'a' + L'A');
        hash = (hash ^ uint64_t(c)) * 0x100000001B3u;
    }
    return hash;
}

}  // namespace

bool IsPathSeparator(WCHAR c) { return c == L'/' || c == L'\\' || c == L':'; }

bool FlushFileSystemOf(LPCWSTR) { return false; }
bool CanFlushFileSystem() { return false; }

bool WriteStandardOutput(const void* data, size_t size) {
    _setmode(_fileno(stdout), _O_BINARY);
    return std::fwrite(data, 1, size, stdout) == size && std::fflush(stdout) == 0;
}

bool StandardOutputIsTerminal() { return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR; }

ptrdiff_t ReadStandardInputPart(void* buffer, size_t room) {
    _setmode(_fileno(stdin), _O_BINARY);
    const size_t got = std::fread(buffer, 1, room, stdin);
    return got == 0 && std::ferror(stdin) ? -1 : ptrdiff_t(got);
}

bool OutputTurnName(WCHAR* name, size_t room) {
    const DWORD length = GetCurrentDirectoryW(0, nullptr);
    if (length == 0) return false;
    auto* folder = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, length * sizeof(WCHAR)));
    if (folder == nullptr) return false;
    const DWORD got = GetCurrentDirectoryW(length, folder);
    const uint64_t hash = FolderHash(folder);
    LocalFree(folder);
    if (got == 0 || got >= length) return false;
    const WCHAR prefix[] = L"Local\\Kestrane-out.bmp-";
    const size_t n = sizeof prefix / sizeof prefix[0] - 1;
    if (room < n + 17) return false;
    for (size_t i = 0; i < n; ++i) name[i] = prefix[i];
    for (int i = 0; i < 16; ++i) name[n + size_t(i)] = L"0123456789abcdef"[(hash >> (60 - 4 * i)) & 15];
    name[n + 16] = 0;
    return true;
}
