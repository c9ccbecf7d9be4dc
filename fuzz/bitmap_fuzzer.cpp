// libFuzzer target: the Linux layer's bitmap file reader, which LoadImageW
// uses for "out.bmp" and for any bitmap lying in its place.
//
// Beyond the sanitizers' "no read or write outside a buffer", a bitmap the
// reader accepts must come back whole: a positive size and exactly one
// pixel for each of width by height (read to the last under ASan), each
// with its top byte clear.
#include <cstdint>
#include <cstdlib>

#include "platform/bmp_reader.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ParsedBitmap bitmap;
    if (!ParseBitmapFile(data, size, &bitmap)) {
        Require(bitmap.pixels == nullptr);
        return 0;
    }
    Require(bitmap.width > 0 && bitmap.height > 0 && bitmap.pixels != nullptr);
    const size_t count = size_t(bitmap.width) * size_t(bitmap.height);
    for (size_t i = 0; i < count; ++i) Require((bitmap.pixels[i] >> 24) == 0);
    return 0;
}
