// The programs' few Windows-only ways (platform/platform.h).
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// Gives system error texts in UTF-8, file information by name, binary standard streams and a name
// derived from the current directory. SystemErrorText passes the system's message through
// WithoutEnding and Utf8Of, while OutputTurnName hashes the directory with FolderHash, which folds
// a to z into capitals so that spellings differing only in that case give the same name. Flushing
// a file system and unnamed files are not offered here, and those calls fail at once.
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

namespace {

// The text ends its sentence and its line; a message line goes on after it.
DWORD WithoutEnding(const WCHAR* text, DWORD length) {
    // "Access is denied." with its line end is 19 characters long and is cut to 16.
    while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ' ||
                          text[length - 1] == L'.'))
        --length;
    return length;
}

std::string Utf8Of(const WCHAR* text, DWORD length) {
    // WideCharToMultiByte fails on a count of 0. With a count given it writes no terminator, so
    // `bytes` is exactly the string's size.
    if (length == 0) return std::string();
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string out(size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, int(length), &out[0], bytes, nullptr, nullptr);
    return out;
}

}  // namespace

std::string SystemErrorText(DWORD error) {
    WCHAR* text = nullptr;
    // The system allocates the buffer, hence the LocalFree below. Inserts such as %1 stay as they
    // are, since no arguments are passed for them.
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    const DWORD length = FormatMessageW(flags, nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    const std::string words = text != nullptr ? Utf8Of(text, WithoutEnding(text, length)) : std::string();
    if (text != nullptr) LocalFree(text);
    return words.empty() ? "system error " + std::to_string(error) : words;
}

bool IsPathSeparator(WCHAR c) { return c == L'/' || c == L'\\' || c == L':'; }

bool FlushFileSystemOf(LPCWSTR) { return false; }
bool CanFlushFileSystem() { return false; }

BOOL GetFileInformationOfName(LPCWSTR name, bool followLink, BY_HANDLE_FILE_INFORMATION* information) {
    // CreateFileW opens a folder only with backup semantics; the reparse flag opens a link itself
    // instead of its target.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE file = CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    const BOOL known = GetFileInformationByHandle(file, information);
    CloseHandle(file);
    return known;
}

HANDLE CreateUnnamedFileBeside(LPCWSTR) { return INVALID_HANDLE_VALUE; }
BOOL LinkUnnamedFile(HANDLE, LPCWSTR, DWORD) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
}

namespace {

// The C library keeps the system's code of a failed write or read in
// _doserrno.
void FailFromRuntime() { SetLastError(_doserrno != 0 ? DWORD(_doserrno) : ERROR_GEN_FAILURE); }

}  // namespace

bool WriteStandardOutput(const void* data, size_t size) {
    _setmode(_fileno(stdout), _O_BINARY);
    _doserrno = 0;
    if (std::fwrite(data, 1, size, stdout) == size && std::fflush(stdout) == 0) return true;
    FailFromRuntime();
    return false;
}

bool StandardOutputIsTerminal() { return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR; }

ptrdiff_t ReadStandardInputPart(void* buffer, size_t room) {
    _setmode(_fileno(stdin), _O_BINARY);
    _doserrno = 0;
    const size_t got = std::fread(buffer, 1, room, stdin);
    if (got != 0 || !std::ferror(stdin)) return ptrdiff_t(got);
    FailFromRuntime();
    return -1;
}

// Windows gives a process without a stream an invalid handle, which no
// file the program opens takes.
void HoldStandardStreams() {}

