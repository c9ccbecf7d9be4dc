// Finding the texture's header, and the conversion's thin forms.
#include "convert/convert.h"

#include <cstring>

#include "convert/pipeline.h"

namespace {

uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// Every magic test reads only bytes inside the file, and the position is
// formed in 64 bits so that no GBIX length can wrap it.
uint64_t TextureHeaderOffset(const uint8_t* first, uint64_t length) {
    if (length < 4 || std::memcmp(first, "GBIX", 4) != 0) return 0;
    if (length < 8) return UINT64_MAX;
    return 8 + uint64_t{ReadU32(first + 4)};
}

bool IsTextureHeader(const uint8_t* bytes) { return std::memcmp(bytes, "PVRT", 4) == 0; }

const TextureHeader* LocateTextureHeader(const uint8_t* file, size_t length) {
    const uint64_t at = TextureHeaderOffset(file, length);
    if (at > length || length - at < kTextureHeaderSize) return nullptr;
    if (!IsTextureHeader(file + at)) return nullptr;
    return reinterpret_cast<const TextureHeader*>(file + at);
}

ConvertResult ConvertTextureBytes(const uint8_t* file, size_t length, bool applyColourKey,
                                  BITMAPINFOHEADER* info, uint8_t** pixels) {
    *pixels = nullptr;
    LoadedTexture texture;
    ConvertResult result = LocateTexture(file, length, &texture);
    uint8_t* colour = nullptr;
    size_t held = 0;
    if (result == ConvertOk) result = RenderBitmap(texture, applyColourKey, info, &colour, &held);
    if (result == ConvertOk) *pixels = colour;
    else if (colour != nullptr) LocalFree(colour);
    return result;
}

ConvertResult ConvertTextureFile(LPCWSTR source, LPCWSTR output, bool applyColourKey) {
    ConvertRequest request;
    request.input = source;
    request.opaque = !applyColourKey;
    request.output = output;
    ConvertOutcome outcome;
    return RunConversion(request, &outcome);
}
