// The conversion driver.
#include <cstring>

#include "convert/convert.h"

namespace {

// Windows may refuse a block of 0 bytes, and an empty file or an image of
// width 0 asks for one; a spare byte costs nothing.
void* TakeBuffer(UINT flags, size_t bytes) { return LocalAlloc(flags, bytes ? bytes : 1); }

}  // namespace

const TextureHeader* LocateTextureHeader(const uint8_t* file, size_t length) {
    return LocatedHeader(file, LocateTexture(file, length));
}

namespace {

// Sizes that bfSize cannot state, and sizes no texture of these formats
// comes near (which a 16-byte header of an undecoded layout can claim),
// are refused before any pixel buffer is taken.
ConvertResult CheckHeader(const TexturePlan& plan) {
    if (kBitmapHeaderBytes + plan.imageBytes > 0xFFFFFFFFu || plan.imageBytes > kMaxImageBytes)
        return ConvertTooLarge;
    switch (plan.check) {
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
}  // namespace

ConvertResult ReadTextureSource(LPCWSTR source, uint8_t** block, size_t* held, DWORD* length) {
    HANDLE file = CreateFileW(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return ConvertCannotOpen;
    const ConvertResult result = ReadTextureHandle(file, block, held, length);
    CloseHandle(file);
    return result;
}

ConvertResult ReadTextureHandle(HANDLE file, uint8_t** block, size_t* held, DWORD* length) {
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
    if (result == ConvertOk) *length = size;
    return result;
}

namespace {

// The length of the well-formed UTF-8 sequence that starts s[0..left), 1 to
// 4, with its code point in *v; 0 for anything else: a stray continuation
// byte, a sequence cut short, an overlong form, a surrogate, a value past
// U+10FFFF.
size_t SequenceAt(const unsigned char* s, size_t left, char32_t* v) {
    const unsigned lead = s[0];
    size_t n;
    char32_t least;
    if (lead < 0x80) return *v = lead, 1;
    if ((lead & 0xE0) == 0xC0) n = 2, *v = lead & 0x1F, least = 0x80;
    else if ((lead & 0xF0) == 0xE0) n = 3, *v = lead & 0x0F, least = 0x800;
    else if ((lead & 0xF8) == 0xF0) n = 4, *v = lead & 0x07, least = 0x10000;
    else return 0;
    if (n > left) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        *v = *v << 6 | (s[i] & 0x3F);
    }
    if (*v < least || *v > 0x10FFFF || (*v >= 0xD800 && *v <= 0xDFFF)) return 0;
    return n;
}

// C0, DEL and C1: a terminal acts on them (a new line, an escape sequence)
// instead of showing them.
bool IsControl(char32_t v) { return v < 0x20 || (v >= 0x7F && v < 0xA0); }

void AppendEscaped(std::string* out, const unsigned char* s, size_t n) {
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        *out += "\\x";
        *out += kHex[s[i] >> 4];
        *out += kHex[s[i] & 15];
    }
}

}  // namespace

// The name's bytes come from WideCharToMultiByte: on Windows always UTF-8
// (an unpaired surrogate becomes U+FFFD), elsewhere the file name's own
// bytes, which need not be UTF-8 at all.
std::string Display(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string bytes(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &bytes[0], n, nullptr, nullptr);
    bytes.resize(size_t(n) - 1);
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    std::string out;
    for (size_t at = 0; at < bytes.size();) {
        char32_t v = 0;
        const size_t length = SequenceAt(s + at, bytes.size() - at, &v);
        if (length == 0 || IsControl(v)) {
            AppendEscaped(&out, s + at, length == 0 ? 1 : length);
            at += length == 0 ? 1 : length;
        } else {
            out.append(bytes, at, length);
            at += length;
        }
    }
    return out;
}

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
    case ConvertEmptyImage: return "empty image, no PNG to write";
    case ConvertBadPalette: return "palette cannot be used";
    case ConvertReplacesRead: return "output would replace a file this run reads";
    }
    return "unknown failure";
}

namespace {

// The conversion of a texture in memory into the colour block.
ConvertResult DecodeInto(const uint8_t* file, size_t length, bool applyColourKey,
                         BITMAPINFOHEADER* info, uint8_t** colour, size_t* held) {
    const TextureHeader* header = LocateTextureHeader(file, length);
    if (header == nullptr) return ConvertNotTexture;
    const size_t at = size_t(reinterpret_cast<const uint8_t*>(header) - file);
    const TexturePlan plan = PlanTexture(header, length - at);
    const ConvertResult checked = CheckHeader(plan);
    if (checked != ConvertOk) return checked;
    BuildBitmapInfo(info, header);
    if (!HoldBlock(colour, held, size_t(plan.imageBytes))) return ConvertNoMemory;
    DecodeImage(plan, header, *colour, applyColourKey);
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
    HANDLE file = CreateFileW(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return ConvertCannotOpen;
    const ConvertResult result = ConvertTextureHandleWith(blocks, file, output, applyColourKey);
    CloseHandle(file);
    return result;
}

ConvertResult ConvertTextureHandleWith(ConvertBlocks* blocks, HANDLE source, LPCWSTR output,
                                       bool applyColourKey) {
    DWORD length = 0;
    ConvertResult result = ReadTextureHandle(source, &blocks->file, &blocks->fileBytes, &length);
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
