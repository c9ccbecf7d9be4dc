// Files and heap for the POSIX layer, behaving as the Windows calls do for
// the ways Kestrane uses them.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/posix_files.h"
#include "platform/platform.h"
#include "platform/posix_text.h"
#include "platform/posix_threads.h"

namespace {

// What a file of mode `mode` is, for a message that refuses it.
const char* KindName(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "of another kind";
}

thread_local const char* g_RefusedKind = "";  // beside ERROR_NOT_REGULAR_FILE

// Regular files, and folders where the flags let them open; access 0 opens
// any kind, since it only asks who the file is. 0, or the errno that says
// why this kind does not open (EISDIR), or -1 for a FIFO, device or socket,
// which could block a read and is refused for what it is; *regular tells
// whether it is a regular file.
int KindRefused(int fd, DWORD access, DWORD flags, bool* regular) {
    struct stat st;
    if (fstat(fd, &st) != 0) return errno;
    *regular = S_ISREG(st.st_mode);
    if (*regular || access == 0) return 0;
    if (S_ISDIR(st.st_mode)) return (flags & FILE_FLAG_BACKUP_SEMANTICS) != 0 ? 0 : EISDIR;
    g_RefusedKind = KindName(st.st_mode);
    return -1;
}

// Readers that share reading take a shared lock; anything else excludes.
bool TakeShareLock(int fd, DWORD access, DWORD shareMode) {
    const bool shared = access == GENERIC_READ && (shareMode & FILE_SHARE_READ) != 0;
    return flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0;
}

thread_local DWORD g_LastError = 0;
// The errno that g_LastError was made from, 0 when it came from no errno:
// the Windows codes are fewer than the reasons a message can give.
thread_local int g_LastErrno = 0;

BOOL FailWith(DWORD error) {
    g_LastError = error;
    g_LastErrno = 0;
    return FALSE;
}
BOOL FailFromErrno() { return FailWithErrno(errno); }

// Gives a fresh descriptor its share lock and blocking reads and writes.
bool FinishOpen(int fd, DWORD access, DWORD shareMode, DWORD disposition, DWORD flags) {
    bool regular = false;
    if (const int refused = KindRefused(fd, access, flags, &regular)) {
        if (refused == -1) return FailWith(ERROR_NOT_REGULAR_FILE);
        errno = refused;
        return FailFromErrno();
    }
    if (access == 0) return true;  // an O_PATH descriptor takes no lock
    if (!TakeShareLock(fd, access, shareMode)) return FailWith(ERROR_SHARING_VIOLATION);
    // Truncate only once the lock is ours, so a file held by another
    // process keeps its content, as a sharing violation would on Windows.
    if (disposition == CREATE_ALWAYS && ftruncate(fd, 0) != 0) return FailFromErrno();
    // O_NONBLOCK changes nothing for a regular file's reads and writes: two
    // calls a file saved, which a batch of small files notices.
    if (!regular && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return FailFromErrno();
    return true;
}

// The open() flags of a CreateFileW access, disposition and flags; -1 for
// a disposition this layer does not know.
int OpenFlags(DWORD access, DWORD disposition, DWORD flags) {
    int bits = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;  // a FIFO must not block the open
    if (access == 0) bits |= O_PATH;
    else if (access & GENERIC_WRITE) bits |= (access & GENERIC_READ) ? O_RDWR : O_WRONLY;
    else bits |= O_RDONLY;
    if (flags & FILE_FLAG_OPEN_REPARSE_POINT) bits |= O_NOFOLLOW;
    // O_EXCL alone already refuses a link in the name's place; O_NOFOLLOW
    // says so outright.
    if (disposition == CREATE_NEW) return bits | O_CREAT | O_EXCL | O_NOFOLLOW;
    if (disposition == CREATE_ALWAYS) return bits | O_CREAT;
    return disposition == OPEN_EXISTING ? bits : -1;
}

}  // namespace

HANDLE OpenFileAt(int at, const std::string& path, DWORD access, DWORD shareMode,
                  DWORD disposition, DWORD flags) {
    const int openFlags = OpenFlags(access, disposition, flags);
    if (openFlags == -1) {
        FailWith(ERROR_GEN_FAILURE);
        return INVALID_HANDLE_VALUE;
    }
    const int fd = openat(at, path.c_str(), openFlags, 0666);
    if (fd < 0) {
        FailFromErrno();
        return INVALID_HANDLE_VALUE;
    }
    if (!FinishOpen(fd, access, shareMode, disposition, flags)) {
        close(fd);
        if (disposition == CREATE_NEW) unlinkat(at, path.c_str(), 0);  // a failed create leaves no file
        return INVALID_HANDLE_VALUE;
    }
    return HandleFromFd(fd);
}

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD disposition, DWORD flags, HANDLE) {
    if (name == nullptr) {
        FailWith(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return OpenFileAt(AT_FDCWD, Utf8FromWide(name), access, shareMode, disposition, flags);
}

BOOL FailWithErrno(int error) {
    FailWith(ErrorFromErrno(error));
    g_LastErrno = error;
    return FALSE;
}

DWORD ErrorFromErrno(int error) {
    switch (error) {
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOENT:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    default: return ERROR_GEN_FAILURE;
    }
}

namespace {

// The errno each code stands for when no errno of its own is kept.
int ErrnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_EXISTS: return EEXIST;
    case ERROR_FILE_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_SHARING_VIOLATION: return EWOULDBLOCK;
    case ERROR_DISK_FULL: return ENOSPC;
    default: return EIO;
    }
}

}  // namespace

