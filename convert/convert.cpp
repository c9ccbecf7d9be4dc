// Finding the texture's header, and the conversion's thin forms.
#include "convert/convert.h"

#include "convert/pipeline.h"
#include "decode/format.h"

// Offers the pipeline's steps to callers that hold a texture in memory, and its whole run to those
// that name a file.
const TextureHeader* LocateTextureHeader(const uint8_t* file, size_t length) {
    return LocatedHeader(file, LocateTexture(file, length));
}

ConvertResult ConvertTextureBytes(const uint8_t* file, size_t length, bool applyColourKey,
                                  BITMAPINFOHEADER* info, uint8_t** pixels) {
    *pixels = nullptr;
    LoadedTexture texture;
    ConvertResult result = LocateLoadedTexture(file, length, &texture);
    uint8_t* colour = nullptr;
    size_t held = 0;
    if (result == ConvertOk) result = RenderBitmap(texture, applyColourKey, info, &colour, &held);
    // The buffer changes hands only on success. If rendering fails after taking it, it is freed
    // here and *pixels stays null.
    if (result == ConvertOk) *pixels = colour;
    else if (colour != nullptr) LocalFree(colour);
    return result;
}

ConvertResult ConvertTextureFile(LPCWSTR source, LPCWSTR output, bool applyColourKey) {
    ConvertRequest request;
    request.input = source;
    // The sense is reversed: a caller who wants the colour key asks for an image that is not
    // opaque.
    request.opaque = !applyColourKey;
    request.output = output;
    ConvertOutcome outcome;
    return RunConversion(request, &outcome);
}
