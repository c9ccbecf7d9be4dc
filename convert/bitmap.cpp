// The bitmap info header and the writing of the bitmap file.
#include <cwchar>

#include "convert/convert.h"

namespace {

enum { kFileHeaderBytes = 14, kInfoHeaderBytes = 40, kPixelOffset = 54 };

void PutU16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
    PutU16(p, v & 0xFFFF);
    PutU16(p + 2, v >> 16);
}

// The records are serialised field by field, little-endian, so the file
// does not depend on the compiler's packing or the machine's byte order.
void SerialiseFileHeader(uint8_t* out, uint32_t sizeImage) {
    out[0] = 'B';
    out[1] = 'M';
    PutU32(out + 2, kPixelOffset + sizeImage);
    PutU16(out + 6, 0);
    PutU16(out + 8, 0);
    PutU32(out + 10, kPixelOffset);
}

void SerialiseInfoHeader(uint8_t* out, const BITMAPINFOHEADER& info) {
    PutU32(out + 0, info.biSize);
    PutU32(out + 4, uint32_t(info.biWidth));
    PutU32(out + 8, uint32_t(info.biHeight));
    PutU16(out + 12, info.biPlanes);
    PutU16(out + 14, info.biBitCount);
    PutU32(out + 16, info.biCompression);
    PutU32(out + 20, info.biSizeImage);
    PutU32(out + 24, uint32_t(info.biXPelsPerMeter));
    PutU32(out + 28, uint32_t(info.biYPelsPerMeter));
    PutU32(out + 32, info.biClrUsed);
    PutU32(out + 36, info.biClrImportant);
}

bool WriteAll(HANDLE file, const void* data, DWORD bytes) {
    DWORD written = 0;
    return WriteFile(file, data, bytes, &written, nullptr) && written == bytes;
}

}  // namespace

uint64_t ImageSizeBytes(const TextureHeader* header) {
    const int bits = BitsPerPixel(HeaderPixelFormat(header));
    return RowStride(bits, HeaderWidth(header)) * uint64_t(HeaderHeight(header));
}

void BuildBitmapInfo(BITMAPINFOHEADER* info, const TextureHeader* header) {
    info->biSize = kInfoHeaderBytes;
    info->biWidth = HeaderWidth(header);
    info->biHeight = HeaderHeight(header);
    info->biPlanes = 1;
    info->biBitCount = WORD(BitsPerPixel(HeaderPixelFormat(header)));
    info->biCompression = BI_RGB;
    info->biSizeImage = DWORD(ImageSizeBytes(header));
    info->biXPelsPerMeter = 0;
    info->biYPelsPerMeter = 0;
    info->biClrUsed = 0;
    info->biClrImportant = 0;
}

namespace {

// Names of the temporary files this process has tried so far.
uint32_t g_TemporaryCount = 0;
const unsigned kTemporaryAttempts = 100;
const DWORD kMoveAttempts = 10;

bool IsSeparator(WCHAR c) {
#ifdef _WIN32
    return c == L'/' || c == L'\\' || c == L':';
#else
    return c == L'/';
#endif
}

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
    while (folder > 0 && !IsSeparator(output[folder - 1])) --folder;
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
bool MoveOver(LPCWSTR temporary, LPCWSTR output) {
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    for (DWORD attempt = 1;; ++attempt) {
        if (MoveFileExW(temporary, output, flags)) return true;
        const DWORD error = GetLastError();
        if (attempt == kMoveAttempts || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION))
            return false;
        Sleep(5 * attempt);
    }
}

bool WriteBitmap(HANDLE file, const BITMAPINFOHEADER& info, const uint8_t* pixels) {
    uint8_t fileHeader[kFileHeaderBytes], infoHeader[kInfoHeaderBytes];
    SerialiseFileHeader(fileHeader, info.biSizeImage);
    SerialiseInfoHeader(infoHeader, info);
    return WriteAll(file, fileHeader, sizeof fileHeader) &&
           WriteAll(file, infoHeader, sizeof infoHeader) &&
           WriteAll(file, pixels, info.biSizeImage);
}

}  // namespace

// The bitmap is written whole into a new file beside the output and only
// then renamed over it: a link named as the output is replaced, never
// written through, and no reader ever finds half a bitmap under the name.
ConvertResult WriteBitmapFile(LPCWSTR output, const BITMAPINFOHEADER& info, const uint8_t* pixels) {
    WCHAR* temporary = nullptr;
    HANDLE file = CreateTemporaryBeside(output, &temporary);
    if (file == INVALID_HANDLE_VALUE) return ConvertCannotWrite;
    bool ok = WriteBitmap(file, info, pixels);
    // On the disk before the rename, so that a crash cannot leave the
    // new name on an empty file.
    ok = ok && FlushFileBuffers(file);
    ok = CloseHandle(file) && ok;  // a full disk can surface only at close
    ok = ok && MoveOver(temporary, output);
    if (!ok) DeleteFileW(temporary);
    LocalFree(temporary);
    return ok ? ConvertOk : ConvertCannotWrite;
}
