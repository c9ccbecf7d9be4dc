/*
 * Opens the file, reads its first kPaletteKindBytes, lets PaletteBytesToRead turn them and the
 * file's size into a byte count, then reads on to that count and hands the whole to
 * ReadPaletteHead. The reads share the handle's file position, so their order matters. A refusal
 * sets *reason and returns false, with the system's error fetched before another call can replace
 * it. PaletteBesideTexture works apart from this and only finds a name to read from.
 */
#include "convert/palette_file.h"

#include <algorithm>
#include <memory>
#include <new>

#include "convert/failure.h"
#include "convert/file_names.h"

namespace {

// Closes the handle on each return of ReadPaletteFile; a refusal's reason is built before that, so
// CloseHandle cannot change the error it reports.
struct HeldFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~HeldFile() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

// Reads `count` bytes on from where the file stands; false on a short read.
bool ReadBytes(HANDLE file, uint8_t* out, uint64_t count) {
    DWORD read = 0;
    SetLastError(0);  // a short read is no failure of the system's
    return count == 0 || (ReadFile(file, out, DWORD(count), &read, nullptr) && read == count);
}

bool Refuse(std::string* reason, ConvertResult result) {
    *reason = ConvertResultText(result);
    return false;
}

// A refusal the system made: its reason is the last error's.
bool RefuseForSystem(std::string* reason, ConvertResult result) {
    *reason = SystemDetail(result, GetLastError());
    return false;
}

bool FileExists(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

}  // namespace

bool ReadPaletteFile(LPCWSTR path, Palette* palette, std::string* reason) {
    *palette = Palette();
    HeldFile file;
    file.handle = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file.handle == INVALID_HANDLE_VALUE) return RefuseForSystem(reason, ConvertCannotOpen);
    DWORD high = 0;
    const DWORD low = GetFileSize(file.handle, &high);
    if (low == INVALID_FILE_SIZE && high == 0) return RefuseForSystem(reason, ConvertCannotRead);
    const uint64_t size = uint64_t{high} << 32 | low;
    uint8_t kind[kPaletteKindBytes] = {};
    // A file shorter than kPaletteKindBytes is read whole, and the rest of `kind` stays zero.
    const uint64_t kindBytes = size < kPaletteKindBytes ? size : kPaletteKindBytes;
    if (!ReadBytes(file.handle, kind, kindBytes)) return RefuseForSystem(reason, ConvertCannotRead);
    // At most kTextPaletteMaxBytes, whatever the file's length.
    const uint64_t wanted = PaletteBytesToRead(kind, size);
    // The extra kPaletteKindBytes leave room for the copy of `kind` below even when `wanted` is
    // smaller than it.
    const std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size_t(wanted) + kPaletteKindBytes]);
    if (!bytes) return Refuse(reason, ConvertNoMemory);
    std::copy(kind, kind + kindBytes, bytes.get());
    if (wanted > kindBytes && !ReadBytes(file.handle, bytes.get() + kindBytes, wanted - kindBytes))
        return RefuseForSystem(reason, ConvertCannotRead);
    const PaletteStatus status = ReadPaletteHead(bytes.get(), size_t(wanted), size, palette);
    if (status.error == PaletteOk) return true;
    *reason = PaletteRefusalText(status, size);
    return false;
}

std::wstring PaletteBesideTexture(const std::wstring& input) {
    const std::wstring stem = WithoutExtension(input);
    // Every case of "pvp", lower case first.
    for (int mask = 0; mask < 8; ++mask) {
        std::wstring name = stem + L".";
        const wchar_t* letters = L"pvp";
        // Bit i of `mask` puts letter i in upper case: 0 gives "pvp", 1 "Pvp", 5 "PvP", 7 "PVP".
        for (int i = 0; i < 3; ++i)
            name += (mask >> i & 1) ? wchar_t(letters[i] - L'a' + L'A') : letters[i];
        if (FileExists(name)) return name;
    }
    return std::wstring();
}
