// The programs' few POSIX-only ways (platform/platform.h).
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/platform.h"
#include "platform/posix_files.h"
#include "platform/posix_text.h"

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
    errno = 0;
    if (std::fwrite(data, 1, size, stdout) == size && std::fflush(stdout) == 0) return true;
    // A write of nothing is a full device that said no more.
    FailWithErrno(errno != 0 ? errno : ENOSPC);
    return false;
}

bool StandardOutputIsTerminal() { return isatty(1) == 1; }

namespace {

// A pipe of 1 MiB, Linux's most for a user, in place of its 64 KiB: the
// writer and this reader then take turns a sixteenth as often, and a 32 MiB
// texture through a pipe costs a third less time. Anything but a pipe
// refuses, which changes nothing.
void WidenInputPipe() {
    static bool asked = false;
    if (!asked) fcntl(0, F_SETPIPE_SZ, 1 << 20);
    asked = true;
}

}  // namespace

ptrdiff_t ReadStandardInputPart(void* buffer, size_t room) {
    WidenInputPipe();
    for (;;) {
        const ssize_t got = read(0, buffer, room);
        if (got >= 0) return got;
        if (errno != EINTR) {
            FailWithErrno(errno);
            return -1;
        }
    }
}

void HoldStandardStreams() {
    // Opened the other way round, /dev/null in a closed stream's place
    // refuses what the stream was for with EBADF, the reason of a closed
    // one, and no file the program opens later takes its number. The
    // lowest free number is the one open() gives, so each closed stream,
    // taken in order, is the one filled.
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
}

bool OutputTurnName(WCHAR* name, size_t room) {
    if (room < 2) return false;
    name[0] = L'.';
    name[1] = 0;
    return true;
}
