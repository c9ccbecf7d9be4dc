// The viewer's conversion entry. Built once per program: kestrane-opaque
// defines KESTRANE_OPAQUE and so leaves the colour-key merge out.
#include "convert/convert.h"

namespace {
#ifdef KESTRANE_OPAQUE
constexpr bool kApplyColourKey = false;
#else
constexpr bool kApplyColourKey = true;
#endif
}  // namespace

int ConvertTexture() {
    const ConvertResult result = ConvertTextureFile(g_SourcePath, L"out.bmp", kApplyColourKey);
    if (result == ConvertCannotOpen) MessageBoxW(nullptr, g_SourcePath, L"INVALID", MB_OK);
    return result == ConvertOk ? 0 : -1;
}
