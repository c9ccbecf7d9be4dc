// The viewer's conversion entry and its turn with "out.bmp". Compiled once
// for both viewers: whether the colour key is merged comes from the one
// variant file each program links (app/variant_keyed.cpp or
// app/variant_opaque.cpp).
#include "app/viewer.h"

#include "convert/convert.h"
#include "convert/replace_file.h"
#include "kestrane/kestrane.h"

// Set by ViewerMain from the command line before the window exists; kept
// beside the conversion that reads it, so that the tests of the conversion
// link without the window.
LPWSTR g_SourcePath = nullptr;

namespace {

#ifdef _WIN32
// Mutex names may not hold a backslash nor run past MAX_PATH, so the
// folder's full path goes into the name as a hash, its letters folded as
// the file system folds them (ASCII at least).
uint64_t FolderHash(const WCHAR* path) {
    uint64_t hash = 0xCBF29CE484222325u;  // FNV-1a
    for (; *path; ++path) {
        WCHAR c = *path;
        if (c >= L'a' && c <= L'z') c = WCHAR(c - L'a' + L'A');
        hash = (hash ^ uint64_t(c)) * 0x100000001B3u;
    }
    return hash;
}

bool TurnName(WCHAR* name, size_t room) {
    const DWORD length = GetCurrentDirectoryW(0, nullptr);
    if (length == 0) return false;
    auto* folder = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, length * sizeof(WCHAR)));
    if (folder == nullptr) return false;
    const DWORD got = GetCurrentDirectoryW(length, folder);
    const uint64_t hash = FolderHash(folder);
    LocalFree(folder);
    if (got == 0 || got >= length) return false;
    const WCHAR prefix[] = L"Local\\Kestrane-out.bmp-";
    const size_t n = sizeof prefix / sizeof prefix[0] - 1;
    if (room < n + 17) return false;
    for (size_t i = 0; i < n; ++i) name[i] = prefix[i];
    for (int i = 0; i < 16; ++i) name[n + size_t(i)] = L"0123456789abcdef"[(hash >> (60 - 4 * i)) & 15];
    name[n + 16] = 0;
    return true;
}
#else
// The POSIX layer's named mutex is a lock on the folder of that name.
bool TurnName(WCHAR* name, size_t room) {
    if (room < 2) return false;
    name[0] = L'.';
    name[1] = 0;
    return true;
}
#endif

}  // namespace

// The bitmap comes whole from libkestrane; the file is given back before it
// is written, so that the two are never held together with the bitmap.
int ConvertTexture() {
    uint8_t* file = nullptr;
    size_t held = 0;
    DWORD length = 0;
    const ConvertResult read = ReadTextureSource(g_SourcePath, &file, &held, &length);
    if (read == ConvertCannotOpen) MessageBoxW(nullptr, g_SourcePath, L"INVALID", MB_OK);
    kestrane_buffer bitmap = {nullptr, 0};
    const bool decoded =
        read == ConvertOk &&
        kestrane_decode_bitmap(file, length, kViewerKeysColour, nullptr, &bitmap) == KESTRANE_OK;
    if (file != nullptr) LocalFree(file);
    const FilePart part = {bitmap.data, bitmap.size};
    const bool written = decoded && ReplaceFileWith(L"out.bmp", &part, 1);
    kestrane_free(bitmap.data);
    return written ? 0 : -1;
}

HANDLE TakeOutputTurn(DWORD milliseconds) {
    WCHAR name[64];
    if (!TurnName(name, sizeof name / sizeof name[0])) return nullptr;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
    if (mutex == nullptr) return nullptr;
    // An abandoned mutex was held by a viewer that ended without giving it
    // back; the turn is ours all the same.
    const DWORD waited = WaitForSingleObject(mutex, milliseconds);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return mutex;
    CloseHandle(mutex);
    return nullptr;
}

void EndOutputTurn(HANDLE turn) {
    ReleaseMutex(turn);
    CloseHandle(turn);
}
