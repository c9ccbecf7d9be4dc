// libFuzzer target: the PNG and bitmap reader, and the PNG writer on what it
// reads. Built twice (fuzz/CMakeLists.txt): image_fuzzer over the Linux
// build's libpng, image_stb_fuzzer over the Windows build's stb_image behind
// CheckPng.
//
// Beyond the sanitizers' checks, an image that is read must be within the
// limits and whole (every byte of its pixels is touched, so ASan sees a
// short buffer), index bitmaps must come back grey and opaque, and a small
// image written as PNG must read back byte for byte, at a level and under a
// filter that the input's last byte picks.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "convert/png.h"
#include "convert/png_filter.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

// Writing is slower than reading; larger images only have their reading
// fuzzed.
constexpr size_t kMaxRoundTripPixels = 64 * 1024;

// Every level and filter choice from one byte: 12 levels, each with the
// filter chosen (-1) or one of the filters forced.
PngSettings SettingsFrom(uint8_t byte) {
    const int level = kPngLevelFastest + byte % kPngLevelSmallest;
    const int filter = byte / kPngLevelSmallest % (kPngFilterChoices + 1) - 1;
    return PngSettings{level, filter};
}

void CheckRoundTrip(const RgbaImage& image, size_t pixels, const PngSettings& settings) {
    uint8_t* png = nullptr;
    size_t size = 0;
    Require(EncodePng(image.rgba, image.width, image.height, &png, &size, settings));
    RgbaImage again;
    Require(ReadImage(png, size, &again) == ImageOk);
    Require(again.width == image.width && again.height == image.height);
    Require(std::memcmp(again.rgba, image.rgba, pixels * 4) == 0);
    FreeRgbaImage(&again);
    std::free(png);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RgbaImage image;
    const ImageResult result = ReadImage(data, size, &image);
    Require(ImageResultText(result)[0] != '\0');
    if (result != ImageOk) {
        Require(image.rgba == nullptr && image.width == 0 && image.height == 0);
        return 0;
    }
    Require(image.rgba != nullptr && ImageSizeAllowed(image.width, image.height));
    const size_t pixels = size_t(image.width) * size_t(image.height);
    uint32_t sum = 0;
    for (size_t i = 0; i < pixels * 4; ++i) sum += image.rgba[i];
    Require(sum <= pixels * 4 * 255);
    if (image.indexBits != 0)
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t* p = image.rgba + 4 * i;
            Require(p[0] == p[1] && p[1] == p[2] && p[3] == 255);
            Require(image.indexBits == 8 || p[0] % 17 == 0);
        }
    if (pixels <= kMaxRoundTripPixels) CheckRoundTrip(image, pixels, SettingsFrom(data[size - 1]));
    FreeRgbaImage(&image);
    return 0;
}
