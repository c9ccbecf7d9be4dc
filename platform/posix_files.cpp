// Files and heap for the POSIX layer, behaving as the Windows calls do for
// the ways Kestrane uses them.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/posix_text.h"

namespace {

// A handle is the descriptor plus one, so that null is never a valid file.
HANDLE HandleFromFd(int fd) { return reinterpret_cast<HANDLE>(intptr_t{fd} + 1); }
int FdFromHandle(HANDLE h) { return int(reinterpret_cast<intptr_t>(h) - 1); }

bool IsRegularFile(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Readers that share reading take a shared lock; anything else excludes.
bool TakeShareLock(int fd, DWORD access, DWORD shareMode) {
    const bool shared = access == GENERIC_READ && (shareMode & FILE_SHARE_READ) != 0;
    return flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0;
}

}  // namespace

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD disposition, DWORD, HANDLE) {
    if (name == nullptr) return INVALID_HANDLE_VALUE;
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;  // a FIFO must not block the open
    flags |= (access & GENERIC_WRITE) ? ((access & GENERIC_READ) ? O_RDWR : O_WRONLY) : O_RDONLY;
    if (disposition == CREATE_ALWAYS) flags |= O_CREAT;
    else if (disposition != OPEN_EXISTING) return INVALID_HANDLE_VALUE;
    const int fd = open(Utf8FromWide(name).c_str(), flags, 0666);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    // Truncate only once the lock is ours, so a file held by another
    // process keeps its content, as a sharing violation would on Windows.
    if (!IsRegularFile(fd) || !TakeShareLock(fd, access, shareMode) ||
        (disposition == CREATE_ALWAYS && ftruncate(fd, 0) != 0) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    return HandleFromFd(fd);
}

DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
    struct stat st;
    if (fstat(FdFromHandle(file), &st) != 0) return INVALID_FILE_SIZE;
    const auto size = uint64_t(st.st_size);
    if (fileSizeHigh != nullptr) *fileSizeHigh = DWORD(size >> 32);
    return DWORD(size);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED) {
    auto* out = static_cast<unsigned char*>(buffer);
    DWORD done = 0;
    while (done < bytesToRead) {
        const ssize_t n = read(FdFromHandle(file), out + done, bytesToRead - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (bytesRead) *bytesRead = done;
            return FALSE;
        }
        if (n == 0) break;  // end of file
        done += DWORD(n);
    }
    if (bytesRead) *bytesRead = done;
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED) {
    const auto* in = static_cast<const unsigned char*>(buffer);
    DWORD done = 0;
    while (done < bytesToWrite) {
        const ssize_t n = write(FdFromHandle(file), in + done, bytesToWrite - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += DWORD(n);
    }
    if (bytesWritten) *bytesWritten = done;
    return done == bytesToWrite ? TRUE : FALSE;
}

BOOL CloseHandle(HANDLE object) { return close(FdFromHandle(object)) == 0 ? TRUE : FALSE; }

BOOL DeleteFileW(LPCWSTR name) { return unlink(Utf8FromWide(name).c_str()) == 0 ? TRUE : FALSE; }

HLOCAL LocalAlloc(UINT flags, size_t bytes) {
    if (bytes == 0) bytes = 1;  // Windows hands out a valid block for 0 bytes
    return (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes) : std::malloc(bytes);
}

HLOCAL LocalFree(HLOCAL memory) {
    std::free(memory);
    return nullptr;
}
