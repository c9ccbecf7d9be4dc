// PNG through Debian's stb_image.h (libstb-dev), for the Windows build,
// which has no libpng: stb_image decodes only what CheckPng has judged and
// written out, never the file itself. Its configuration (PNG only, no
// stdio, the dimension limit) is set in CMakeLists.txt. The header is
// included as a system header, which keeps its own warnings out of a
// -Werror build.
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "convert/png_check.h"

ImageResult ReadPngPixels(const uint8_t* data, size_t size, const PngHeader& header, RgbaImage* out) {
    if (size > size_t(INT_MAX)) return ImageTooLarge;
    uint8_t* checked = nullptr;
    size_t checkedSize = 0;
    const ImageResult result = CheckPng(data, size, header, &checked, &checkedSize);
    if (result != ImageOk) return result;
    int width = 0, height = 0, channels = 0;
    stbi_uc* rgba = stbi_load_from_memory(checked, int(checkedSize), &width, &height, &channels, 4);
    std::free(checked);
    if (rgba == nullptr) {
        const char* reason = stbi_failure_reason();
        return reason != nullptr && std::strcmp(reason, "outofmem") == 0 ? ImageNoMemory : ImageDamaged;
    }
    if (uint32_t(width) != header.width || uint32_t(height) != header.height) {
        stbi_image_free(rgba);
        return ImageDamaged;
    }
    *out = {width, height, 0, rgba};
    return ImageOk;
}

ImageResult ReadPngPixelsStream(const uint8_t* head, size_t headSize, uint64_t size, const ImageStream& rest,
                                const PngHeader& header, RgbaImage* out) {
    if (size > uint64_t(INT_MAX)) return ImageTooLarge;
    auto* whole = static_cast<uint8_t*>(std::malloc(size_t(size) + 1));
    if (whole == nullptr) return ImageNoMemory;
    std::memcpy(whole, head, headSize);
    const bool read = size <= headSize || rest.next(rest.context, whole + headSize, size_t(size) - headSize);
    const ImageResult result = read ? ReadPngPixels(whole, size_t(size), header, out) : ImageEndsEarly;
    std::free(whole);
    return result;
}
