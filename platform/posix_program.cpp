// The programs' few POSIX-only ways (platform/platform.h).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix_files.h"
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

std::string HostName() {
    char name[256];
    if (gethostname(name, sizeof name) != 0) return std::string();
    name[sizeof name - 1] = 0;  // a name cut to fit need not end in one
    return name;
}

namespace {

// Only ESRCH says that no process has the number: EPERM is one of another
// user's, and a number kill() cannot take (0, or past pid_t) is a doubt.
bool ProcessEnded(DWORD process) {
    if (process == 0 || process > DWORD(INT_MAX)) return false;
    return kill(pid_t(process), 0) != 0 && errno == ESRCH;
}

void RemoveIfOwnRegular(int folder, const char* name, uid_t user) {
    struct stat st;
    if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (S_ISREG(st.st_mode) && st.st_uid == user) unlinkat(folder, name, 0);
}

}  // namespace

void RemoveFilesOfEndedProcesses(LPCWSTR folder, const char* start, LeftFileTest isLeft) {
    const int fd = open(*folder != 0 ? Utf8FromWide(folder).c_str() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return;
    }
    const uid_t user = geteuid();
    const size_t startLength = std::strlen(start);
    while (const dirent* entry = readdir(dir)) {
        DWORD process = 0;
        // The names of a large folder are mostly others: looked at as bytes.
        if (std::strncmp(entry->d_name, start, startLength) != 0) continue;
        if (isLeft(WideFromUtf8(entry->d_name).c_str(), &process) && ProcessEnded(process))
            RemoveIfOwnRegular(dirfd(dir), entry->d_name, user);
    }
    closedir(dir);
}
