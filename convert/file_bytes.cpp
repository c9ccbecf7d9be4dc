// Whole-file reads and the buffers they go into.
#include "convert/file_bytes.h"

#include <algorithm>

bool HoldBlock(uint8_t** block, size_t* held, size_t bytes) {
    if (*block != nullptr && *held >= bytes) return true;
    if (*block != nullptr) LocalFree(*block);
    // Windows may refuse a block of 0 bytes, and an empty file or an image
    // of width 0 asks for one; a spare byte costs nothing.
    *block = static_cast<uint8_t*>(LocalAlloc(LMEM_FIXED, bytes ? bytes : 1));
    *held = *block != nullptr ? bytes : 0;
    return *block != nullptr;
}

namespace {

void Tell(std::string* detail, const std::string& text) {
    if (detail != nullptr) *detail = text;
}

// The read of all `size` bytes; a short one (the file shrank) is no
// failure of the system's, so it gives no system reason.
bool ReadAll(HANDLE file, uint8_t* block, DWORD size) {
    DWORD read = 0;
    SetLastError(0);
    return ReadFile(file, block, size, &read, nullptr) && read == size;
}

}  // namespace

ConvertResult ReadWholeHandle(HANDLE file, DWORD limit, uint8_t** block, size_t* held, DWORD* length,
                              std::string* detail) {
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    // INVALID_FILE_SIZE is also a real low half; only with high 0 is it both.
    if (size == INVALID_FILE_SIZE && high == 0) {
        Tell(detail, SystemDetail(ConvertCannotRead, GetLastError()));
        return ConvertCannotRead;
    }
    if (high != 0 || size > limit) {
        Tell(detail, FileSizeDetail("a texture file", uint64_t{high} << 32 | size, limit));
        return ConvertTooLarge;
    }
    if (!HoldBlock(block, held, size)) return ConvertNoMemory;
    // A short read would leave part of the buffer uninitialised.
    if (!ReadAll(file, *block, size)) {
        Tell(detail, SystemDetail(ConvertCannotRead, GetLastError()));
        return ConvertCannotRead;
    }
    *length = size;
    return ConvertOk;
}

ConvertResult ReadTextureSource(LPCWSTR source, uint8_t** block, size_t* held, DWORD* length,
                                std::string* detail) {
    HANDLE file = CreateFileW(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Tell(detail, SystemDetail(ConvertCannotOpen, GetLastError()));
        return ConvertCannotOpen;
    }
    const ConvertResult result = ReadTextureHandle(file, block, held, length, detail);
    CloseHandle(file);
    return result;
}

ConvertResult ReadTextureHandle(HANDLE file, uint8_t** block, size_t* held, DWORD* length,
                                std::string* detail) {
    return ReadWholeHandle(file, kMaxTextureFileBytes, block, held, length, detail);
}

std::string TextureFileSizeDetail(uint64_t size) {
    return FileSizeDetail("a texture file", size, kMaxTextureFileBytes);
}

void FreeConvertBlocks(ConvertBlocks* blocks) {
    if (blocks->file != nullptr) LocalFree(blocks->file);
    if (blocks->colour != nullptr) LocalFree(blocks->colour);
    *blocks = ConvertBlocks{};
}

ConvertResult ReadStandardInputWhole(size_t limit, std::vector<uint8_t>* bytes) {
    bytes->clear();
    // Growth doubles from 64 KiB, so a pipe costs about twice its bytes at
    // worst, and the read stops one chunk past the limit.
    size_t room = size_t{64} << 10;
    for (;;) {
        const size_t used = bytes->size();
        bytes->resize(used + room);
        const ptrdiff_t got = ReadStandardInputPart(bytes->data() + used, room);
        if (got < 0) return ConvertCannotRead;
        bytes->resize(used + size_t(got));
        if (got == 0) return ConvertOk;
        if (bytes->size() > limit) return ConvertTooLarge;
        if (bytes->size() >= room) room = std::min(room * 2, size_t{64} << 20);
    }
}
