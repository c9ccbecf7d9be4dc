// The programs' few POSIX-only ways (platform/platform.h).
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/platform.h"
#include "platform/posix_text.h"

// Wraps POSIX calls for flushing the file system that holds a folder and for the standard streams,
// each reporting failure through its return value.
bool CanFlushFileSystem() { return true; }

bool FlushFileSystemOf(LPCWSTR folder) {
    const int fd = open(Utf8FromWide(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool flushed = syncfs(fd) == 0;
    close(fd);
    return flushed;
}

bool IsPathSeparator(WCHAR c) { return c == L'/'; }

bool WriteStandardOutput(const void* data, size_t size) {
    return std::fwrite(data, 1, size, stdout) == size && std::fflush(stdout) == 0;
}

bool StandardOutputIsTerminal() { return isatty(1) == 1; }

ptrdiff_t ReadStandardInputPart(void* buffer, size_t room) {
    // Only a read that a signal interrupted is made again, so 0 still means the end of input and
    // -1 a real error.
    for (;;) {
        const ssize_t got = read(0, buffer, room);
        if (got >= 0 || errno != EINTR) return got;
    }
}

bool OutputTurnName(WCHAR* name, size_t room) {
    if (room < 2) return false;
    name[0] = L'.';
    name[1] = 0;
    return true;
}
