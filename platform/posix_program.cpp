// The programs' few POSIX-only ways (platform/platform.h).
#include <cstdio>

#include "platform/platform.h"

bool IsPathSeparator(WCHAR c) { return c == L'/'; }

bool WriteStandardOutput(const void* data, size_t size) {
    return std::fwrite(data, 1, size, stdout) == size && std::fflush(stdout) == 0;
}

bool OutputTurnName(WCHAR* name, size_t room) {
    if (room < 2) return false;
    name[0] = L'.';
    name[1] = 0;
    return true;
}
