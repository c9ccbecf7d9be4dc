// Folder listing and creation for the POSIX layer.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cwchar>
#include <string>

#include "platform/platform.h"
#include "platform/posix_text.h"

namespace {

struct FindState {
    DIR* dir;
    int folder;  // the descriptor the entries are looked at from
};

DWORD AttributesOf(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return FILE_ATTRIBUTE_REPARSE_POINT;
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    return FILE_ATTRIBUTE_NORMAL;
}

// The next entry that is not "." or ".." and whose name fits.
BOOL NextEntry(FindState* state, WIN32_FIND_DATAW* found) {
    while (dirent* entry = readdir(state->dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::wstring wide = WideFromUtf8(name.c_str());
        if (wide.size() >= MAX_PATH) continue;
        struct stat st;
        if (fstatat(state->folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        found->dwFileAttributes = AttributesOf(st);
        std::wmemcpy(found->cFileName, wide.c_str(), wide.size() + 1);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* found) {
    std::string path = Utf8FromWide(pattern);
    if (path.size() < 2 || path.back() != '*' || (path[path.size() - 2] != '/' && path[path.size() - 2] != '\\'))
        return INVALID_HANDLE_VALUE;
    path.resize(path.size() - 2);
    if (path.empty()) path = "/";
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    auto* state = new FindState{dir, dirfd(dir)};
    if (!NextEntry(state, found)) {
        closedir(dir);
        delete state;
        return INVALID_HANDLE_VALUE;  // an empty folder, as Windows' "no file found"
    }
    return reinterpret_cast<HANDLE>(state);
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
