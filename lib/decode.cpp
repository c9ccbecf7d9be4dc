// kestrane_decode_bitmap and kestrane_decode_rgba: the decoders of decode/
// behind the library's checks (the RGBA call's in lib/rgba_request.cpp).
#include <cstring>

#include "decode/endian.h"
#include "decode/rgba_image.h"
#include "lib/internal.h"

namespace {

// Turns the bytes of a texture into a BMP file, as one buffer or as bands passed to a callback, or
// into an array of RGBA pixels. The entry points check their arguments and locate the header and
// plan before they allocate, then leave the pixel work to DecodeImage, DecodeImageBand or
// DecodeRgba. Both bitmap routes take their headers from PutBitmapHeaders, and BitmapVerdict must
// accept the plan first. Nothing is kept between calls: the plan carries the sizes from step to
// step.
enum { kFileHeaderBytes = 14, kInfoHeaderBytes = 40, kPixelOffset = int(kBitmapHeaderBytes) };

// The two headers, field by field, little-endian: a 40-byte info header of
// one plane, BI_RGB (0), no resolution and no colour table.
void PutBitmapHeaders(uint8_t* out, const TexturePlan& plan) {
    const uint32_t image = uint32_t(plan.imageBytes);
    // Clears the fields that are not written below, such as the reserved words, the compression
    // and the resolution.
    std::memset(out, 0, kPixelOffset);
    out[0] = 'B';
    out[1] = 'M';
    WriteLe32(out + 2, kPixelOffset + image);
    WriteLe32(out + 10, kPixelOffset);
    uint8_t* info = out + kFileHeaderBytes;
    WriteLe32(info + 0, kInfoHeaderBytes);
    WriteLe32(info + 4, uint32_t(plan.width));
    // A positive height tells BMP readers that the rows are stored bottom up, the order WriteBands
    // keeps.
    WriteLe32(info + 8, uint32_t(plan.height));
    WriteLe16(info + 12, 1);
    WriteLe16(info + 14, uint32_t(plan.bitsPerPixel));
    WriteLe32(info + 20, image);
}

// Expects a request that passed CheckRgbaRequest and an out that is already zeroed, since the
// early returns leave some fields unset. A failure can leave the dimensions filled in, which
// kestrane_decode_rgba clears.
kestrane_status DecodeRgbaInto(const kestrane::RgbaRequest& request, const kestrane::Allocator& allocator,
                               kestrane_rgba_image* out) {
    const TexturePlan& plan = request.found.plan;
    const bool index = plan.texels == TexelsIndex4 || plan.texels == TexelsIndex8;
    IndexColours colours;
    bool grey = false;
    PaletteStatus read;
    if (index) {
        // Runs before the allocation, so a failure here has no pixels to give back.
        const kestrane_status status = kestrane::RgbaIndexColours(request, &colours, &grey, &read);
        if (status != KESTRANE_OK) return status;
    }
    out->width = plan.width;
    out->height = plan.height;
    out->grey = grey;
    // Each side is widened before the product: 50000 x 50000 is 2,500,000,000, too much for a
    // 32-bit int.
    const size_t count = size_t(plan.width) * size_t(plan.height);
    // An empty image succeeds with null pixels and size 0, so null pixels alone do not mean
    // failure.
    if (count == 0) return KESTRANE_OK;
    unsigned char* pixels = allocator.Take(count * sizeof(Rgba));
    if (pixels == nullptr) return KESTRANE_ERROR_NO_MEMORY;
    Rgba* rgba = reinterpret_cast<Rgba*>(pixels);
    // colours is filled only for index textures, so the others pass null.
    out->missing_entries = DecodeRgba(plan, request.found.header, index ? &colours : nullptr, rgba);
    if (request.options.opaque)
        for (size_t i = 0; i < count; ++i) rgba[i].a = 255;
    // No step after the allocation can fail, so the block goes straight to the caller, who then
    // owns it.
    out->pixels = pixels;
    out->size = count * sizeof(Rgba);
    return KESTRANE_OK;
}

// A band of rows that stays in the cache between its decoding and its
// writing, and takes few pages.
constexpr uint64_t kBandBytes = 256 * 1024;

// Reuses one band buffer for the whole image, so memory does not grow to the full image size. The
// buffer is taken before the first write: running out of memory leaves nothing written.
kestrane_status WriteBands(const TexturePlan& plan, const TextureHeader* header, bool keyed,
                           const kestrane::Allocator& allocator, kestrane_write_fn write,
                           void* user) {
    const int rows = BitmapBandRows(plan, kBandBytes);
    const int bands = BitmapBandCount(plan, rows);
    const size_t bandBytes = size_t(plan.rowStride) * size_t(rows);
    unsigned char* band = bands > 0 ? allocator.Take(bandBytes) : nullptr;
    if (bands > 0 && band == nullptr) return KESTRANE_ERROR_NO_MEMORY;
    uint8_t headers[kPixelOffset];
    PutBitmapHeaders(headers, plan);
    // The callback returns 0 to go on. The headers are sent even when there are no bands.
    kestrane_status status = write(user, headers, kPixelOffset) == 0 ? KESTRANE_OK : KESTRANE_ERROR_WRITE;
    // The file's first rows are the image's last: the bands go bottom up.
    for (int k = bands - 1; k >= 0 && status == KESTRANE_OK; --k) {
        DecodeImageBand(plan, header, band, keyed, rows, k);
        // Only the band with the highest k can be short, and it goes out first: with 100 rows in
        // bands of 64, k = 1 writes 36 rows and k = 0 writes 64.
        const int height = plan.height - k * rows < rows ? plan.height - k * rows : rows;
        if (write(user, band, size_t(plan.rowStride) * size_t(height)) != 0) status = KESTRANE_ERROR_WRITE;
    }
    // A failed write ends the loop through status instead of returning, so the band is given back
    // on that path too.
    allocator.Give(band);
    return status;
}

}  // namespace

