// libFuzzer target: the whole in-memory conversion of one texture, with and
// without the colour key, through the same checked path that files take.
//
// Beyond "no crash, no read or write outside a buffer" (the sanitizers'
// part), every successful conversion must describe its bitmap consistently
// and hold exactly what the two variants may differ by.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <vector>

#include "convert/convert.h"
#include "decode/rgba_image.h"

namespace {

// Conversions that would take buffers larger than this are skipped: a
// header alone can ask for two of up to 4 GiB (a layout without a decoder
// reads no data), and zeroing those would spend the run on a handful of
// inputs. Headers that are refused anyway still run, however large.
constexpr uint64_t kFuzzImageBytes = uint64_t{256} << 10;

void Require(bool condition) {
    if (!condition) std::abort();
}

// True when the conversion would take buffers beyond kFuzzImageBytes. The
// header is found here by the GBIX rule only to decide this; the
// conversion finds it on its own.
bool TakesLargeBuffers(const uint8_t* data, size_t size) {
    const TextureLocation at = LocateTexture(data, size);
    const TextureHeader* header = LocatedHeader(data, at);
    if (header == nullptr) return false;
    const TexturePlan plan = PlanTexture(header, size - at.headerOffset);
    return plan.imageBytes > kFuzzImageBytes && plan.imageBytes <= 0xFFFFFFFFu &&
           plan.check == TextureFits;
}

void CheckInfo(const BITMAPINFOHEADER& info) {
    Require(info.biSize == 40 && info.biPlanes == 1 && info.biCompression == BI_RGB);
    Require(info.biWidth >= 0 && info.biWidth <= 65535);
    Require(info.biHeight >= 0 && info.biHeight <= 65535);
    Require(info.biBitCount == 4 || info.biBitCount == 8 || info.biBitCount == 24);
    const uint64_t stride = RowStride(info.biBitCount, info.biWidth);
    Require(stride % 4 == 0 && uint64_t(info.biSizeImage) == stride * uint64_t(info.biHeight));
    Require(info.biXPelsPerMeter == 0 && info.biYPelsPerMeter == 0);
    Require(info.biClrUsed == 0 && info.biClrImportant == 0);
}

// The buffers are zero-filled and decoders never write the bytes past the
// last pixel of a row, so those fill bytes must come out as zero.
void CheckFillBytes(const BITMAPINFOHEADER& info, const uint8_t* pixels) {
    const uint64_t stride = RowStride(info.biBitCount, info.biWidth);
    const uint64_t used = uint64_t(info.biBitCount) * uint64_t(info.biWidth) / 8;
    for (uint64_t row = 0; row < uint64_t(info.biHeight); ++row)
        for (uint64_t i = used; i < stride; ++i) Require(pixels[row * stride + i] == 0);
}

// The texture's PixelFormat; the bytes converted, so a header is there.
int PixelFormatOf(const uint8_t* data, size_t size) {
    return HeaderPixelFormat(LocatedHeader(data, LocateTexture(data, size)));
}

// The keyed bitmap is the opaque one with some pixels turned magenta. No
// expanded colour holds 255, so an opaque 24-bit bitmap has no such byte;
// YUV colours are written at full range, which may.
void CompareVariants(const BITMAPINFOHEADER& info, const uint8_t* opaque, const uint8_t* keyed,
                     bool fullRange) {
    if (info.biBitCount != 24) {
        Require(std::memcmp(opaque, keyed, info.biSizeImage) == 0);
        return;
    }
    const uint64_t stride = RowStride(24, info.biWidth);
    for (uint64_t row = 0; row < uint64_t(info.biHeight); ++row) {
        const uint8_t* o = opaque + row * stride;
        const uint8_t* k = keyed + row * stride;
        for (uint64_t i = 0; i < stride && !fullRange; ++i) Require(o[i] != 255);
        for (uint64_t x = 0; x < uint64_t(info.biWidth); ++x, o += 3, k += 3) {
            if (std::memcmp(o, k, 3) == 0) continue;
            Require(k[0] == 255 && k[1] == 0 && k[2] == 255);
        }
        Require(std::memcmp(opaque + row * stride + 3 * uint64_t(info.biWidth),
                            keyed + row * stride + 3 * uint64_t(info.biWidth),
                            stride - 3 * uint64_t(info.biWidth)) == 0);
    }
}

// The RGBA image from the same plan agrees with the opaque bitmap: a colour
// pixel's channels share their top 4 bits (each field has 4 or more, and the
// bitmap holds them in the top bits), an index pixel shows its grey level,
// and alpha is 255 wherever the format has no alpha bits. YUV colours are
// the bitmap's own bytes, opaque.
void CompareRgba(const uint8_t* data, size_t size, const BITMAPINFOHEADER& info,
                 const uint8_t* opaque) {
    const TextureLocation at = LocateTexture(data, size);
    const TextureHeader* header = LocatedHeader(data, at);
    Require(header != nullptr);
    const TexturePlan plan = PlanTexture(header, size - at.headerOffset);
    std::vector<Rgba> rgba(size_t(plan.width) * size_t(plan.height));
    Require(DecodeRgba(plan, header, nullptr, rgba.data()) == 0);
    const uint64_t stride = RowStride(info.biBitCount, info.biWidth);
    for (int y = 0; y < plan.height; ++y)
        for (int x = 0; x < plan.width; ++x) {
            const Rgba p = rgba[size_t(y) * size_t(plan.width) + size_t(x)];
            const uint8_t* row = opaque + uint64_t(plan.height - 1 - y) * stride;
            if (info.biBitCount == 24) {
                const uint8_t* b = row + 3 * x;
                if (plan.pixelFormat == PixelYuv422) {
                    Require(p.b == b[0] && p.g == b[1] && p.r == b[2] && p.a == 255);
                    continue;
                }
                Require((p.b & 0xF0) == (b[0] & 0xF0) && (p.g & 0xF0) == (b[1] & 0xF0) &&
                        (p.r & 0xF0) == (b[2] & 0xF0));
                if (plan.pixelFormat != PixelArgb1555 && plan.pixelFormat != PixelArgb4444)
                    Require(p.a == 255);
            } else if (info.biBitCount == 8) {
                Require(p.r == row[x] && p.a == 255);
            } else if (uint64_t(x / 2) < uint64_t(info.biWidth) / 2) {
                // An odd width's last 4-bit pixel has no byte in the bitmap.
                const int v = (row[x / 2] >> ((x & 1) ? 0 : 4)) & 15;
                Require(p.r == v * 17 && p.a == 255);
            }
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (TakesLargeBuffers(data, size)) return -1;  // not kept in the corpus

    BITMAPINFOHEADER opaqueInfo, keyedInfo;
    uint8_t *opaque = nullptr, *keyed = nullptr;
    const ConvertResult opaqueResult = ConvertTextureBytes(data, size, false, &opaqueInfo, &opaque);
    const ConvertResult keyedResult = ConvertTextureBytes(data, size, true, &keyedInfo, &keyed);

    // The key is applied after every check, so it cannot change the verdict.
    Require(opaqueResult == keyedResult);
    Require((opaqueResult == ConvertOk) == (opaque != nullptr));
    Require((keyedResult == ConvertOk) == (keyed != nullptr));
    Require(opaqueResult != ConvertCannotOpen && opaqueResult != ConvertCannotRead &&
            opaqueResult != ConvertCannotWrite && opaqueResult != ConvertNoMemory);
    if (opaqueResult == ConvertOk) {
        CheckInfo(opaqueInfo);
        Require(std::memcmp(&opaqueInfo, &keyedInfo, sizeof opaqueInfo) == 0);
        CheckFillBytes(opaqueInfo, opaque);
        CheckFillBytes(keyedInfo, keyed);
        CompareVariants(opaqueInfo, opaque, keyed, PixelFormatOf(data, size) == PixelYuv422);
        CompareRgba(data, size, opaqueInfo, opaque);
        LocalFree(opaque);
        LocalFree(keyed);
    }
    return 0;
}
