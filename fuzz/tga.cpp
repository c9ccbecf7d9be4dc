// libFuzzer target: kestrane-encode's TGA reader (convert/tga_read.h), on
// any bytes as a TGA file.
//
// Beyond the sanitizers' checks: a picture that is read is within the image
// limits, every byte of its pixels is touched (so ASan sees a short
// buffer), its sides are those the header states, and a refusal leaves no
// pixels.
#include <cstdint>
#include <cstdlib>

#include "convert/tga_read.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RgbaImage image;
    const ImageResult result = ReadTga(data, size, &image);
    Require(ImageResultText(result)[0] != '\0');
    if (result != ImageOk) {
        Require(image.rgba == nullptr && image.width == 0 && image.height == 0);
        return 0;
    }
    Require(image.rgba != nullptr && ImageSizeAllowed(image.width, image.height));
    int w = 0, h = 0;
    Require(StatedTgaSize(data, size, &w, &h) && w == image.width && h == image.height);
    const size_t pixels = size_t(image.width) * size_t(image.height);
    uint32_t sum = 0;
    for (size_t i = 0; i < pixels * 4; ++i) sum += image.rgba[i];
    Require(sum <= pixels * 4 * 255);
    FreeRgbaImage(&image);
    return 0;
}
