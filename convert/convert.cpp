// The conversion driver.
#include <cstring>

#include "convert/convert.h"

namespace {

uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Windows may refuse a block of 0 bytes, and an empty file or an image of
// width 0 asks for one; a spare byte costs nothing.
void* TakeBuffer(UINT flags, size_t bytes) { return LocalAlloc(flags, bytes ? bytes : 1); }

// Finds the "PVRT" header behind an optional "GBIX" block at offset 0.
// Every magic test reads only bytes inside the file, and the position is
// formed in 64 bits so that no GBIX length can wrap it.
const TextureHeader* LocateHeader(const uint8_t* file, size_t length) {
    uint64_t at = 0;
    if (length >= 4 && std::memcmp(file, "GBIX", 4) == 0) {
        if (length < 8) return nullptr;
        at = 8 + uint64_t{ReadU32(file + 4)};
    }
    if (at > length || length - at < kTextureHeaderSize) return nullptr;
    if (std::memcmp(file + at, "PVRT", 4) != 0) return nullptr;
    return reinterpret_cast<const TextureHeader*>(file + at);
}

ConvertResult CheckHeader(const TexturePlan& plan) {
    if (plan.imageBytes > 0xFFFFFFFFu) return ConvertTooLarge;
    switch (plan.check) {
    case TextureFits: return ConvertOk;
    case TextureTruncated: return ConvertTruncated;
    case TextureOutsideLimits: return ConvertUnsupported;
    }
    return ConvertUnsupported;
}

// Reads the whole source into a buffer of its exact length.
ConvertResult ReadSource(LPCWSTR source, uint8_t** data, DWORD* length) {
    HANDLE file = CreateFileW(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return ConvertCannotOpen;
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    ConvertResult result = ConvertOk;
    // INVALID_FILE_SIZE is also a real low half; only with high 0 is it both.
    if (size == INVALID_FILE_SIZE && high == 0) result = ConvertCannotRead;
    else if (high != 0 || size >= 0x80000000u) result = ConvertTooLarge;
    uint8_t* buffer = nullptr;
    if (result == ConvertOk) {
        buffer = static_cast<uint8_t*>(TakeBuffer(LMEM_FIXED, size));
        if (buffer == nullptr) result = ConvertNoMemory;
    }
    DWORD read = 0;
    // A short read would leave part of the buffer uninitialised.
    if (result == ConvertOk && (!ReadFile(file, buffer, size, &read, nullptr) || read != size)) {
        result = ConvertCannotRead;
        LocalFree(buffer);
    }
    CloseHandle(file);
    if (result != ConvertOk) return result;
    *data = buffer;
    *length = size;
    return ConvertOk;
}

}  // namespace

const char* ConvertResultText(ConvertResult result) {
    switch (result) {
    case ConvertOk: return "converted";
    case ConvertCannotOpen: return "cannot be opened";
    case ConvertCannotRead: return "cannot be read";
    case ConvertTooLarge: return "too large";
    case ConvertNotTexture: return "not a PVR texture";
    case ConvertTruncated: return "data ends before the texture does";
    case ConvertUnsupported: return "dimensions not supported by its layout";
    case ConvertNoMemory: return "not enough memory";
    case ConvertCannotWrite: return "output cannot be written";
    }
    return "unknown failure";
}

ConvertResult ConvertTextureBytes(const uint8_t* file, size_t length, bool applyColourKey,
                                  BITMAPINFOHEADER* info, uint8_t** pixels) {
    *pixels = nullptr;
    const TextureHeader* header = LocateHeader(file, length);
    if (header == nullptr) return ConvertNotTexture;
    const size_t at = size_t(reinterpret_cast<const uint8_t*>(header) - file);
    const TexturePlan plan = PlanTexture(header, length - at);
    const ConvertResult checked = CheckHeader(plan);
    if (checked != ConvertOk) return checked;
    BuildBitmapInfo(info, header);
    auto* image = static_cast<uint8_t*>(TakeBuffer(LMEM_FIXED, size_t(plan.imageBytes)));
    if (image == nullptr) return ConvertNoMemory;
    DecodeImage(plan, header, image, applyColourKey);
    *pixels = image;
    return ConvertOk;
}

ConvertResult ConvertTextureFile(LPCWSTR source, LPCWSTR output, bool applyColourKey) {
    uint8_t* file = nullptr;
    DWORD length = 0;
    ConvertResult result = ReadSource(source, &file, &length);
    if (result != ConvertOk) return result;
    BITMAPINFOHEADER info;
    uint8_t* pixels = nullptr;
    result = ConvertTextureBytes(file, length, applyColourKey, &info, &pixels);
    LocalFree(file);
    if (result != ConvertOk) return result;
    result = WriteBitmapFile(output, info, pixels);
    LocalFree(pixels);
    return result;
}
