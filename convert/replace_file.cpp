// Files replaced whole: the bytes go into a new file beside the output,
// which takes the output's name only once it is whole (flushed first when
// asked): linked to it where nothing has that name yet, else renamed over it.
#include "convert/replace_file.h"

#include <atomic>
#include <cwchar>
#include <set>
#include <string>

namespace {

// Names of the temporary files this process has tried so far.
std::atomic<uint32_t> g_TemporaryCount{0};
const unsigned kTemporaryAttempts = 100;
const DWORD kMoveAttempts = 10;
const size_t kHostLength = 32;
const WCHAR kTemporaryStart[] = L".kestrane.";
const char kTemporaryStartBytes[] = ".kestrane.";
const size_t kTemporaryStartLength = sizeof kTemporaryStart / sizeof kTemporaryStart[0] - 1;

WCHAR* AppendText(WCHAR* out, const WCHAR* text) {
    while (*text) *out++ = *text++;
    return out;
}

WCHAR* AppendDecimal(WCHAR* out, uint32_t value) {
    WCHAR digits[10];
    int n = 0;
    do {
        digits[n++] = WCHAR(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

bool IsHostNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// FNV-1a, to keep apart the hosts whose names the cut or the changes merge.
uint32_t HostHash(const std::string& host) {
    uint32_t hash = 2166136261u;
    for (const char c : host) hash = (hash ^ uint8_t(c)) * 16777619u;
    return hash;
}

const std::wstring& ThisHost() {
    static const std::wstring host = TemporaryHostPart(HostName());
    return host;
}

// How much of `path` names its folder, the last separator included.
size_t FolderLength(LPCWSTR path) {
    size_t folder = std::wcslen(path);
    while (folder > 0 && !IsPathSeparator(path[folder - 1])) --folder;
    return folder;
}

// "FOLDER/.kestrane.HOST.PID.N.tmp" beside `output`, in a buffer taken with
// LocalAlloc. Short whatever the output's own name: a name the file system
// takes for the output never makes one it refuses.
WCHAR* TemporaryName(LPCWSTR output) {
    const size_t folder = FolderLength(output);
    const std::wstring& host = ThisHost();
    const size_t room = folder + kTemporaryStartLength + host.size() + 32;
    auto* name = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, room * sizeof(WCHAR)));
    if (name == nullptr) return nullptr;
    std::wmemcpy(name, output, folder);
    WCHAR* end = AppendText(name + folder, kTemporaryStart);
    end = AppendText(end, host.c_str());
    end = AppendText(end, L".");
    end = AppendDecimal(end, GetCurrentProcessId());
    end = AppendText(end, L".");
    end = AppendDecimal(end, g_TemporaryCount++);
    *AppendText(end, L".tmp") = 0;
    return name;
}

// The decimal number at *at as AppendDecimal writes it (no leading zero, at
// most 2^32 - 1), then `end`; *at moves past both.
bool ReadDecimal(const WCHAR** at, WCHAR end, uint32_t* value) {
    const WCHAR* p = *at;
    uint64_t v = 0;
    while (*p >= L'0' && *p <= L'9' && p - *at < 10) v = v * 10 + uint64_t(*p++ - L'0');
    const size_t digits = size_t(p - *at);
    if (digits == 0 || (digits > 1 && **at == L'0') || v > 0xFFFFFFFFu || *p != end) return false;
    *value = uint32_t(v);
    *at = p + 1;
    return true;
}

// Whether `name` is exactly a name TemporaryName gives on this host, and
// of which process.
bool IsTemporaryOfThisHost(LPCWSTR name, DWORD* process) {
    const std::wstring& host = ThisHost();
    if (std::wcsncmp(name, kTemporaryStart, kTemporaryStartLength) != 0) return false;
    const WCHAR* at = name + kTemporaryStartLength;
    if (std::wcsncmp(at, host.c_str(), host.size()) != 0 || at[host.size()] != L'.') return false;
    at += host.size() + 1;
    uint32_t pid = 0, count = 0;
    if (!ReadDecimal(&at, L'.', &pid) || !ReadDecimal(&at, L'.', &count) || std::wcscmp(at, L"tmp") != 0)
        return false;
    *process = pid;
    return true;
}

// The folders whose leftovers this process has removed, as the outputs
// spell them.
struct SweptFolders {
    CRITICAL_SECTION lock;
    std::set<std::wstring> folders;
    SweptFolders() { InitializeCriticalSection(&lock); }
};
std::atomic<bool> g_Sweeping{false};

SweptFolders& Swept() {
    static SweptFolders swept;
    return swept;
}

// The first write into a folder removes what ended runs left there.
void SweepFolderOf(LPCWSTR output) {
    if (!g_Sweeping.load()) return;
    SweptFolders* swept = &Swept();
    const std::wstring path(output, FolderLength(output));
    EnterCriticalSection(&swept->lock);
    const bool first = swept->folders.insert(path).second;
    LeaveCriticalSection(&swept->lock);
    if (first) RemoveFilesOfEndedProcesses(path.c_str(), kTemporaryStartBytes, IsTemporaryOfThisHost);
}

// A new file of a name no one else has: CREATE_NEW never opens what is
// already there, a link planted under a likely name included, so a taken
// name moves on to the next.
HANDLE CreateTemporaryBeside(LPCWSTR output, WCHAR** name) {
    for (unsigned attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        *name = TemporaryName(output);
        if (*name == nullptr) return INVALID_HANDLE_VALUE;
        HANDLE file = CreateFileW(*name, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        const DWORD error = GetLastError();
        LocalFree(*name);
        *name = nullptr;
        if (error != ERROR_FILE_EXISTS) break;
    }
    return INVALID_HANDLE_VALUE;
}

// Windows refuses to replace a file that someone holds open at that moment
// (another converter's rename, a viewer's load, an indexer): such refusals
// pass, so a few more tries, further apart, before giving up.
bool MoveOver(LPCWSTR temporary, LPCWSTR output, ReplaceFlush flush) {
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | (flush == ReplaceFlushed ? MOVEFILE_WRITE_THROUGH : 0);
    for (DWORD attempt = 1;; ++attempt) {
        if (MoveFileExW(temporary, output, flags)) return true;
        const DWORD error = GetLastError();
        if (attempt == kMoveAttempts || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION))
            return false;
        Sleep(5 * attempt);
    }
}

struct Parts {
    const FilePart* parts;
    int count;
};

bool WriteParts(void* user, HANDLE file) {
    const Parts* p = static_cast<const Parts*>(user);
    bool ok = true;
    for (int i = 0; ok && i < p->count; ++i) ok = WriteFilePart(file, p->parts[i].data, p->parts[i].size);
    return ok;
}

struct Content {
    FileProducer produce;
    void* user;
};

bool Fill(HANDLE file, const Content& content, ReplaceFlush flush) {
    // On the disk before the file gets the output's name, so that a crash
    // cannot leave that name on an empty file.
    return content.produce(content.user, file) && (flush == ReplaceUnflushed || FlushFileBuffers(file));
}

// The named way, where files without a name cannot be had: a temporary
// file renamed over the output.
bool ReplaceThroughTemporary(LPCWSTR output, const Content& content, ReplaceFlush flush) {
    WCHAR* temporary = nullptr;
    HANDLE file = CreateTemporaryBeside(output, &temporary);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = Fill(file, content, flush);
    DWORD error = ok ? 0 : GetLastError();
    // A full disk can surface only at close.
    if (!CloseHandle(file) && ok) ok = false, error = GetLastError();
    if (ok && !MoveOver(temporary, output, flush)) ok = false, error = GetLastError();
    if (!ok) DeleteFileW(temporary);
    LocalFree(temporary);
    // The failed call's reason outlasts the removal of the new file.
    if (!ok) SetLastError(error);
    return ok;
}

// An output that exists already: the unnamed file takes a temporary name
// of its own first (the next one where a name is taken) and is renamed over
// it, as the named way would.
bool LinkOver(HANDLE file, LPCWSTR output, ReplaceFlush flush) {
    for (unsigned attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        WCHAR* temporary = TemporaryName(output);
        if (temporary == nullptr) return false;
        const bool linked = LinkUnnamedFile(file, temporary, 0);
        const DWORD error = GetLastError();
        const bool moved = linked && MoveOver(temporary, output, flush);
        if (linked && !moved) DeleteFileW(temporary);
        LocalFree(temporary);
        if (linked || error != ERROR_FILE_EXISTS) return moved;
    }
    return false;
}

enum Unnamed { UnnamedPlaced, UnnamedFailed, UnnamedUnavailable };

// A new output is one change of its folder, the link; an existing one is
// linked beside it and renamed over it. Where a file cannot be made or
// linked without a name, nothing is left and the named way is to be taken
// (which makes the content again).
Unnamed ReplaceThroughUnnamed(LPCWSTR output, const Content& content, ReplaceFlush flush) {
    HANDLE file = CreateUnnamedFileBeside(output);
    if (file == INVALID_HANDLE_VALUE) return UnnamedUnavailable;
    bool placed = Fill(file, content, flush);
    if (placed && !LinkUnnamedFile(file, output, flush == ReplaceFlushed ? MOVEFILE_WRITE_THROUGH : 0)) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS) {
            CloseHandle(file);
            return UnnamedUnavailable;
        }
        placed = LinkOver(file, output, flush);
    }
    // Only file systems that take unnamed files come here, and none of
    // them defers a write's failure to the close.
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!placed) SetLastError(error);
    return placed ? UnnamedPlaced : UnnamedFailed;
}

}  // namespace