bool OutputTurnName(WCHAR* name, size_t room) {
    const DWORD length = GetCurrentDirectoryW(0, nullptr);
    if (length == 0) return false;
    auto* folder = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, length * sizeof(WCHAR)));
    if (folder == nullptr) return false;
    const DWORD got = GetCurrentDirectoryW(length, folder);
    const uint64_t hash = FolderHash(folder);
    LocalFree(folder);
    // The first call's length counts the terminator, the second's result does not, so `got`
    // reaching `length` means the path grew in between.
    if (got == 0 || got >= length) return false;
    const WCHAR prefix[] = L"Local\\Kestrane-out.bmp-";
    const size_t n = sizeof prefix / sizeof prefix[0] - 1;
    // Room for 16 hex digits and the terminator.
    if (room < n + 17) return false;
    for (size_t i = 0; i < n; ++i) name[i] = prefix[i];
    for (int i = 0; i < 16; ++i) name[n + size_t(i)] = L"0123456789abcdef"[(hash >> (60 - 4 * i)) & 15];
    name[n + 16] = 0;
    return true;
}

std::string HostName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD length = sizeof name;
    return GetComputerNameA(name, &length) ? std::string(name, length) : std::string();
}

namespace {

// A process object lives on, ended, while anyone holds a handle to it, and
// its number is not given to another until then; ERROR_INVALID_PARAMETER is
// no process of that number at all. Refused access is one that runs.
bool ProcessEnded(DWORD process) {
    HANDLE handle = OpenProcess(SYNCHRONIZE, FALSE, process);
    if (handle == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
    const bool ended = WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
    CloseHandle(handle);
    return ended;
}

// One piece of the process token's information, or nothing.
std::vector<BYTE> TokenPiece(HANDLE token, TOKEN_INFORMATION_CLASS piece) {
    DWORD size = 0;
    GetTokenInformation(token, piece, nullptr, 0, &size);
    std::vector<BYTE> bytes(size);
    if (size == 0 || !GetTokenInformation(token, piece, bytes.data(), size, &size)) bytes.clear();
    return bytes;
}

// The owners a file this process made can have: the user, or the owner the
// token gives new files (the Administrators group for an elevated
// administrator).
struct OwnSids {
    std::vector<BYTE> user, owner;
};

OwnSids OwnersOfNewFiles() {
    OwnSids sids;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return sids;
    sids.user = TokenPiece(token, TokenUser);
    sids.owner = TokenPiece(token, TokenOwner);
    CloseHandle(token);
    return sids;
}

bool OwnedBy(HANDLE file, const OwnSids& own) {
    PSID sid = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &sid, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    const bool user = !own.user.empty() && EqualSid(sid, reinterpret_cast<const TOKEN_USER*>(own.user.data())->User.Sid);
    const bool owner =
        !own.owner.empty() && EqualSid(sid, reinterpret_cast<const TOKEN_OWNER*>(own.owner.data())->Owner);
    LocalFree(descriptor);
    return user || owner;
}

// Opened as itself (a reparse point is not followed), then judged and
// removed through the same handle, so the file judged is the one removed.
void RemoveIfOwnRegular(const std::wstring& path, const OwnSids& owner) {
    HANDLE file = CreateFileW(path.c_str(), DELETE | READ_CONTROL | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION information;
    const DWORD notRegular = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    if (GetFileInformationByHandle(file, &information) && (information.dwFileAttributes & notRegular) == 0 &&
        OwnedBy(file, owner)) {
        FILE_DISPOSITION_INFO disposition = {TRUE};
        SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
    }
    CloseHandle(file);
}

}  // namespace

void RemoveFilesOfEndedProcesses(LPCWSTR folder, const char* start, LeftFileTest isLeft) {
    WIN32_FIND_DATAW found;
    // The system's own pattern keeps the others out; the test still sees
    // every name that it lets through.
    const std::wstring pattern = std::wstring(folder) + std::wstring(start, start + std::strlen(start)) + L"*";
    HANDLE find = FindFirstFileW(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    const OwnSids owner = OwnersOfNewFiles();
    do {
        DWORD process = 0;
        if (isLeft(found.cFileName, &process) && ProcessEnded(process))
            RemoveIfOwnRegular(std::wstring(folder) + found.cFileName, owner);
    } while (FindNextFileW(find, &found));
    FindClose(find);
}
