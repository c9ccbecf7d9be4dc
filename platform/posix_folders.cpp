// Folder listing and creation for the POSIX layer.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cwchar>
#include <string>

#include "platform/platform.h"
#include "platform/posix_files.h"
#include "platform/posix_text.h"

namespace {

struct FindState {
    DIR* dir;
    int folder;  // the descriptor the entries are looked at from
};

BOOL FailWith(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The next entry that is not "." or ".." and whose name fits. An entry that
// cannot be looked at fails the listing (a folder readable but not
// searchable lists names it cannot stat), unless it went away meanwhile.
BOOL NextEntry(FindState* state, WIN32_FIND_DATAW* found) {
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(state->dir);
        if (entry == nullptr) return errno == 0 ? FailWith(ERROR_NO_MORE_FILES) : FailWithErrno(errno);
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::wstring wide = WideFromUtf8(name.c_str());
        if (wide.size() >= MAX_PATH) continue;
        struct stat st;
        if (fstatat(state->folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            return FailWithErrno(errno);
        }
        found->dwFileAttributes = AttributesOf(st);
        std::wmemcpy(found->cFileName, wide.c_str(), wide.size() + 1);
        return TRUE;
    }
}

// Lists the folder open as `fd`, which the listing takes over.
HANDLE FindFirstOf(int fd, WIN32_FIND_DATAW* found) {
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        FailWithErrno(errno);
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    auto* state = new FindState{dir, dirfd(dir)};
    if (!NextEntry(state, found)) {
        // An empty folder fails as Windows' "no file found" does.
        if (GetLastError() == ERROR_NO_MORE_FILES) SetLastError(ERROR_FILE_NOT_FOUND);
        closedir(dir);
        delete state;
        return INVALID_HANDLE_VALUE;
    }
    return reinterpret_cast<HANDLE>(state);
}

}  // namespace

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* found) {
    std::string path = Utf8FromWide(pattern);
    if (path.size() < 2 || path.back() != '*' || path[path.size() - 2] != '/') {
        FailWith(ERROR_GEN_FAILURE);
        return INVALID_HANDLE_VALUE;
    }
    path.resize(path.size() - 2);
    if (path.empty()) path = "/";
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        FailWithErrno(errno);
        return INVALID_HANDLE_VALUE;
    }
    return FindFirstOf(fd, found);
}

HANDLE FindFirstInFolder(HANDLE folder, LPCWSTR, WIN32_FIND_DATAW* found) {
    // A descriptor of its own: the listing reads and closes it.
    const int fd = openat(FdFromHandle(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        FailWithErrno(errno);
        return INVALID_HANDLE_VALUE;
    }
    return FindFirstOf(fd, found);
}

HANDLE OpenInFolder(HANDLE folder, LPCWSTR, LPCWSTR name, DWORD flags) {
    const std::string entry = Utf8FromWide(name);
    // One name inside the folder, not a path that leaves it.
    if (entry.empty() || entry == "." || entry == ".." || entry.find('/') != std::string::npos) {
        FailWith(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const bool wantFolder = (flags & FILE_FLAG_BACKUP_SEMANTICS) != 0;
    HANDLE opened = OpenFileAt(FdFromHandle(folder), entry, GENERIC_READ, FILE_SHARE_READ,
                               OPEN_EXISTING, flags | FILE_FLAG_OPEN_REPARSE_POINT);
    if (opened == INVALID_HANDLE_VALUE) return opened;
    BY_HANDLE_FILE_INFORMATION information;
    const bool isFolder = GetFileInformationByHandle(opened, &information) &&
                          (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (isFolder != wantFolder) {
        CloseHandle(opened);
        FailWith(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return opened;
}

BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* found) {
    return NextEntry(reinterpret_cast<FindState*>(find), found);
}

BOOL FindClose(HANDLE find) {
    auto* state = reinterpret_cast<FindState*>(find);
    closedir(state->dir);
    delete state;
    return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR name) {
    struct stat st;
    if (lstat(Utf8FromWide(name).c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
    return AttributesOf(st);
}

BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES security) {
    if (security != nullptr) return FALSE;
    return mkdir(Utf8FromWide(name).c_str(), 0777) == 0 ? TRUE : FALSE;
}