std::string SystemErrorText(DWORD error) {
    if (error == ERROR_NOT_REGULAR_FILE)
        return std::string("not a regular file (") + (error == g_LastError ? g_RefusedKind : "a device") + ")";
    const int number = g_LastErrno != 0 && error == g_LastError ? g_LastErrno : ErrnoOf(error);
    char text[256];
    // The GNU strerror_r, which may return its own static text instead.
    return strerror_r(number, text, sizeof text);
}

DWORD AttributesOf(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return FILE_ATTRIBUTE_REPARSE_POINT;
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    return FILE_ATTRIBUTE_NORMAL;
}

namespace {

void InformationOf(const struct stat& st, BY_HANDLE_FILE_INFORMATION* information) {
    const auto major = uint32_t(::major(st.st_dev)), minor = uint32_t(::minor(st.st_dev));
    const auto size = uint64_t(st.st_size), index = uint64_t(st.st_ino);
    information->dwFileAttributes = AttributesOf(st);
    information->dwVolumeSerialNumber = (minor & 0xFFu) | (major << 8) | ((minor & ~0xFFu) << 12);
    information->nFileSizeHigh = DWORD(size >> 32), information->nFileSizeLow = DWORD(size);
    information->nNumberOfLinks = DWORD(st.st_nlink);
    information->nFileIndexHigh = DWORD(index >> 32), information->nFileIndexLow = DWORD(index);
}

}  // namespace

BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information) {
    struct stat st;
    if (fstat(FdFromHandle(file), &st) != 0) return FailFromErrno();
    InformationOf(st, information);
    return TRUE;
}