extern "C" {

kestrane_status kestrane_decode_bitmap(const void* data, size_t size, int keyed,
                                       const kestrane_allocator* allocator, kestrane_buffer* out) {
    return kestrane_decode_bitmap_level(data, size, keyed, 0, allocator, out);
}

kestrane_status kestrane_decode_bitmap_level(const void* data, size_t size, int keyed, int level,
                                             const kestrane_allocator* allocator, kestrane_buffer* out) {
    if (out == nullptr) return KESTRANE_ERROR_INVALID_ARGUMENT;
    *out = kestrane_buffer{nullptr, 0};
    // Null data with size 0 is let through, and Locate then decides.
    if (data == nullptr && size > 0) return KESTRANE_ERROR_INVALID_ARGUMENT;
    kestrane::Located found = kestrane::Locate(static_cast<const uint8_t*>(data), size);
    if (found.header == nullptr) return KESTRANE_ERROR_NOT_TEXTURE;
    // Must come before BitmapVerdict and the size sum, which read the plan in found. Any failure
    // is reported as a bad level.
    if (kestrane::LocateLevel(&found, level) != KESTRANE_OK) return KESTRANE_ERROR_MIP_LEVEL;
    const kestrane_status verdict = kestrane::BitmapVerdict(found.plan);
    if (verdict != KESTRANE_OK) return verdict;
    const size_t bytes = kPixelOffset + size_t(found.plan.imageBytes);
    unsigned char* file = kestrane::Allocator(allocator).Take(bytes);
    if (file == nullptr) return KESTRANE_ERROR_NO_MEMORY;
    PutBitmapHeaders(file, found.plan);
    DecodeImage(found.plan, found.header, file + kPixelOffset, keyed != 0);
    *out = kestrane_buffer{file, bytes};
    return KESTRANE_OK;
}

// After KESTRANE_ERROR_WRITE the callback may already have received the headers and some bands, so
// the caller has to discard partial output.
kestrane_status kestrane_write_bitmap(const void* data, size_t size, int keyed,
                                      const kestrane_allocator* allocator, kestrane_write_fn write,
                                      void* user) {
    if (write == nullptr || (data == nullptr && size > 0)) return KESTRANE_ERROR_INVALID_ARGUMENT;
    const kestrane::Located found = kestrane::Locate(static_cast<const uint8_t*>(data), size);
    if (found.header == nullptr) return KESTRANE_ERROR_NOT_TEXTURE;
    const kestrane_status verdict = kestrane::BitmapVerdict(found.plan);
    if (verdict != KESTRANE_OK) return verdict;
    return WriteBands(found.plan, found.header, keyed != 0, kestrane::Allocator(allocator), write, user);
}

void kestrane_rgba_options_init_sized(kestrane_rgba_options* options, size_t size) {
    kestrane::InitSized(options, size);
}

// For programs built against the first header, whose record ends earlier.
void(kestrane_rgba_options_init)(kestrane_rgba_options* options) {
    // Passing sizeof here would claim room that the older, shorter record lacks.
    kestrane_rgba_options_init_sized(options, kestrane::kRgbaFirstSize);
}

kestrane_status kestrane_decode_rgba(const void* data, size_t size,
                                     const kestrane_rgba_options* options,
                                     const kestrane_allocator* allocator, kestrane_rgba_image* out) {
    if (out == nullptr) return KESTRANE_ERROR_INVALID_ARGUMENT;
    std::memset(out, 0, sizeof *out);
    kestrane::RgbaRequest request;
    const kestrane_status checked = kestrane::CheckRgbaRequest(data, size, options, &request);
    if (checked != KESTRANE_OK) return checked;
    const kestrane_status status = DecodeRgbaInto(request, kestrane::Allocator(allocator), out);
    // The width, height and grey flag are set before the allocation can fail; clearing again keeps
    // a failed call from showing half an image.
    if (status != KESTRANE_OK) std::memset(out, 0, sizeof *out);
    return status;
}

}  // extern "C"