// WriteFile takes 32-bit counts; parts can be larger.
bool WriteFilePart(HANDLE file, const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (bytes > 0) {
        const DWORD chunk = bytes > 0x40000000u ? 0x40000000u : DWORD(bytes);
        DWORD written = 0;
        if (!WriteFile(file, p, chunk, &written, nullptr) || written != chunk) return false;
        p += chunk;
        bytes -= chunk;
    }
    return true;
}

bool ReplaceFileWith(LPCWSTR output, const FilePart* parts, int count, ReplaceFlush flush) {
    Parts p = {parts, count};
    return ReplaceFileProducing(output, WriteParts, &p, flush);
}

std::wstring TemporaryHostPart(const std::string& host) {
    std::wstring part;
    bool changed = host.empty() || host.size() > kHostLength;
    for (size_t i = 0; i < host.size() && part.size() < kHostLength; ++i) {
        const bool kept = IsHostNameCharacter(host[i]);
        part += kept ? WCHAR(host[i]) : L'-';
        changed = changed || !kept;
    }
    if (!changed) return part;
    const uint32_t hash = HostHash(host);
    part += L'-';
    for (int shift = 28; shift >= 0; shift -= 4) part += L"0123456789abcdef"[(hash >> shift) & 15];
    return part;
}

void RemoveTemporariesOfEndedRuns() { g_Sweeping.store(true); }

bool ReplaceFileProducing(LPCWSTR output, FileProducer produce, void* user, ReplaceFlush flush) {
    SweepFolderOf(output);
    const Content content = {produce, user};
    const Unnamed unnamed = ReplaceThroughUnnamed(output, content, flush);
    if (unnamed != UnnamedUnavailable) return unnamed == UnnamedPlaced;
    return ReplaceThroughTemporary(output, content, flush);
}
