// The conversion driver.
#include <cstring>

#include "convert/convert.h"
#include "decode/keyed.h"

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

// Sizes that bfSize cannot state, and sizes no texture of these formats
// comes near (which a 16-byte header of an undecoded layout can claim),
// are refused before any pixel buffer is taken.
ConvertResult CheckHeader(const TextureHeader* header, uint64_t available) {
    const uint64_t image = ImageSizeBytes(header);
    if (kBitmapHeaderBytes + image > 0xFFFFFFFFu || image > kMaxImageBytes) return ConvertTooLarge;
    switch (CheckTexture(header, available)) {
    case TextureFits: return ConvertOk;
    case TextureTruncated: return ConvertTruncated;
    case TextureOutsideLimits: return ConvertUnsupported;
    }
    return ConvertUnsupported;
}

// Leaves a block of at least `bytes` in *block: the one held when it is
// large enough, else a new one in its place, the old one given back first
// so that the two are never held at once.
bool HoldBlock(uint8_t** block, size_t* held, size_t bytes) {
    if (*block != nullptr && *held >= bytes) return true;
    if (*block != nullptr) LocalFree(*block);
    *block = static_cast<uint8_t*>(TakeBuffer(LMEM_FIXED, bytes));
    *held = *block != nullptr ? bytes : 0;
    return *block != nullptr;
}

// Reads the whole source into the file block, which holds at least its
// length (exactly it, unless a larger block is kept from an earlier file).
ConvertResult ReadSource(LPCWSTR source, uint8_t** block, size_t* held, DWORD* length) {
    HANDLE file = CreateFileW(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return ConvertCannotOpen;
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    ConvertResult result = ConvertOk;
    // INVALID_FILE_SIZE is also a real low half; only with high 0 is it both.
    if (size == INVALID_FILE_SIZE && high == 0) result = ConvertCannotRead;
    else if (high != 0 || size >= 0x80000000u) result = ConvertTooLarge;
    if (result == ConvertOk && !HoldBlock(block, held, size)) result = ConvertNoMemory;
    DWORD read = 0;
    // A short read would leave part of the buffer uninitialised.
    if (result == ConvertOk && (!ReadFile(file, *block, size, &read, nullptr) || read != size))
        result = ConvertCannotRead;
    CloseHandle(file);
    if (result == ConvertOk) *length = size;
    return result;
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

namespace {

// Only a twiddled 16-bit mask can carry the key: every other layout writes
// its colours into the mask too, and no expanded colour byte is ever 255;
// index outputs are not keyed at all. Where the mask cannot key anything,
// its pass and the merge are left out: the colours come out the same.
bool MaskCanKey(const TextureHeader* header) {
    uint64_t readEnd = 0;
    return DescribeLayout(header).decoder == DecoderTwiddled &&
           BitsPerPixel(HeaderPixelFormat(header)) == 24 &&
           PlanPass(header, 1, &readEnd) == PassDecodes;
}

// Fill bytes and undecoded layouts must not carry heap contents into the
// file, so they read as 0. A decoding pass writes every pixel byte, so then
// only the fill bytes at the row ends need clearing.
void ClearUndecoded(uint8_t* pixels, const TextureHeader* header, size_t size) {
    uint64_t readEnd = 0;
    if (PlanPass(header, 0, &readEnd) != PassDecodes) {
        std::memset(pixels, 0, size);
        return;
    }
    const int bits = BitsPerPixel(HeaderPixelFormat(header)), w = HeaderWidth(header);
    const size_t stride = size_t(RowStride(bits, w)), used = size_t(bits) * size_t(w) / 8;
    for (size_t row = 0; row + stride <= size && used < stride; row += stride)
        std::memset(pixels + row + used, 0, stride - used);
}

// The mask pass and the merge, where DecodeKeyedTexture cannot stand in
// for them: the mask pass writes every pixel byte, and the merge reads no
// other.
bool KeyByMaskPass(uint8_t* colour, const TextureHeader* header, size_t size) {
    auto* mask = static_cast<uint8_t*>(TakeBuffer(LMEM_FIXED, size));
    if (mask == nullptr) return false;
    DecodeTexture(mask, header, 1);
    ApplyColourKey(colour, mask, header);
    LocalFree(mask);
    return true;
}

}  // namespace

namespace {

// The conversion of a texture in memory into the colour block.
ConvertResult DecodeInto(const uint8_t* file, size_t length, bool applyColourKey,
                         BITMAPINFOHEADER* info, uint8_t** colour, size_t* held) {
    const TextureHeader* header = LocateHeader(file, length);
    if (header == nullptr) return ConvertNotTexture;
    const size_t at = size_t(reinterpret_cast<const uint8_t*>(header) - file);
    const ConvertResult checked = CheckHeader(header, length - at);
    if (checked != ConvertOk) return checked;
    BuildBitmapInfo(info, header);
    const bool keyed = applyColourKey && MaskCanKey(header);
    if (!HoldBlock(colour, held, info->biSizeImage)) return ConvertNoMemory;
    ClearUndecoded(*colour, header, info->biSizeImage);
    // Twiddled 16-bit colours get the key in the same pass: no second
    // buffer to fault in, no second pass, no merge.
    if (!keyed || !DecodeKeyedTexture(*colour, header)) {
        DecodeTexture(*colour, header, 0);
        if (keyed && !KeyByMaskPass(*colour, header, info->biSizeImage)) return ConvertNoMemory;
    }
    return ConvertOk;
}

}  // namespace

ConvertResult ConvertTextureBytes(const uint8_t* file, size_t length, bool applyColourKey,
                                  BITMAPINFOHEADER* info, uint8_t** pixels) {
    *pixels = nullptr;
    uint8_t* colour = nullptr;
    size_t held = 0;
    const ConvertResult result = DecodeInto(file, length, applyColourKey, info, &colour, &held);
    if (result == ConvertOk) *pixels = colour;
    else if (colour != nullptr) LocalFree(colour);
    return result;
}

ConvertResult ConvertTextureFileWith(ConvertBlocks* blocks, LPCWSTR source, LPCWSTR output,
                                     bool applyColourKey) {
    DWORD length = 0;
    ConvertResult result = ReadSource(source, &blocks->file, &blocks->fileBytes, &length);
    if (result != ConvertOk) return result;
    BITMAPINFOHEADER info;
    result = DecodeInto(blocks->file, length, applyColourKey, &info, &blocks->colour,
                        &blocks->colourBytes);
    if (result != ConvertOk) return result;
    return WriteBitmapFile(output, info, blocks->colour);
}

void FreeConvertBlocks(ConvertBlocks* blocks) {
    if (blocks->file != nullptr) LocalFree(blocks->file);
    if (blocks->colour != nullptr) LocalFree(blocks->colour);
    *blocks = ConvertBlocks{};
}

ConvertResult ConvertTextureFile(LPCWSTR source, LPCWSTR output, bool applyColourKey) {
    ConvertBlocks blocks;
    const ConvertResult result = ConvertTextureFileWith(&blocks, source, output, applyColourKey);
    FreeConvertBlocks(&blocks);
    return result;
}