BOOL GetFileInformationOfName(LPCWSTR name, bool followLink, BY_HANDLE_FILE_INFORMATION* information) {
    struct stat st;
    if (fstatat(AT_FDCWD, Utf8FromWide(name).c_str(), &st, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return FailFromErrno();
    InformationOf(st, information);
    return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
    struct stat st;
    if (fstat(FdFromHandle(file), &st) != 0) {
        FailFromErrno();
        return INVALID_FILE_SIZE;
    }
    const auto size = uint64_t(st.st_size);
    if (fileSizeHigh != nullptr) *fileSizeHigh = DWORD(size >> 32);
    return DWORD(size);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                      DWORD moveMethod) {
    if (moveMethod != FILE_BEGIN || distance.QuadPart < 0) return FALSE;
    const off_t at = lseek(FdFromHandle(file), off_t(distance.QuadPart), SEEK_SET);
    if (at < 0) return FALSE;
    if (newPosition != nullptr) newPosition->QuadPart = int64_t(at);
    return TRUE;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED) {
    auto* out = static_cast<unsigned char*>(buffer);
    DWORD done = 0;
    while (done < bytesToRead) {
        const ssize_t n = read(FdFromHandle(file), out + done, bytesToRead - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (bytesRead) *bytesRead = done;
            return FailFromErrno();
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
        if (n <= 0) {
            // A write of nothing is a full disk that said no more.
            if (n == 0) errno = ENOSPC;
            FailFromErrno();
            break;
        }
        done += DWORD(n);
    }
    if (bytesWritten) *bytesWritten = done;
    return done == bytesToWrite ? TRUE : FALSE;
}

BOOL CloseHandle(HANDLE object) {
    if (IsThreadHandle(object)) return CloseThreadHandle(object);
    return close(FdFromHandle(object)) == 0 ? TRUE : FailFromErrno();
}

BOOL DeleteFileW(LPCWSTR name) { return unlink(Utf8FromWide(name).c_str()) == 0 ? TRUE : FALSE; }

BOOL FlushFileBuffers(HANDLE file) { return fsync(FdFromHandle(file)) == 0 ? TRUE : FailFromErrno(); }

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The folder's own entry list must reach the disk for a rename to last.
void SyncFolderOf(const std::string& path) {
    const int fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

BOOL MoveFileExW(LPCWSTR existingName, LPCWSTR newName, DWORD flags) {
    if (existingName == nullptr || newName == nullptr || (flags & MOVEFILE_REPLACE_EXISTING) == 0)
        return FailWith(ERROR_GEN_FAILURE);
    const std::string target = Utf8FromWide(newName);
    if (rename(Utf8FromWide(existingName).c_str(), target.c_str()) != 0) return FailFromErrno();
    if (flags & MOVEFILE_WRITE_THROUGH) SyncFolderOf(target);
    return TRUE;
}

// The file is made without touching the folder's entries: of the two
// folder changes a named temporary file takes (its creation and its
// rename), only the link is left, and writers of many outputs into one
// folder wait on each other half as often.
HANDLE CreateUnnamedFileBeside(LPCWSTR output) {
    const int fd = open(FolderOf(Utf8FromWide(output)).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        FailFromErrno();
        return INVALID_HANDLE_VALUE;
    }
    return HandleFromFd(fd);
}

// linkat() never replaces a name and never follows a link at the new one.
// An unnamed file is reached through its /proc entry: AT_EMPTY_PATH would
// need a privilege the programs lack.
BOOL LinkUnnamedFile(HANDLE file, LPCWSTR name, DWORD flags) {
    const std::string own = "/proc/self/fd/" + std::to_string(FdFromHandle(file));
    const std::string target = Utf8FromWide(name);
    if (linkat(AT_FDCWD, own.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) return FailFromErrno();
    if (flags & MOVEFILE_WRITE_THROUGH) SyncFolderOf(target);
    return TRUE;
}

DWORD GetLastError() { return g_LastError; }
void SetLastError(DWORD error) {
    // The errno kept stays only with the code it made.
    if (error != g_LastError) g_LastErrno = 0;
    g_LastError = error;
}

DWORD GetCurrentProcessId() { return DWORD(getpid()); }

DWORD GetTickCount() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return DWORD(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000);
}

HANDLE GetStdHandle(DWORD which) {
    return which == STD_ERROR_HANDLE ? HandleFromFd(2) : INVALID_HANDLE_VALUE;
}

BOOL GetConsoleMode(HANDLE console, LPDWORD mode) {
    if (console == INVALID_HANDLE_VALUE || !isatty(FdFromHandle(console))) return FALSE;
    if (mode != nullptr) *mode = 0;
    return TRUE;
}

void Sleep(DWORD milliseconds) {
    timespec pause{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

// ---- Named mutexes ----------------------------------------------------------

namespace {

const long kMutexPollMs = 5;

long MillisecondsNow() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return long(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    if (name == nullptr || initialOwner) {
        FailWith(ERROR_GEN_FAILURE);
        return nullptr;
    }
    const int fd = open(Utf8FromWide(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        FailFromErrno();
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
        close(fd);
        FailWith(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return HandleFromFd(fd);
}

DWORD WaitForSingleObject(HANDLE mutex, DWORD milliseconds) {
    if (IsThreadHandle(mutex)) return WaitForThread(mutex, milliseconds);
    const int fd = FdFromHandle(mutex);
    if (milliseconds == INFINITE) {
        while (flock(fd, LOCK_EX) != 0)
            if (errno != EINTR) return WAIT_FAILED;
        return WAIT_OBJECT_0;
    }
    const long deadline = MillisecondsNow() + long(milliseconds);
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return WAIT_OBJECT_0;
        if (errno != EWOULDBLOCK && errno != EINTR) return WAIT_FAILED;
        const long left = deadline - MillisecondsNow();
        if (left <= 0) return WAIT_TIMEOUT;
        Sleep(DWORD(left < kMutexPollMs ? left : kMutexPollMs));
    }
}

BOOL ReleaseMutex(HANDLE mutex) { return flock(FdFromHandle(mutex), LOCK_UN) == 0 ? TRUE : FALSE; }

HLOCAL LocalAlloc(UINT flags, size_t bytes) {
    if (bytes == 0) bytes = 1;  // Windows hands out a valid block for 0 bytes
    return (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes) : std::malloc(bytes);
}

HLOCAL LocalFree(HLOCAL memory) {
    std::free(memory);
    return nullptr;
}
