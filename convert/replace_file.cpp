// Files replaced whole: the bytes go into a new file beside the output,
// which is renamed over it (flushed first when asked).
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

// WriteFile takes 32-bit counts; parts can be larger.
bool WriteAll(HANDLE file, const void* data, size_t bytes) {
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

}  // namespace

bool ReplaceFileWith(LPCWSTR output, const FilePart* parts, int count, ReplaceFlush flush) {
    WCHAR* temporary = nullptr;
    HANDLE file = CreateTemporaryBeside(output, &temporary);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    for (int i = 0; ok && i < count; ++i) ok = WriteAll(file, parts[i].data, parts[i].size);
    // On the disk before the rename, so that a crash cannot leave the
    // new name on an empty file.
    if (flush == ReplaceFlushed) ok = ok && FlushFileBuffers(file);
    ok = CloseHandle(file) && ok;  // a full disk can surface only at close
    ok = ok && MoveOver(temporary, output, flush);
    // The failed call's reason outlasts the removal of the new file.
    const DWORD error = GetLastError();
    if (!ok) DeleteFileW(temporary);
    LocalFree(temporary);
    SetLastError(error);
    return ok;
}
