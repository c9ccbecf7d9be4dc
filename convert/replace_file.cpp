// Files replaced whole: the bytes go into a new file beside the output,
// which takes the output's name only once it is whole (flushed first when
// asked): linked to it where nothing has that name yet, else renamed over it.
#include "convert/replace_file.h"

#include <atomic>
#include <cwchar>

namespace {

// Names of the temporary files this process has tried so far.
std::atomic<uint32_t> g_TemporaryCount{0};
const unsigned kTemporaryAttempts = 100;
const DWORD kMoveAttempts = 10;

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

// "FOLDER/.kestrane-PID-N.tmp" beside `output`, in a buffer taken with
// LocalAlloc. Short whatever the output's own name: a name the file system
// takes for the output never makes one it refuses.
WCHAR* TemporaryName(LPCWSTR output) {
    size_t folder = std::wcslen(output);
    while (folder > 0 && !IsPathSeparator(output[folder - 1])) --folder;
    const size_t room = folder + 48;
    auto* name = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, room * sizeof(WCHAR)));
    if (name == nullptr) return nullptr;
    std::wmemcpy(name, output, folder);
    WCHAR* end = AppendText(name + folder, L".kestrane-");
    end = AppendDecimal(end, GetCurrentProcessId());
    end = AppendText(end, L"-");
    end = AppendDecimal(end, g_TemporaryCount++);
    *AppendText(end, L".tmp") = 0;
    return name;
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

bool ReplaceFileProducing(LPCWSTR output, FileProducer produce, void* user, ReplaceFlush flush) {
    const Content content = {produce, user};
    const Unnamed unnamed = ReplaceThroughUnnamed(output, content, flush);
    if (unnamed != UnnamedUnavailable) return unnamed == UnnamedPlaced;
    return ReplaceThroughTemporary(output, content, flush);
}
