// The folder walk's opens on Windows, which has no open relative to a
// folder's handle among the calls the programs import: the entry is opened
// by its whole path, and a reparse point or a file of the other kind is
// refused.
#include <string>

#include "platform/platform.h"

namespace {

std::wstring Joined(LPCWSTR folderPath, LPCWSTR name) {
    std::wstring path = folderPath;
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/' && path.back() != L':')
        path += L'\\';
    return path + name;
}

bool IsOneName(const std::wstring& name) {
    return !name.empty() && name != L"." && name != L".." &&
           name.find_first_of(L"\\/:") == std::wstring::npos;
}

}  // namespace

HANDLE OpenInFolder(HANDLE, LPCWSTR folderPath, LPCWSTR name, DWORD flags) {
    if (!IsOneName(name)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const bool wantFolder = (flags & FILE_FLAG_BACKUP_SEMANTICS) != 0;
    const DWORD share = wantFolder ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : FILE_SHARE_READ;
    HANDLE opened = CreateFileW(Joined(folderPath, name).c_str(), GENERIC_READ, share,
                                nullptr, OPEN_EXISTING, flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return opened;
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = GetFileInformationByHandle(opened, &information) != FALSE;
    const DWORD attributes = known ? information.dwFileAttributes : 0;
    const bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!known || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) || isFolder != wantFolder) {
        CloseHandle(opened);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return opened;
}

HANDLE FindFirstInFolder(HANDLE, LPCWSTR folderPath, WIN32_FIND_DATAW* found) {
    return FindFirstFileW(Joined(folderPath, L"*").c_str(), found);
}
